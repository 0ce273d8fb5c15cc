#include "TovikAutomationKit/AutomationVocabulary/DisplayInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DisplayInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("index", index);
    object.encodeIfPresent("name", name);
    object.encode("bounds", bounds);
    object.encode("scaleFactor", scaleFactor);
}

DisplayInfo DisplayInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DisplayInfo{object.decode<std::int64_t>("index"), object.decodeIfPresent<std::string>("name"),
                       object.decode<platform::Rect>("bounds"), object.decode<double>("scaleFactor")};
}

} // namespace tovik::automation
