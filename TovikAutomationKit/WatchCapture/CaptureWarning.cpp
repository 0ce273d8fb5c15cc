#include "TovikAutomationKit/WatchCapture/CaptureWarning.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureWarning::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("code", code);
    object.encode("message", message);
    object.encodeIfPresent("details", details);
}

CaptureWarning CaptureWarning::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    CaptureWarning warning;
    warning.code = object.decode<Code>("code");
    warning.message = object.decode<std::string>("message");
    warning.details = object.decodeIfPresent<std::map<std::string, std::string>>("details");
    return warning;
}

} // namespace tovik::automation
