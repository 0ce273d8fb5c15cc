#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTargetDiagnostics.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DesktopObservationTargetDiagnostics::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("requestedKind", requestedKind);
    object.encode("resolvedKind", resolvedKind);
    object.encode("source", source);
    object.encode("hints", hints);
    object.encode("openIfNeeded", openIfNeeded);
    object.encodeIfPresent("clickHint", clickHint);
    object.encodeIfPresent("windowID", windowID);
    object.encodeIfPresent("bounds", bounds);
    object.encodeIfPresent("captureScaleHint", captureScaleHint);
}

DesktopObservationTargetDiagnostics DesktopObservationTargetDiagnostics::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DesktopObservationTargetDiagnostics{object.decode<std::string>("requestedKind"),
                                               object.decode<std::string>("resolvedKind"),
                                               object.decode<std::string>("source"),
                                               object.decode<std::vector<std::string>>("hints"),
                                               object.decode<bool>("openIfNeeded"),
                                               object.decodeIfPresent<std::string>("clickHint"),
                                               object.decodeIfPresent<std::int64_t>("windowID"),
                                               object.decodeIfPresent<platform::Rect>("bounds"),
                                               object.decodeIfPresent<double>("captureScaleHint")};
}

} // namespace tovik::automation
