#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnostics.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureDiagnostics::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("requestedScale", requestedScale);
    object.encode("nativeScale", nativeScale);
    object.encode("outputScale", outputScale);
    object.encode("scaleSource", scaleSource);
    object.encode("finalPixelSize", finalPixelSize);
    object.encodeIfPresent("engine", engine);
    object.encodeIfPresent("fallbackReason", fallbackReason);
    object.encodeIfPresent("windowPlanCacheStatus", windowPlanCacheStatus);
    object.encodeIfPresent("windowPlanCacheGeneration", windowPlanCacheGeneration);
}

CaptureDiagnostics CaptureDiagnostics::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return CaptureDiagnostics{object.decode<CaptureScalePreference>("requestedScale"),
                              object.decode<double>("nativeScale"),
                              object.decode<double>("outputScale"),
                              object.decode<std::string>("scaleSource"),
                              object.decode<platform::Size>("finalPixelSize"),
                              object.decodeIfPresent<std::string>("engine"),
                              object.decodeIfPresent<std::string>("fallbackReason"),
                              object.decodeIfPresent<CaptureWindowPlanCacheStatus>("windowPlanCacheStatus"),
                              object.decodeIfPresent<std::uint64_t>("windowPlanCacheGeneration")};
}

} // namespace tovik::automation
