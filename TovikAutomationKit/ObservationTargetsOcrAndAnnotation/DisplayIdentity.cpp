#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DisplayIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DisplayIdentity::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("index", index);
    object.encodeIfPresent("name", name);
    object.encode("bounds", bounds);
    object.encodeIfPresent("scaleFactor", scaleFactor);
}

DisplayIdentity DisplayIdentity::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DisplayIdentity{object.decode<std::int64_t>("index"), object.decodeIfPresent<std::string>("name"),
                           object.decode<platform::Rect>("bounds"), object.decodeIfPresent<double>("scaleFactor")};
}

} // namespace tovik::automation
