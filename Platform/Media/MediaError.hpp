#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace platform::media {

// A failure of the media layer: a missing element, a pipeline that would not run, or the
// encoder's or decoder's own error text.
class MediaError : public Error {
public:
    explicit MediaError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const override { return message_; }
    std::string domain() const override { return "platform.media.MediaError"; }

private:
    std::string message_;
};

} // namespace platform::media
