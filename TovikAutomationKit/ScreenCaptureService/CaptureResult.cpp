/*
 * Copies a capture result with amended engine diagnostics, and converts results to and from JSON.
 * Writer and reader share four keys, so a key changed on one side must change on the other too.
 */
#include "TovikAutomationKit/ScreenCaptureService/CaptureResult.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

CaptureResult CaptureResult::withCaptureDiagnostics(std::optional<std::string> engine,
                                                    std::optional<std::string> fallbackReason) const {
    // With no diagnostics there is nothing to amend, so the result comes back as an unchanged copy
    // and both arguments are dropped.
    if (!metadata.diagnostics())
        return *this;
    CaptureDiagnostics diagnostics = *metadata.diagnostics();
    // An empty optional keeps the value already recorded; it does not clear it.
    if (engine)
        diagnostics.engine = std::move(engine);
    if (fallbackReason)
        diagnostics.fallbackReason = std::move(fallbackReason);
    return CaptureResult{imageData, savedPath, metadata.withDiagnostics(std::move(diagnostics)), warning};
}

void CaptureResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("imageData", imageData);
    object.encodeIfPresent("savedPath", savedPath);
    object.encode("metadata", metadata);
    object.encodeIfPresent("warning", warning);
}

CaptureResult CaptureResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return CaptureResult{
        object.decode<platform::Bytes>("imageData"), object.decodeIfPresent<std::string>("savedPath"),
        object.decode<CaptureMetadata>("metadata"), object.decodeIfPresent<std::string>("warning")};
}

} // namespace tovik::automation
