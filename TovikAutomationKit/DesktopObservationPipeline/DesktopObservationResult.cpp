/*
 * Copies a result without its pixels and maps a result to and from a keyed JSON object. encode and
 * decode use the same eight keys: elements, ocr and captureContentDigest are left out when absent
 * and may be missing on reading, while the other five must be there.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

DesktopObservationResult DesktopObservationResult::withoutImageData() const {
    DesktopObservationResult copy = *this;
    copy.capture.imageData = platform::Bytes{};
    copy.capture.image = nullptr;
    return copy;
}

void DesktopObservationResult::encode(platform::json::Encoder& encoder) const {
    // Members come out in the order of these calls, and the tests compare that order.
    auto object = encoder.object();
    object.encode("target", target);
    object.encode("capture", capture);
    object.encodeIfPresent("elements", elements);
    object.encodeIfPresent("ocr", ocr);
    object.encode("files", files);
    object.encode("timings", timings);
    object.encode("diagnostics", diagnostics);
    object.encodeIfPresent("captureContentDigest", captureContentDigest);
}

DesktopObservationResult DesktopObservationResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // The values fill the struct by position, so they must follow its field order. Braces evaluate
    // from left to right, so the first missing key in this order is the one reported.
    return DesktopObservationResult{object.decode<ResolvedObservationTarget>("target"),
                                    object.decode<CaptureResult>("capture"),
                                    object.decodeIfPresent<ElementDetectionResult>("elements"),
                                    object.decodeIfPresent<OCRTextResult>("ocr"),
                                    object.decode<DesktopObservationFiles>("files"),
                                    object.decode<ObservationTimings>("timings"),
                                    object.decode<DesktopObservationDiagnostics>("diagnostics"),
                                    object.decodeIfPresent<DesktopObservationContentDigest>("captureContentDigest")};
}

} // namespace tovik::automation
