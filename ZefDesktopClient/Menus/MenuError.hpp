#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace zef::client {

// A menu inventory the client refuses or cannot vouch for; reported by its message alone.
class MenuError : public platform::Error {
public:
    explicit MenuError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const override { return message_; }

private:
    std::string message_;
};

} // namespace zef::client
