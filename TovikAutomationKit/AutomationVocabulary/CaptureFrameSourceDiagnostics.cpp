/*
 * Normalises decode counts and error texts once, at construction; with no setters, readers and
 * equality see only that form.
 */
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSourceDiagnostics.hpp"

#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"

namespace tovik::automation {

// A count of -3 is stored as 0, and both texts share the limit of 512.
CaptureFrameSourceDiagnostics::CaptureFrameSourceDiagnostics(
    std::int64_t decodeFailures, const std::optional<std::string>& firstDecodeError,
    const std::optional<std::string>& lastDecodeError)
    : decodeFailures_(decodeFailures < 0 ? 0 : decodeFailures),
      firstDecodeError_(CaptureDiagnosticSanitizer::sanitize(firstDecodeError, 512)),
      lastDecodeError_(CaptureDiagnosticSanitizer::sanitize(lastDecodeError, 512)) {}

} // namespace tovik::automation
