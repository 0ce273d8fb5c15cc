#include "Ulmark/AccessibilitySearchAndPathNavigation/StringPathNavigation.hpp"

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/CriteriaMatching.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathUtils.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

namespace {

using platform::text::describe;

std::string pathBrief(const Element& element) { return element.briefDescription(ValueFormatOption::smart); }

std::string childCount(std::size_t count) { return describe(static_cast<std::uint64_t>(count)); }

void logCriteriaEvaluationStart(const std::string& brief, const std::string& segment,
                                const std::map<std::string, std::string>& criteria) {
    logPathNavigation(AXLogLevel::info, "PN/EMAC_START: Checking element [" + brief + "] for component [" + segment +
                                            "]. Criteria: " + describeTextMap(criteria));
}

void logEmptyCriteriaMatch(const std::string& brief, const std::string& segment) {
    logPathNavigation(AXLogLevel::debug, "PN/EMAC: Criteria empty for component [" + segment + "]. Element [" +
                                             brief + "] considered a match by default.");
    logPathNavigation(AXLogLevel::info,
                      "PN/EMAC_END: Element [" + brief + "] MATCHED (empty criteria) for component [" + segment + "].");
}

void logCriterionFailure(const std::string& brief, const std::string& segment, const std::string& criterion) {
    logPathNavigation(AXLogLevel::debug, "PN/EMAC: Element [" + brief + "] FAILED to match criterion '" + criterion +
                                             "' for component [" + segment + "].");
    logPathNavigation(AXLogLevel::info, "PN/EMAC_END: Element [" + brief + "] FAILED for component [" + segment + "].");
}

void logCriteriaSuccess(const std::string& brief, const std::string& segment) {
    logPathNavigation(AXLogLevel::debug, "PN/EMAC: Element [" + brief +
                                             "] successfully MATCHED ALL criteria for component [" + segment + "].");
    logPathNavigation(AXLogLevel::info,
                      "PN/EMAC_END: Element [" + brief + "] MATCHED ALL criteria for component [" + segment + "].");
}

} // namespace

std::optional<Element> navigateToElement(const Element& from, const std::vector<std::string>& pathHint,
                                         std::int64_t maxDepth) {
    Element current = from;
    std::string trace;
    for (std::size_t index = 0; index < pathHint.size(); ++index) {
        const std::string& segment = pathHint[index];
        trace += index == 0 ? segment : " -> " + segment;
        if (index == 0 && platform::text::lowercased(segment) == "application") {
            logDebug("Path component 'application' encountered. Using current element (app root) as context for "
                     "next component.");
            continue;
        }
        const auto position = static_cast<std::int64_t>(index);
        if (position >= maxDepth) {
            logDebug("Navigation aborted: Path hint index " + describe(position) + " reached maxDepth " +
                     describe(maxDepth) + ". Path so far: " + trace);
            return std::nullopt;
        }
        const auto criteria = PathUtils::parseRichPathComponent(segment);
        if (criteria.empty()) {
            logError("CRITICAL_NAV_PARSE_FAILURE_MARKER: Empty or unparsable criteria from pathComponentString '" +
                     segment + "'");
            return std::nullopt;
        }
        auto next = processPathComponent(current, segment, criteria, trace);
        if (!next)
            return std::nullopt;
        current = std::move(*next);
    }
    logDebug("Navigation successful. Final element: " + pathBrief(current));
    return current;
}

std::optional<Element> processPathComponent(const Element& currentElement, std::string_view pathComponentString,
                                            const std::map<std::string, std::string>& criteriaToMatch,
                                            std::string_view currentPathSegmentForLog) {
    const std::string segment(pathComponentString);
    const std::string brief = pathBrief(currentElement);
    logDebug("Processing path component '" + segment + "' at element [" + brief +
             "]. Path: " + std::string(currentPathSegmentForLog));
    // A matching child is always preferred to the current element.
    if (auto child = findMatchingChild(currentElement, criteriaToMatch, segment))
        return child;
    if (elementMatchesAllCriteria(currentElement, criteriaToMatch, segment)) {
        logDebug("Path component '" + segment + "' matches current element [" + brief + "].");
        return currentElement;
    }
    logNoMatchFound(currentElement, segment, criteriaToMatch, currentPathSegmentForLog);
    return std::nullopt;
}

std::optional<std::vector<Element>> getChildrenFromElement(const Element& element) {
    auto children = element.children(false);
    if (!children) {
        logDebug("Element [" + pathBrief(element) + "] has no children (returned nil for .children()).");
        return std::nullopt;
    }
    if (children->empty())
        logDebug("Element [" + pathBrief(element) + "] has zero children (returned empty array for .children()).");
    return children;
}

std::optional<Element> findMatchingChild(const Element& parentElement,
                                         const std::map<std::string, std::string>& criteriaToMatch,
                                         std::string_view pathComponentForLog) {
    const auto children = getChildrenFromElement(parentElement);
    if (!children)
        return std::nullopt;
    const std::string segment(pathComponentForLog);
    logDebug("PN/FMC: Searching for matching child among " + childCount(children->size()) + " children of [" +
             pathBrief(parentElement) + "] for component [" + segment + "].");
    for (std::size_t index = 0; index < children->size(); ++index) {
        const Element& child = (*children)[index];
        if (elementMatchesAllCriteria(child, criteriaToMatch, segment)) {
            logInfo("PN/FMC: Found matching child at index " + childCount(index) + " for component [" + segment +
                    "]: [" + pathBrief(child) + "].");
            return child;
        }
    }
    logDebug("PN/FMC: No matching child found for component [" + segment + "] among " +
             childCount(children->size()) + " children.");
    return std::nullopt;
}

bool elementMatchesAllCriteria(const Element& element, const std::map<std::string, std::string>& criteria,
                               std::string_view forPathComponent) {
    const std::string segment(forPathComponent);
    const std::string brief = pathBrief(element);
    logCriteriaEvaluationStart(brief, segment, criteria);
    if (criteria.empty()) {
        logEmptyCriteriaMatch(brief, segment);
        return true;
    }
    static const std::string classListKey = platform::text::lowercased("AXDOMClassList");
    for (const auto& [key, expected] : criteria) {
        const auto matchType = platform::text::lowercased(key) == classListKey ? JSONPathHintComponent::MatchType::contains
                                                                               : JSONPathHintComponent::MatchType::exact;
        const std::string criterion = key + ": " + expected;
        logPathNavigation(AXLogLevel::debug, "PN/EMAC_CRITERION: Checking criterion '" + criterion + "' (matchType: " +
                                                 std::string(platform::rawValue(matchType)) + ") on element [" +
                                                 brief + "] for component [" + segment + "].");
        const bool matched = matchSingleCriterion(element, key, expected, matchType, pathBrief(element));
        logPathNavigation(AXLogLevel::debug, "PN/EMAC_CRITERION_RESULT: Criterion '" + criterion + "' on [" + brief +
                                                 "] for [" + segment + "]: " + (matched ? "MATCHED" : "FAILED"));
        if (!matched) {
            logCriterionFailure(brief, segment, criterion);
            return false;
        }
    }
    logCriteriaSuccess(brief, segment);
    return true;
}

void logNoMatchFound(const Element& currentElement, std::string_view pathComponentString,
                     const std::map<std::string, std::string>& criteriaToMatch,
                     std::string_view currentPathSegmentForLog) {
    logWarning("Path component '" + std::string(pathComponentString) + "' with criteria " +
               describeTextMap(criteriaToMatch) + " did not match any child or current element [" +
               pathBrief(currentElement) + "]. Path so far: " + std::string(currentPathSegmentForLog));
}

} // namespace ulmark
