#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// One exact window could not be selected; the message speaks the front end's own option names.
class ExactWindowSelectorResolutionError final : public platform::Error {
public:
    explicit ExactWindowSelectorResolutionError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const override { return message_; }

    friend bool operator==(const ExactWindowSelectorResolutionError& a,
                           const ExactWindowSelectorResolutionError& b) {
        return a.message_ == b.message_;
    }

private:
    std::string message_;
};

} // namespace tovik::automation
