#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"

#include <string_view>
#include <utility>

#include "Platform/Core/Text/Text.hpp"

namespace ulmark {

namespace {

// Looked up upper-cased, so any letter case of an alias names its attribute. Not the short-key
// table of the text path hints: that one knows "enabled" and "focused" and not "dom".
constexpr std::pair<std::string_view, std::string_view> kJSONPathHintAliases[] = {
    {"ROLE", "AXRole"},
    {"SUBROLE", "AXSubrole"},
    {"TITLE", "AXTitle"},
    {"ID", "AXIdentifier"},
    {"IDENTIFIER", "AXIdentifier"},
    {"DOM", "AXDOMClassList"},
    {"DOMCLASS", "AXDOMClassList"},
    {"DOMID", "AXDOMIdentifier"},
    {"VALUE", "AXValue"},
    {"HELP", "AXHelp"},
    {"DESCRIPTION", "AXDescription"},
    {"PLACEHOLDER", "AXPlaceholderValue"},
};

} // namespace

std::optional<std::string> JSONPathHintComponent::axAttributeName() const {
    const std::string key = platform::text::uppercased(attribute);
    for (const auto& [alias, name] : kJSONPathHintAliases) {
        if (key == alias)
            return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> JSONPathHintComponent::simpleCriteria() const {
    auto name = axAttributeName();
    if (!name)
        return std::nullopt;
    return std::map<std::string, std::string>{{std::move(*name), value}};
}

std::string JSONPathHintComponent::descriptionForLog() const {
    return axAttributeName().value_or(attribute) + ":" + value;
}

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
