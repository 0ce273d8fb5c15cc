/*
 * Builds the error for a capture that ended without a usable frame and words it for the reader.
 * The constructor clamps the counts and sanitizes the texts once, so the accessors, equality and
 * the message all work on the same cleaned values. The source then picks the wording: video
 * reports decode failures, live reports dropped frames.
 */
#include "TovikAutomationKit/WatchCapture/CaptureNoValidFramesError.hpp"

#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"

namespace tovik::automation {

CaptureNoValidFramesError::CaptureNoValidFramesError(CaptureSessionResult::Source source,
                                                     std::int64_t framesDropped, std::int64_t decodeFailures,
                                                     const std::optional<std::string>& firstDecodeError,
                                                     const std::optional<std::string>& lastDecodeError,
                                                     const std::optional<std::string>& lastCaptureError)
    : source_(source), framesDropped_(std::max<std::int64_t>(0, framesDropped)),
      decodeFailures_(std::max<std::int64_t>(0, decodeFailures)),
      firstDecodeError_(CaptureDiagnosticSanitizer::sanitize(firstDecodeError)),
      lastDecodeError_(CaptureDiagnosticSanitizer::sanitize(lastDecodeError)),
      lastCaptureError_(CaptureDiagnosticSanitizer::sanitize(lastCaptureError)) {}

std::optional<std::string> CaptureNoValidFramesError::errorDescription() const {
    std::string message;
    switch (source_) {
    case CaptureSessionResult::Source::video:
        message = "Video capture produced no decodable frames";
        // With 0 failures the count is left out and the sentence ends right after "frames".
        if (decodeFailures_ > 0)
            message += " after " + platform::text::describe(decodeFailures_) + " decode failure(s)";
        message += ".";
        if (firstDecodeError_)
            message += " First decode error: " + *firstDecodeError_;
        // Both texts are compared after sanitizing, so one failure recorded as first and last is
        // shown once. If only the last is present, it differs from the absent first and is shown.
        if (lastDecodeError_ && lastDecodeError_ != firstDecodeError_) {
            message += " Last decode error: " + *lastDecodeError_;
        }
        break;
    case CaptureSessionResult::Source::live:
        message = "Live capture produced no valid frames after " + platform::text::describe(framesDropped_) +
                  " dropped frame(s).";
        if (lastCaptureError_)
            message += " Last capture error: " + *lastCaptureError_;
        break;
    }
    // Sanitized again as a whole, because joined parts can pass the limit that each one met alone.
    return CaptureDiagnosticSanitizer::sanitize(message).value_or(std::string());
}

} // namespace tovik::automation
