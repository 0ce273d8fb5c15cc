#include "Ulmark/AccessibilitySearchAndPathNavigation/PathHintElementLookup.hpp"

#include <limits>

#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathNavigation.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathStepNavigation.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/StringPathNavigation.hpp"

namespace ulmark {

namespace {

// Digits with an optional leading sign, within the signed 32-bit range.
std::optional<std::int32_t> decimalProcessID(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<Element> getElement(std::string_view appIdentifier, const std::vector<PathHintItem>& pathHint,
                                  std::int64_t maxDepth) {
    using platform::text::describe;
    const std::string identifier(appIdentifier);
    const std::string count = describe(static_cast<std::uint64_t>(pathHint.size()));
    logPathNavigation(AXLogLevel::debug, "PN/GetEl: Attempting to get element for app '" + identifier +
                                             "' with path hint (count: " + count + ").");
    const auto processID = decimalProcessID(appIdentifier);
    const auto root = processID ? getApplicationElement(*processID) : getApplicationElement(appIdentifier);
    if (!root) {
        logPathNavigation(AXLogLevel::warning,
                          "PN/GetEl: Could not get root application element for '" + identifier + "'.");
        return std::nullopt;
    }
    logPathNavigation(AXLogLevel::debug, "PN/GetEl: Root element for '" + identifier + "' is [" +
                                             root->briefDescription(ValueFormatOption::smart) +
                                             "]. Processing path hint.");

    std::vector<std::string> texts;
    std::vector<JSONPathHintComponent> components;
    for (const auto& item : pathHint) {
        if (const auto* text = item.as<PathHintItem::Text>())
            texts.push_back(text->segment);
        else if (const auto* component = item.as<PathHintItem::Component>())
            components.push_back(component->component);
    }
    if (texts.size() == pathHint.size()) {
        logPathNavigation(AXLogLevel::debug, "PN/GetEl: Interpreting path hint as [String]. Count: " + count +
                                                 ". Hint: " + joinedTexts(texts, " -> "));
        return navigateToElement(*root, texts, maxDepth);
    }
    if (components.size() == pathHint.size()) {
        std::vector<std::string> described;
        for (const auto& component : components)
            described.push_back(component.descriptionForLog());
        logPathNavigation(AXLogLevel::debug, "PN/GetEl: Interpreting path hint as [JSONPathHintComponent]. Count: " +
                                                 count + ". Hint: " + joinedTexts(described, " -> "));
        const std::string initial = root->attribute(Attribute<std::string>::role()) == "AXApplication"
                                        ? std::string("Application")
                                        : root->briefDescription(ValueFormatOption::smart);
        return navigateToElementByJSONPathHint(*root, components, maxDepth, initial);
    }
    std::vector<std::string> items;
    for (const auto& item : pathHint)
        items.push_back(item.description());
    logPathNavigation(AXLogLevel::error, "PN/GetEl: Path hint type is not [String] or [JSONPathHintComponent]. Hint: [" +
                                             joinedTexts(items, ", ") + "]. Cannot navigate.");
    return std::nullopt;
}

} // namespace ulmark
