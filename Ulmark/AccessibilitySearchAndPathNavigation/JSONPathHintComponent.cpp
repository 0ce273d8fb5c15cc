#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"

namespace ulmark {

void JSONPathHintComponent::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("attribute", attribute);
    object.encode("value", value);
    object.encodeIfPresent("depth", depth);
    object.encodeIfPresent("matchType", matchType);
}

JSONPathHintComponent JSONPathHintComponent::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    JSONPathHintComponent component;
    component.attribute = object.decode<std::string>("attribute");
    component.value = object.decode<std::string>("value");
    component.depth = object.decodeIfPresent<std::int64_t>("depth");
    component.matchType = object.decodeIfPresent<MatchType>("matchType");
    return component;
}

} // namespace ulmark
