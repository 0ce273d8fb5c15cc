#include "TovikAutomationKit/AutomationVocabulary/ScreenInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ScreenInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("index", index);
    object.encode("name", name);
    object.encode("frame", frame);
    object.encode("visibleFrame", visibleFrame);
    object.encode("isPrimary", isPrimary);
    object.encode("scaleFactor", scaleFactor);
    object.encode("displayID", displayID);
}

ScreenInfo ScreenInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ScreenInfo{object.decode<std::int64_t>("index"),     object.decode<std::string>("name"),
                      object.decode<platform::Rect>("frame"),   object.decode<platform::Rect>("visibleFrame"),
                      object.decode<bool>("isPrimary"),         object.decode<double>("scaleFactor"),
                      object.decode<std::uint32_t>("displayID")};
}

} // namespace tovik::automation
