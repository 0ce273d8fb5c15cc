#include "Ulmark/AccessibilitySearchAndPathNavigation/Criterion.hpp"

namespace ulmark {

void Criterion::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("attribute", attribute_);
    object.encode("value", value_);
    object.encodeIfPresent("matchType", matchType_);
}

Criterion Criterion::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto attribute = object.decode<std::string>("attribute");
    auto value = object.decode<std::string>("value");
    return Criterion(std::move(attribute), std::move(value), object.decodeIfPresent<MatchType>("matchType"));
}

} // namespace ulmark
