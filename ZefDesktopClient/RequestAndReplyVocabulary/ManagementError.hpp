#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace zef::client {

// A management request the client refuses itself, before anything is sent to the host.
class ManagementError : public platform::Error {
public:
    explicit ManagementError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const override { return message_; }

private:
    std::string message_;
};

} // namespace zef::client
