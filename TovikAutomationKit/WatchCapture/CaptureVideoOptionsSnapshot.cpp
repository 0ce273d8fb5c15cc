#include "TovikAutomationKit/WatchCapture/CaptureVideoOptionsSnapshot.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureVideoOptionsSnapshot::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("sampleFps", sampleFps);
    object.encodeIfPresent("everyMs", everyMs);
    object.encode("effectiveFps", effectiveFps);
    object.encodeIfPresent("startMs", startMs);
    object.encodeIfPresent("endMs", endMs);
    object.encode("keepAllFrames", keepAllFrames);
}

CaptureVideoOptionsSnapshot CaptureVideoOptionsSnapshot::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    CaptureVideoOptionsSnapshot video;
    video.sampleFps = object.decodeIfPresent<double>("sampleFps");
    video.everyMs = object.decodeIfPresent<std::int64_t>("everyMs");
    video.effectiveFps = object.decode<double>("effectiveFps");
    video.startMs = object.decodeIfPresent<std::int64_t>("startMs");
    video.endMs = object.decodeIfPresent<std::int64_t>("endMs");
    video.keepAllFrames = object.decode<bool>("keepAllFrames");
    return video;
}

} // namespace tovik::automation
