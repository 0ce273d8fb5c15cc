#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace zef::client {

// A refusal or failure of the `launch` and `open` commands that is not a desktop action
// failure; its message is what the reply says.
class LaunchError : public platform::Error {
public:
    explicit LaunchError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const override { return message_; }

private:
    std::string message_;
};

} // namespace zef::client
