#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"

namespace tovik::automation {

// A watch capture ended without one valid frame. Counts below 0 are taken as 0, and each text
// is kept sanitized to one line of at most 512 bytes (a text with nothing left is absent).
class CaptureNoValidFramesError : public platform::Error {
public:
    CaptureNoValidFramesError(CaptureSessionResult::Source source, std::int64_t framesDropped,
                              std::int64_t decodeFailures, const std::optional<std::string>& firstDecodeError,
                              const std::optional<std::string>& lastDecodeError,
                              const std::optional<std::string>& lastCaptureError);

    CaptureSessionResult::Source source() const { return source_; }
    std::int64_t framesDropped() const { return framesDropped_; }
    std::int64_t decodeFailures() const { return decodeFailures_; }
    const std::optional<std::string>& firstDecodeError() const { return firstDecodeError_; }
    const std::optional<std::string>& lastDecodeError() const { return lastDecodeError_; }
    const std::optional<std::string>& lastCaptureError() const { return lastCaptureError_; }
    // Another capture may well find frames.
    bool retrySafe() const { return true; }

    std::optional<std::string> errorDescription() const override;

    friend bool operator==(const CaptureNoValidFramesError& a, const CaptureNoValidFramesError& b) {
        return a.source_ == b.source_ && a.framesDropped_ == b.framesDropped_ &&
               a.decodeFailures_ == b.decodeFailures_ && a.firstDecodeError_ == b.firstDecodeError_ &&
               a.lastDecodeError_ == b.lastDecodeError_ && a.lastCaptureError_ == b.lastCaptureError_;
    }

private:
    CaptureSessionResult::Source source_;
    std::int64_t framesDropped_;
    std::int64_t decodeFailures_;
    std::optional<std::string> firstDecodeError_;
    std::optional<std::string> lastDecodeError_;
    std::optional<std::string> lastCaptureError_;
};

} // namespace tovik::automation
