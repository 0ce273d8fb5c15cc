#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentDigest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationRequirement.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationDiagnostics.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationFiles.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationTimings.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRTextResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"

namespace tovik::automation {

// What one desktop observation returns, and the payload of the bridge's observation response
// for host and client alike. Deliberately not comparable as a whole.
struct DesktopObservationResult {
    // The largest screenshot file read back into memory for a digest or a verification.
    static constexpr std::int64_t maximumArtifactBytes = 268'435'456;

    ResolvedObservationTarget target;
    CaptureResult capture;
    std::optional<ElementDetectionResult> elements;
    std::optional<OCRTextResult> ocr;
    DesktopObservationFiles files;
    ObservationTimings timings;
    DesktopObservationDiagnostics diagnostics;
    // Absent until the result is attested.
    std::optional<DesktopObservationContentDigest> captureContentDigest;

    // The same result with a capture that carries no pixels; the digest still names them.
    DesktopObservationResult withoutImageData() const;

    // Content digests and their verification (DesktopObservationResult+ContentDigest.cpp).

    // The whole file at `path`, a regular file of at most `maxBytes` that stayed the same file
    // while it was read. Throws DesktopObservationContentVerificationError
    // (`unreadableArtifact(label)`, `artifactTooLarge(label)`) or CancellationError.
    static platform::Bytes readArtifact(const std::string& path, const std::string& label, std::int64_t maxBytes);

    // A copy whose digest covers the capture bytes and both screenshot files as they are on disk
    // now; throws as `readArtifact` does, leaving this result untouched.
    DesktopObservationResult attestingCaptureContent() const;
    // A copy whose digest covers the capture bytes and the given file contents; reads nothing.
    DesktopObservationResult withCaptureContentDigest(const std::optional<platform::Bytes>& rawScreenshotData,
                                                      const std::optional<platform::Bytes>& annotatedScreenshotData) const;

    // The bytes, proven to be those the digest names. Throw
    // DesktopObservationContentVerificationError or CancellationError.
    platform::Bytes verifiedCaptureImageData(DesktopObservationContentVerificationRequirement requirement) const;
    platform::Bytes verifiedRawScreenshotData(DesktopObservationContentVerificationRequirement requirement) const;
    platform::Bytes verifiedAnnotatedScreenshotData(DesktopObservationContentVerificationRequirement requirement) const;

    static constexpr std::string_view typeName = "DesktopObservationResult";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
