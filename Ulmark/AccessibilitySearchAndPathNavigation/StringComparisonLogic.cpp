#include "Ulmark/AccessibilitySearchAndPathNavigation/StringComparisonLogic.hpp"

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Regex.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/DOMClassMatcher.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathUtils.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

namespace {

namespace text = platform::text;
using MatchType = JSONPathHintComponent::MatchType;

std::string comparedTypeName(MatchType type) { return std::string(platform::rawValue(type)); }

} // namespace

bool compareStrings(const std::optional<std::string>& actual, std::string_view expected, MatchType matchType,
                    bool caseSensitive, const StringComparisonContext& context) {
    if (const auto decided = handleEmptyActualValue(actual, expected, matchType, context))
        return *decided;
    const bool result = caseSensitive
                            ? evaluateMatch(*actual, expected, matchType)
                            : evaluateMatch(text::lowercased(*actual), text::lowercased(expected), matchType);
    logMatchResult(context, MatchResultMetadata{*actual, std::string(expected), matchType, caseSensitive, result});
    return result;
}

std::optional<bool> handleEmptyActualValue(const std::optional<std::string>& actualValue, std::string_view expectedValue,
                                           MatchType matchType, const StringComparisonContext& context) {
    if (actualValue && !actualValue->empty())
        return std::nullopt;
    if (expectedValue.empty() && matchType == MatchType::exact) {
        logDebug("SC/Compare: '" + context.attributeName + "' on " + context.elementDescription +
                 ": Actual is nil/empty, Expected is empty. MATCHED with type 'exact'.");
        return true;
    }
    logDebug("SC/Compare: Attribute '" + context.attributeName + "' on " + context.elementDescription +
             " (actual: nil/empty, expected: '" + std::string(expectedValue) + "', type: " +
             comparedTypeName(matchType) + ") -> MISMATCH");
    return false;
}

bool evaluateMatch(std::string_view finalActual, std::string_view finalExpected, MatchType matchType) {
    switch (matchType) {
    case MatchType::exact:
        return text::canonicallyEquals(finalActual, finalExpected);
    case MatchType::contains:
        return text::canonicallyContains(finalActual, finalExpected);
    case MatchType::regex:
        // A pattern that does not compile, or that hits the search's limits, matches nothing.
        return text::regexSearch(finalExpected, finalActual) == text::RegexSearchResult::found;
    case MatchType::containsAny:
        return evaluateContainsAnyMatch(finalActual, finalExpected);
    case MatchType::prefix:
        return text::canonicallyHasPrefix(finalActual, finalExpected);
    case MatchType::suffix:
        return text::canonicallyHasSuffix(finalActual, finalExpected);
    }
    return false;
}

bool evaluateContainsAnyMatch(std::string_view actual, std::string_view expected) {
    for (const auto& piece : PathUtils::detail::splitOmittingEmpty(expected, ',')) {
        if (text::canonicallyContains(actual, text::trimmingWhitespacesAndNewlines(piece)))
            return true;
    }
    return false;
}

void logMatchResult(const StringComparisonContext& context, const MatchResultMetadata& metadata) {
    logDebug("SC/Compare: Attribute '" + context.attributeName + "' on " + context.elementDescription +
             " (actual: '" + metadata.actual + "', expected: '" + metadata.expected +
             "', type: " + comparedTypeName(metadata.matchType) +
             ", caseSensitive: " + text::describe(metadata.caseSensitive) + ") -> " +
             (metadata.result ? "MATCH" : "MISMATCH"));
}

bool matchDomClassListCriterion(const Element& element, std::string_view expectedValue, MatchType matchType,
                                std::string_view elementDescriptionForLog) {
    auto value = element.attribute(Attribute<PlainValue>("AXDOMClassList"));
    if (!value || value->isNone()) {
        logDebug("SC/DOMClass: " + std::string(elementDescriptionForLog) + " attribute was nil. No match.");
        return false;
    }
    return DOMClassMatcher{std::move(*value), matchType, std::string(expectedValue),
                           std::string(elementDescriptionForLog)}
        .evaluate();
}

} // namespace ulmark
