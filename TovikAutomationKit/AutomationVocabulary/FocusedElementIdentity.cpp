/*
 * Builds a focus receipt from a focus description and converts receipts to and from JSON.
 */
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

std::optional<FocusedElementIdentity> FocusedElementIdentity::make(const UIFocusInfo& info) {
    if (!info.windowID)
        return std::nullopt;
    // A process id of 2147483648 does not fit, so it gives no receipt instead of wrapping to a
    // negative number.
    const std::optional<std::int32_t> processIdentifier = platform::narrow<std::int32_t>(info.processId);
    if (!processIdentifier)
        return std::nullopt;
    if (info.frame.isEmpty())
        return std::nullopt;
    return FocusedElementIdentity{*processIdentifier, *info.windowID,  info.role,
                                  info.title,         info.identifier, info.frame};
}

void FocusedElementIdentity::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encode("windowID", windowID);
    object.encode("role", role);
    // An absent title leaves its key out while an empty one is written, which keeps apart two
    // values that receipt comparison treats as different.
    object.encodeIfPresent("title", title);
    object.encodeIfPresent("identifier", identifier);
    object.encode("frame", frame);
}

FocusedElementIdentity FocusedElementIdentity::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    // The values are matched to the members by position, so their order must follow the struct.
    // Braces also read them left to right, so the first bad field is the one reported.
    return FocusedElementIdentity{object.decode<std::int32_t>("processIdentifier"),
                                  object.decode<std::int64_t>("windowID"),
                                  object.decode<std::string>("role"),
                                  object.decodeIfPresent<std::string>("title"),
                                  object.decodeIfPresent<std::string>("identifier"),
                                  object.decode<platform::Rect>("frame")};
}

} // namespace tovik::automation
