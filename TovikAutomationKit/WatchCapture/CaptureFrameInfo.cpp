#include "TovikAutomationKit/WatchCapture/CaptureFrameInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureFrameInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("index", index);
    object.encode("path", path);
    object.encode("file", file);
    object.encode("timestampMs", timestampMs);
    object.encode("changePercent", changePercent);
    object.encode("reason", reason);
    object.encodeIfPresent("motionBoxes", motionBoxes);
    object.encodeIfPresent("sha256", sha256);
    object.encodeIfPresent("captureEngine", captureEngine);
}

CaptureFrameInfo CaptureFrameInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    CaptureFrameInfo info;
    info.index = object.decode<std::int64_t>("index");
    info.path = object.decode<std::string>("path");
    info.file = object.decode<std::string>("file");
    info.timestampMs = object.decode<std::int64_t>("timestampMs");
    info.changePercent = object.decode<double>("changePercent");
    info.reason = object.decode<Reason>("reason");
    info.motionBoxes = object.decodeIfPresent<std::vector<platform::Rect>>("motionBoxes");
    info.sha256 = object.decodeIfPresent<std::string>("sha256");
    info.captureEngine = object.decodeIfPresent<std::string>("captureEngine");
    return info;
}

} // namespace tovik::automation
