#include "TovikAutomationKit/AccessibilityReading/ElementLabelResolver.hpp"

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

bool isButton(const std::string& role) { return platform::text::lowercased(role) == "axbutton"; }


} // namespace

std::optional<std::string> ElementLabelResolver::normalize(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::optional<std::string> ElementLabelResolver::firstNonGeneric(const std::vector<std::optional<std::string>>& candidates) {
    for (const auto& candidate : candidates) {
        auto normalized = normalize(candidate);
        if (normalized && platform::text::lowercased(*normalized) != "button")
            return normalized;
    }
    return std::nullopt;
}

bool ElementLabelResolver::needsChildTexts(const ElementLabelInfo& info) {
    return isButton(info.role) && !firstNonGeneric({info.label, info.title, info.description, info.placeholder,
                                                    info.value, info.roleDescription});
}

std::optional<std::string> ElementLabelResolver::resolve(
    const ElementLabelInfo& info, const std::vector<std::string>& childTexts,
    const std::function<std::string(const std::string&)>& identifierCleaner) {
    auto label =
        firstNonGeneric({info.label, info.title, info.description, info.placeholder, info.value, info.roleDescription});
    if (label || !isButton(info.role))
        return label;
    for (const std::string& child : childTexts) {
        if (auto text = normalize(child))
            return text;
    }
    if (auto identifier = normalize(info.identifier))
        return identifierCleaner(*identifier);
    return std::nullopt;
}

} // namespace tovik::automation
