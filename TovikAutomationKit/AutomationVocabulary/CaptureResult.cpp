/*
 * Records engine details in a capture result and codes the result as JSON. The decoded image is
 * shared within the process but is left out of the coding.
 */
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

CaptureResult CaptureResult::withCaptureDiagnostics(std::optional<std::string> engine,
                                                    std::optional<std::string> fallbackReason) const {
    if (!metadata.diagnostics())
        return *this;
    CaptureDiagnostics diagnostics = *metadata.diagnostics();
    // An argument that is absent keeps the value already recorded; it does not clear it.
    if (engine)
        diagnostics.engine = std::move(engine);
    if (fallbackReason)
        diagnostics.fallbackReason = std::move(fallbackReason);
    // Built with the metadata's own proofs: a derived copy would derive them again from the
    // application alone and drop the window proof the engine added.
    const CaptureMetadata& old = metadata;
    // The image may be passed along because the bytes it belongs to are unchanged. A present proof
    // list is stored as given, while an absent one is still derived by this public constructor.
    return CaptureResult{imageData, savedPath,
                         CaptureMetadata(old.size(), old.mode(), old.videoTimestampMs(),
                                         old.applicationInfo(), old.windowInfo(), old.displayInfo(),
                                         old.timestamp(), std::move(diagnostics), old.viewport(),
                                         old.selectorResolutionProofs()),
                         warning, image};
}

void CaptureResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("imageData", imageData);
    object.encodeIfPresent("savedPath", savedPath);
    object.encode("metadata", metadata);
    object.encodeIfPresent("warning", warning);
}

// The image keeps its default of null, so decodedImage() on a result read this way has to decode
// the bytes.
CaptureResult CaptureResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return CaptureResult{
        object.decode<platform::Bytes>("imageData"), object.decodeIfPresent<std::string>("savedPath"),
        object.decode<CaptureMetadata>("metadata"), object.decodeIfPresent<std::string>("warning")};
}

} // namespace tovik::automation
