#include "TovikAutomationKit/AutomationVocabulary/ActionInputUnsupportedReason.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::optional<ActionInputUnsupportedReason> ActionInputUnsupportedReason::make(std::string_view rawValue) {
    if (const auto kind = platform::fromRawValue<Kind>(rawValue)) return ActionInputUnsupportedReason(*kind);
    return std::nullopt;
}

std::optional<std::string> ActionInputUnsupportedReason::errorDescription() const {
    switch (kind_) {
    case Kind::actionUnsupported: return "Accessibility action is not supported";
    case Kind::attributeUnsupported: return "Accessibility attribute is not supported";
    case Kind::valueNotSettable: return "Accessibility value is not settable";
    case Kind::secureValueNotAllowed: return "Direct value setting is not allowed for secure text fields";
    case Kind::menuShortcutUnavailable: return "No menu item matches that shortcut";
    case Kind::missingElement: return "No accessibility element is available for action invocation";
    }
    return std::nullopt;
}

void ActionInputUnsupportedReason::encode(platform::json::Encoder& encoder) const { encoder.encode(kind_); }

ActionInputUnsupportedReason ActionInputUnsupportedReason::decode(const platform::json::Decoder& decoder) {
    const auto raw = decoder.decode<std::string>();
    if (auto reason = make(raw)) return *reason;
    decoder.corrupted("Cannot initialize " + std::string(typeName) + " from invalid String value " + raw);
}

} // namespace tovik::automation
