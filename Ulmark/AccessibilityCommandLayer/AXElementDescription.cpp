#include "Ulmark/AccessibilityCommandLayer/AXElementDescription.hpp"

namespace ulmark {

void AXElementDescription::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("briefDescription", briefDescription);
    object.encodeIfPresent("role", role);
    object.encodeIfPresent("attributes", attributes);
    object.encodeIfPresent("children", children);
}

AXElementDescription AXElementDescription::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    AXElementDescription description;
    description.briefDescription = object.decodeIfPresent<std::string>("briefDescription");
    description.role = object.decodeIfPresent<std::string>("role");
    description.attributes = object.decodeIfPresent<std::map<std::string, AXValueWrapper>>("attributes");
    description.children = object.decodeIfPresent<std::vector<AXElementDescription>>("children");
    return description;
}

} // namespace ulmark
