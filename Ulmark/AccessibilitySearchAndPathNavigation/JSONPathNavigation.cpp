#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathNavigation.hpp"

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalWalk.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/CriteriaMatching.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/StringPathNavigation.hpp"

namespace ulmark {

namespace {

using platform::text::describe;

std::string jsonBrief(const Element& element) { return element.briefDescription(ValueFormatOption::smart); }

} // namespace

std::optional<Element> navigateToElementByJSONPathHint(const Element& from,
                                                       const std::vector<JSONPathHintComponent>& jsonPathHint,
                                                       std::int64_t overallMaxDepth,
                                                       std::string_view initialPathSegmentForLog) {
    Element current = from;
    std::string trace(initialPathSegmentForLog);
    for (std::size_t index = 0; index < jsonPathHint.size(); ++index) {
        const JSONPathHintComponent& component = jsonPathHint[index];
        const auto position = static_cast<std::int64_t>(index);
        const std::string segment = component.descriptionForLog();
        trace += " -> " + segment;
        if (platform::text::lowercased(component.attribute) == "application") {
            logDebug("PathNav/JPHN: JSON path component " + describe(position) +
                     " is 'application'. Using current element (app root) as context for next component.");
            continue;
        }
        if (position >= overallMaxDepth) {
            logDebug("PathNav/JPHN: Navigation aborted: JSON path hint index " + describe(position) +
                     " reached overallMaxDepth " + describe(overallMaxDepth) + ". Path so far: " + trace);
            return std::nullopt;
        }
        const JSONPathComponentContext context{
            current,
            jsonBrief(current),
            component.simpleCriteria().value_or(std::map<std::string, std::string>{}),
            component.matchType.value_or(JSONPathHintComponent::MatchType::exact),
            component.depth.value_or(1),
            trace,
            segment,
        };
        logJSONPathProcessing(context);
        auto found = context.maxDepth < 2 ? processDirectJSONPathComponent(context)
                                          : processDeepJSONPathComponent(context);
        if (!found) {
            logJSONPathFailure(context);
            return std::nullopt;
        }
        current = std::move(*found);
    }
    logInfo("PathNav/JPHN: Navigation successful. Final element: [" + jsonBrief(current) + "]. Full path: " + trace);
    return current;
}

void logJSONPathProcessing(const JSONPathComponentContext& context) {
    logDebug("PathNav/JPHN: Processing JSON path component '" + context.componentLogString + "' at element [" +
             context.currentElementDescription + "]. Path: " + context.currentPathSegmentForLog);
    logDebug("PathNav/JPHN: Converted JSON component to criteria: " + describeTextMap(context.criteriaToMatch) +
             ". MatchType: " + std::string(platform::rawValue(context.matchType)) +
             ", MaxDepthForSearch: " + describe(context.maxDepth));
}

void logJSONPathFailure(const JSONPathComponentContext& context) {
    logWarning("PathNav/JPHN: JSON path component '" + context.componentLogString + "' with criteria " +
               describeTextMap(context.criteriaToMatch) + " did not match any child or current element [" +
               context.currentElementDescription + "]. Path so far: " + context.currentPathSegmentForLog +
               ". Search depth was " + describe(context.maxDepth) + ".");
}

std::optional<Element> processDirectJSONPathComponent(const JSONPathComponentContext& context) {
    if (auto child = findMatchingChildJSON(context.currentElement, context.criteriaToMatch, context.matchType,
                                           context.componentLogString))
        return child;
    if (elementMatchesAllCriteriaJSON(context.currentElement, context.criteriaToMatch, context.matchType,
                                      context.componentLogString)) {
        logDebug("PathNav/JPHN: JSON path component '" + context.componentLogString + "' matches current element [" +
                 context.currentElementDescription + "].");
        return context.currentElement;
    }
    return std::nullopt;
}

std::optional<Element> processDeepJSONPathComponent(const JSONPathComponentContext& context) {
    auto found = findMatchRecursively(context.currentElement, context.criteriaToMatch, context.matchType,
                                      context.maxDepth, context.componentLogString);
    if (!found)
        return std::nullopt;
    logInfo("PathNav/JPHN: Deep match found for component '" + context.componentLogString + "': [" +
            jsonBrief(*found) + "]");
    return found;
}

std::optional<Element> findMatchRecursively(const Element& in, const std::map<std::string, std::string>& criteria,
                                            JSONPathHintComponent::MatchType matchType, std::int64_t maxDepth,
                                            std::string_view pathComponentForLog) {
    const std::string segment(pathComponentForLog);
    logDebug("PathNav/FMR: Starting recursive search for component '" + segment + "' with maxDepth " +
             describe(maxDepth) + " from [" + jsonBrief(in) + "]");
    std::optional<Element> match;
    const AXTraversalWalk walk{
        .maxDepth = maxDepth,
        .visit =
            [&](const Element& element, std::int64_t depth) {
                if (!elementMatchesAllCriteriaJSON(element, criteria, matchType, segment))
                    return AXTraversalVisitDisposition::continueTraversal;
                logInfo("PathNav/FMR: Found match at depth " + describe(depth) + ": [" + jsonBrief(element) + "]");
                match = element;
                return AXTraversalVisitDisposition::stop;
            },
        .order = AXTraversalOrder::breadthFirst,
    };
    walk.run(in, 0);
    if (!match)
        logDebug("PathNav/FMR: No match found in recursive search for component '" + segment + "'");
    return match;
}

std::optional<Element> findMatchingChildJSON(const Element& parentElement,
                                             const std::map<std::string, std::string>& criteriaToMatch,
                                             JSONPathHintComponent::MatchType matchType,
                                             std::string_view pathComponentForLog) {
    const auto children = getChildrenFromElement(parentElement);
    if (!children || children->empty())
        return std::nullopt;
    for (std::size_t index = 0; index < children->size(); ++index) {
        const Element& child = (*children)[index];
        if (elementMatchesAllCriteriaJSON(child, criteriaToMatch, matchType, pathComponentForLog)) {
            logInfo("PathNav/FMCJ: Found matching child at index " + describe(static_cast<std::uint64_t>(index)) +
                    " for JSON component [" + std::string(pathComponentForLog) + "]: [" + jsonBrief(child) + "].");
            return child;
        }
    }
    return std::nullopt;
}

bool elementMatchesAllCriteriaJSON(const Element& element, const std::map<std::string, std::string>& criteria,
                                   JSONPathHintComponent::MatchType matchType, std::string_view /*forPathComponent*/) {
    for (const auto& [key, expected] : criteria) {
        if (!matchSingleCriterion(element, key, expected, matchType, jsonBrief(element)))
            return false;
    }
    return true;
}

} // namespace ulmark
