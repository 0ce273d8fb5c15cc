#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/MatchResultMetadata.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/StringComparisonContext.hpp"

// An actual text against an expected one under one of the six match types, and an element's DOM
// class list against an expected class. Texts compare under canonical equivalence, whole
// characters at a time; a regular expression that does not compile, or that runs into its work
// or stack limit, matches nothing. Debug lines go to the accessibility log. Main domain only.

namespace ulmark {

// The empty-value rule first (an absent or empty actual text matches only an empty expected
// text under exact); otherwise both texts lower-cased unless `caseSensitive` (patterns and
// every term of a list included), then the match type.
bool compareStrings(const std::optional<std::string>& actual, std::string_view expected,
                    JSONPathHintComponent::MatchType matchType, bool caseSensitive,
                    const StringComparisonContext& context);
// The verdict for an absent or empty actual text, or nothing for one with characters.
std::optional<bool> handleEmptyActualValue(const std::optional<std::string>& actualValue, std::string_view expectedValue,
                                           JSONPathHintComponent::MatchType matchType,
                                           const StringComparisonContext& context);
bool evaluateMatch(std::string_view finalActual, std::string_view finalExpected,
                   JSONPathHintComponent::MatchType matchType);
// Some comma-separated, trimmed term of `expected` is contained in `actual`; no term, no match.
bool evaluateContainsAnyMatch(std::string_view actual, std::string_view expected);
void logMatchResult(const StringComparisonContext& context, const MatchResultMetadata& metadata);

// "AXDOMClassList" as a list of texts or one space-separated text against the expected class.
bool matchDomClassListCriterion(const Element& element, std::string_view expectedValue,
                                JSONPathHintComponent::MatchType matchType, std::string_view elementDescriptionForLog);

} // namespace ulmark
