#include "Ulmark/AccessibilitySearchAndPathNavigation/DOMClassMatcher.hpp"

#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Regex.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathUtils.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

namespace {

namespace text = platform::text;
using MatchType = JSONPathHintComponent::MatchType;

std::optional<std::vector<std::string>> classTexts(const PlainValue& value) {
    const auto* list = value.as<PlainValue::List>();
    if (list == nullptr)
        return std::nullopt;
    std::vector<std::string> classes;
    for (const auto& item : list->items) {
        const auto* entry = item.as<PlainValue::Text>();
        if (entry == nullptr)
            return std::nullopt;
        classes.push_back(entry->value);
    }
    return classes;
}

std::vector<std::string> classTerms(std::string_view expected) {
    std::vector<std::string> terms;
    for (const auto& piece : PathUtils::detail::splitOmittingEmpty(expected, ','))
        terms.push_back(text::trimmingWhitespacesAndNewlines(piece));
    return terms;
}

std::string describeClassList(const std::vector<std::string>& classes) {
    std::vector<std::string> quoted;
    for (const auto& name : classes)
        quoted.push_back("\"" + name + "\"");
    return "[" + joinedTexts(quoted, ", ") + "]";
}

bool classContains(std::string_view haystack, std::string_view needle) {
    return text::localizedCaseInsensitiveContains(haystack, needle);
}

} // namespace

bool DOMClassMatcher::evaluate() const {
    std::vector<std::string> array;
    std::optional<std::string> joinedString;
    if (auto classes = classTexts(value)) {
        array = std::move(*classes);
    } else if (const auto* single = value.as<PlainValue::Text>()) {
        array = PathUtils::detail::splitOmittingEmpty(single->value, ' ');
        joinedString = single->value;
    } else {
        logDebug("SC/DOMClass: " + elementDescription + " attribute was not [String] or String (type: " +
                 value.typeName() + "). No match.");
        return false;
    }
    const bool matchFound = match(array, joinedString);
    logResult(array, joinedString, matchFound);
    return matchFound;
}

bool DOMClassMatcher::match(const std::vector<std::string>& array,
                            const std::optional<std::string>& joinedString) const {
    const auto anyClass = [&](auto test) { return std::any_of(array.begin(), array.end(), test); };
    switch (matchType) {
    case MatchType::exact:
        return anyClass([&](const std::string& name) { return text::canonicallyEquals(name, expectedValue); });
    case MatchType::contains:
        return classContains(joinedString ? *joinedString : joinedTexts(array, " "), expectedValue);
    case MatchType::regex:
        logRegexHint(!joinedString.has_value());
        return anyClass([&](const std::string& name) {
            return text::regexSearch(expectedValue, name) == text::RegexSearchResult::found;
        });
    case MatchType::containsAny: {
        const auto terms = classTerms(expectedValue);
        const auto anyTermIn = [&](const std::string& haystack) {
            return std::any_of(terms.begin(), terms.end(),
                               [&](const std::string& term) { return classContains(haystack, term); });
        };
        if (joinedString)
            return anyTermIn(*joinedString);
        return anyClass(anyTermIn);
    }
    case MatchType::prefix:
        return anyClass([&](const std::string& name) { return text::canonicallyHasPrefix(name, expectedValue); });
    case MatchType::suffix:
        return anyClass([&](const std::string& name) { return text::canonicallyHasSuffix(name, expectedValue); });
    }
    return false;
}

void DOMClassMatcher::logResult(const std::vector<std::string>& array, const std::optional<std::string>& joinedString,
                                bool matchFound) const {
    const std::string type(platform::rawValue(matchType));
    logDebug("SC/DOMClass: " + elementDescription + " match type '" + type + "' with '" + expectedValue +
             "' resolved to " + text::describe(matchFound) +
             ". Classes: " + (joinedString ? *joinedString : describeClassList(array)));
    logDebug("SC/DOMClass: " + elementDescription + " " + (matchFound ? "MATCHED" : "MISMATCHED") + " expected '" +
             expectedValue + "' with type '" + type + "'.");
}

void DOMClassMatcher::logRegexHint(bool isArray) const {
    logDebug("SC/DOMClass: Regex matching for " +
             std::string(isArray ? "array of classes" : "space-separated class string") +
             ". Element: " + elementDescription + " Expected: " + expectedValue + ".");
}

} // namespace ulmark
