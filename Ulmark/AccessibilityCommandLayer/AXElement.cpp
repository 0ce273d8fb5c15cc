#include "Ulmark/AccessibilityCommandLayer/AXElement.hpp"

namespace ulmark {

void AXElement::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("attributes", attributes);
    object.encodeIfPresent("path", path);
}

AXElement AXElement::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return AXElement{object.decodeIfPresent<std::map<std::string, AttributeValue>>("attributes"),
                     object.decodeIfPresent<std::vector<std::string>>("path")};
}

} // namespace ulmark
