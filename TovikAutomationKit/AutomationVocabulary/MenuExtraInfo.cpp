/*
 * Writes a status item as a keyed JSON object and reads it back under the same key names, so both
 * functions must change together. Title, position and visibility are written unconditionally and
 * required on reading; the other eight fields are left out when unset.
 */
#include "TovikAutomationKit/AutomationVocabulary/MenuExtraInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void MenuExtraInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("title", title);
    object.encodeIfPresent("rawTitle", rawTitle);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encodeIfPresent("ownerName", ownerName);
    object.encode("position", position);
    object.encode("isVisible", isVisible);
    object.encodeIfPresent("identifier", identifier);
    object.encodeIfPresent("windowID", windowID);
    object.encodeIfPresent("windowLayer", windowLayer);
    object.encodeIfPresent("ownerPID", ownerPID);
    object.encodeIfPresent("source", source);
}

MenuExtraInfo MenuExtraInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // The braces fill the struct by position, so these calls must follow its member order.
    // Neighbours such as bundleIdentifier and ownerName share a type, so swapping them would still
    // compile and silently exchange their values.
    return MenuExtraInfo{object.decode<std::string>("title"),
                         object.decodeIfPresent<std::string>("rawTitle"),
                         object.decodeIfPresent<std::string>("bundleIdentifier"),
                         object.decodeIfPresent<std::string>("ownerName"),
                         object.decode<platform::Point>("position"),
                         object.decode<bool>("isVisible"),
                         object.decodeIfPresent<std::string>("identifier"),
                         object.decodeIfPresent<std::uint32_t>("windowID"),
                         object.decodeIfPresent<std::int64_t>("windowLayer"),
                         object.decodeIfPresent<std::int32_t>("ownerPID"),
                         object.decodeIfPresent<std::string>("source")};
}

} // namespace tovik::automation
