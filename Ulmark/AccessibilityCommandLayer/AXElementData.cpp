#include "Ulmark/AccessibilityCommandLayer/AXElementData.hpp"

namespace ulmark {

void AXElementData::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("briefDescription", briefDescription);
    object.encodeIfPresent("role", role);
    object.encodeIfPresent("attributes", attributes);
    object.encodeIfPresent("allPossibleAttributes", allPossibleAttributes);
    object.encodeIfPresent("textualContent", textualContent);
    object.encodeIfPresent("childrenBriefDescriptions", childrenBriefDescriptions);
    object.encodeIfPresent("fullAXDescription", fullAXDescription);
    object.encodeIfPresent("path", path);
}

AXElementData AXElementData::decode(const platform::json::Decoder& decoder) {
    using Strings = std::vector<std::string>;
    const auto object = decoder.object();
    AXElementData data;
    data.briefDescription = object.decodeIfPresent<std::string>("briefDescription");
    data.role = object.decodeIfPresent<std::string>("role");
    data.attributes = object.decodeIfPresent<std::map<std::string, AXValueWrapper>>("attributes");
    data.allPossibleAttributes = object.decodeIfPresent<Strings>("allPossibleAttributes");
    data.textualContent = object.decodeIfPresent<std::string>("textualContent");
    data.childrenBriefDescriptions = object.decodeIfPresent<Strings>("childrenBriefDescriptions");
    data.fullAXDescription = object.decodeIfPresent<std::string>("fullAXDescription");
    data.path = object.decodeIfPresent<Strings>("path");
    return data;
}

} // namespace ulmark
