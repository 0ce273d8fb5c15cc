#include "TovikAutomationKit/Menus/ControlCenterIdentifierLookup.hpp"

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/UserPreferences.hpp"

namespace tovik::automation {

const ControlCenterIdentifierLookup& ControlCenterIdentifierLookup::shared() {
    // Never destroyed: detached work may still name extras while the process ends.
    static const auto* lookup = new ControlCenterIdentifierLookup();
    return *lookup;
}

std::optional<std::string> ControlCenterIdentifierLookup::displayName(const std::string& for_) const {
    const auto found = mapping.find(platform::text::uppercased(for_));
    if (found == mapping.end())
        return std::nullopt;
    return found->second;
}

std::map<std::string, std::string> ControlCenterIdentifierLookup::loadMapping() {
    std::map<std::string, std::string> table;
    const auto value = platform::preferences::backend()->copyAppValue(
        "ControlCenterDisplayableChronoControlsProviderConfiguration", "com.apple.controlcenter");
    if (!value)
        return table;
    std::string bytes;
    if (const auto* text = value->as<platform::preferences::PreferenceValue::Text>())
        bytes = text->text;
    else if (const auto* data = value->as<platform::preferences::PreferenceValue::Data>())
        bytes = data->bytes;
    else
        return table;
    platform::json::Value document;
    try {
        document = platform::json::parse(bytes);
    } catch (const platform::Error&) {
        return table;
    }
    const auto* root = document.asObject() != nullptr ? document.find("Controls") : nullptr;
    const auto* controls = root != nullptr ? root->asArray() : nullptr;
    if (controls == nullptr)
        return table;
    for (const auto& control : *controls) {
        if (control.asObject() == nullptr)
            continue;
        const auto* nameValue = control.find("DisplayName");
        const auto* identifiersValue = control.find("Identifier");
        const auto* name = nameValue != nullptr ? nameValue->asString() : nullptr;
        const auto* identifiers = identifiersValue != nullptr ? identifiersValue->asArray() : nullptr;
        if (name == nullptr || identifiers == nullptr)
            continue;
        bool allText = true;
        for (const auto& identifier : *identifiers)
            allText = allText && identifier.asString() != nullptr;
        if (!allText)
            continue;
        // The first control to claim an identifier keeps it.
        for (const auto& identifier : *identifiers)
            table.emplace(platform::text::uppercased(*identifier.asString()), *name);
    }
    return table;
}

} // namespace tovik::automation
