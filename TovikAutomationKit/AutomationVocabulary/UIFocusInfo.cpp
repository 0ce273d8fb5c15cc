/*
 * Writes a focus record as a flat JSON object and reads it back under the same keys. Title, value,
 * windowID and identifier may be absent; the other members are required when reading.
 */
#include "TovikAutomationKit/AutomationVocabulary/UIFocusInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void UIFocusInfo::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("role", role);
    object.encodeIfPresent("title", title);
    object.encodeIfPresent("value", value);
    object.encode("frame", frame);
    object.encode("applicationName", applicationName);
    object.encode("bundleIdentifier", bundleIdentifier);
    object.encode("processId", processId);
    object.encodeIfPresent("windowID", windowID);
    object.encodeIfPresent("identifier", identifier);
}

UIFocusInfo UIFocusInfo::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    // The initializers follow the declaration order of the fields. Title and value are neighbours
    // of the same type, so swapping them would still compile. Braces evaluate left to right, so
    // the role is read first and the identifier last.
    return UIFocusInfo{object.decode<std::string>("role"),
                       object.decodeIfPresent<std::string>("title"),
                       object.decodeIfPresent<std::string>("value"),
                       object.decode<platform::Rect>("frame"),
                       object.decode<std::string>("applicationName"),
                       object.decode<std::string>("bundleIdentifier"),
                       object.decode<std::int64_t>("processId"),
                       object.decodeIfPresent<std::int64_t>("windowID"),
                       object.decodeIfPresent<std::string>("identifier")};
}

} // namespace tovik::automation
