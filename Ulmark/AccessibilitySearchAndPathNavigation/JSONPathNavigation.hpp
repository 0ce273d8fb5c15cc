#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"

// Navigation by a JSON path hint: one component per step from a start element. A component of
// depth 1 (or less, or none) is a direct step: the first matching child, else the current
// element when it matches. A deeper one is a breadth-first search of the subtree, the current
// element first, down to that depth. A component names one aliased attribute (no alias: no
// criteria, which everything meets) compared by its match type (exact unless given). Every step
// is traced in the accessibility log. Main domain only.

namespace ulmark {

// What one component is resolved with.
struct JSONPathComponentContext {
    Element currentElement;
    std::string currentElementDescription;
    std::map<std::string, std::string> criteriaToMatch;
    JSONPathHintComponent::MatchType matchType;
    std::int64_t maxDepth;
    std::string currentPathSegmentForLog;
    std::string componentLogString;
};

// Components whose attribute is "application" (any letter case) keep the current element;
// `overallMaxDepth` bounds the number of components taken, those included. The trace starts with
// `initialPathSegmentForLog`.
std::optional<Element> navigateToElementByJSONPathHint(const Element& from,
                                                       const std::vector<JSONPathHintComponent>& jsonPathHint,
                                                       std::int64_t overallMaxDepth,
                                                       std::string_view initialPathSegmentForLog);
std::optional<Element> processDirectJSONPathComponent(const JSONPathComponentContext& context);
std::optional<Element> processDeepJSONPathComponent(const JSONPathComponentContext& context);
void logJSONPathProcessing(const JSONPathComponentContext& context);
void logJSONPathFailure(const JSONPathComponentContext& context);
// Breadth-first from `in` (depth 0) down to `maxDepth`, each element evaluated once, level by
// level and in child order; no time or count limit beyond the depth.
std::optional<Element> findMatchRecursively(const Element& in, const std::map<std::string, std::string>& criteria,
                                            JSONPathHintComponent::MatchType matchType, std::int64_t maxDepth,
                                            std::string_view pathComponentForLog);
std::optional<Element> findMatchingChildJSON(const Element& parentElement,
                                             const std::map<std::string, std::string>& criteriaToMatch,
                                             JSONPathHintComponent::MatchType matchType,
                                             std::string_view pathComponentForLog);
// Every entry (in key order) meets the one match type; empty criteria always match.
bool elementMatchesAllCriteriaJSON(const Element& element, const std::map<std::string, std::string>& criteria,
                                   JSONPathHintComponent::MatchType matchType, std::string_view forPathComponent);

} // namespace ulmark
