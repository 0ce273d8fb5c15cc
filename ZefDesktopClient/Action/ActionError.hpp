#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace zef::client {

// A refusal the `action` command detects itself (an invalid request, a snapshot that no longer
// belongs to the running desktop, an element missing from it) or evidence that is missing after
// an action was sent. Its description is its message and nothing more.
class ActionError : public platform::Error {
public:
    explicit ActionError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const override { return message_; }

private:
    std::string message_;
};

} // namespace zef::client
