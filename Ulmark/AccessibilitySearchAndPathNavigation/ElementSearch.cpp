#include "Ulmark/AccessibilitySearchAndPathNavigation/ElementSearch.hpp"

#include <memory>
#include <vector>

#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTreeTraversal.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathStepNavigation.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchVisitor.hpp"

namespace ulmark {

namespace {

using platform::text::describe;
using SearchMatchType = JSONPathHintComponent::MatchType;

std::string searchBrief(const Element& element) { return element.briefDescription(ValueFormatOption::smart); }

// Where the criteria search starts, and how log lines and the not-found text name it.
struct PathNavigationResult {
    Element element;
    std::optional<std::string> description;
    // Present when the path hint led nowhere.
    std::optional<std::string> error;
};

struct FindTargetSetup {
    std::string pathHintDebugString;
    std::string criteriaDebugString;
};

FindTargetSetup logFindTargetSetup(std::string_view appIdentifier, const Locator& locator, std::int64_t maxDepth) {
    std::string pathHint = "nil";
    if (const auto& hint = locator.rootElementPathHint) {
        pathHint.clear();
        for (const auto& component : *hint) {
            if (&component != &hint->front())
                pathHint += "\n    -> ";
            pathHint += component.axAttributeName().value_or(component.attribute) + ":" + component.value;
        }
    }
    FindTargetSetup setup{std::move(pathHint), describeCriteria(locator.criteria)};
    const auto count = locator.rootElementPathHint ? locator.rootElementPathHint->size() : std::size_t{0};
    elementSearchLogger().info([&] {
        return logSegments({"FTE: App='" + std::string(appIdentifier) + "'", "D=" + describe(maxDepth),
                            "C=" + setup.criteriaDebugString, "PH=" + describe(static_cast<std::uint64_t>(count))});
    });
    return setup;
}

PathNavigationResult performPathNavigation(const Element& currentElement, const Locator& locator,
                                           const std::string& pathHintDebugString,
                                           const std::string& searchStartingPointDescription,
                                           const AXTraversalOptions& traversalOptions) {
    const auto& logger = elementSearchLogger();
    const auto& hint = locator.rootElementPathHint;
    if (!hint || hint->empty()) {
        logger.debug([&] { return logSegments({"FTE: No PH", "search from " + searchStartingPointDescription}); });
        return {currentElement, searchStartingPointDescription, std::nullopt};
    }
    logger.debug([&] {
        return logSegments({"FTE: PH=" + describe(static_cast<std::uint64_t>(hint->size())),
                            "from " + searchStartingPointDescription});
    });
    std::vector<PathStep> steps;
    for (const auto& component : *hint) {
        steps.push_back(PathStep{{Criterion(component.axAttributeName().value_or(component.attribute), component.value,
                                            component.matchType)},
                                 component.matchType,
                                 true,
                                 component.depth});
    }
    if (auto element = findDescendantAtPath(currentElement, steps, false, traversalOptions)) {
        const std::string brief = searchBrief(*element);
        logger.info([&] { return "FTE: Path nav OK -> " + brief; });
        return {*element, "navigated path element " + brief, std::nullopt};
    }
    std::string error = logSegments({"FTE: Path nav failed", "at: [" + pathHintDebugString + "]"});
    logger.warning([&] { return error; });
    return {currentElement, searchStartingPointDescription, std::move(error)};
}

FindTargetElementResult applyCriteriaSearch(const Element& startElement, const Locator& locator,
                                            std::int64_t maxDepthForSearch,
                                            const std::string& searchStartingPointDescription,
                                            const AXTraversalOptions& traversalOptions,
                                            const AXTraversalExecutionPolicy::Clock& clock) {
    const auto& logger = elementSearchLogger();
    const bool matchAll = locator.matchAll.value_or(true);
    const std::optional<SearchMatchType> first =
        locator.criteria.empty() ? std::nullopt : locator.criteria.front().matchType();
    const SearchMatchType matchType = first.value_or(SearchMatchType::exact);
    logger.debug([&] {
        return logSegments(
            {"FTE: Apply C=" + describe(static_cast<std::uint64_t>(locator.criteria.size())) + " from " +
                 searchStartingPointDescription,
             "MA=" + describe(matchAll),
             "MT=" + (first ? std::string(platform::rawValue(*first)) : std::string("default/exact"))});
    });
    const auto visitor = std::make_shared<SearchVisitor>(locator.criteria, matchType, matchAll,
                                                         traversalOptions.stopAtFirstMatch, maxDepthForSearch);
    const std::int64_t visited =
        runTraversal(startElement, *visitor, 0, maxDepthForSearch, AXTraversalExecutionPolicy{traversalOptions, clock});
    if (const auto& found = visitor->foundElement()) {
        logger.info([&] {
            return logSegments({"FindTargetEl: Found final descendant matching criteria: " + searchBrief(*found),
                                "Nodes visited = " + describe(visited)});
        });
        return {*found, std::nullopt};
    }
    std::vector<std::string> criteria;
    for (const auto& criterion : locator.criteria)
        criteria.push_back(criterion.attribute() + ":" + criterion.value());
    std::string error = logSegments(
        {"FTE: Not found C=[" + logSegments(criteria) + "] from " + searchStartingPointDescription,
         "Max depth visited = " + describe(visitor->deepestDepthReached()) + " of " + describe(maxDepthForSearch),
         "Nodes visited = " + describe(visited)});
    logger.warning([&] { return error; });
    return {std::nullopt, std::move(error)};
}

} // namespace

FindTargetElementResult findTargetElement(const Element& startingFrom, std::string_view targetDescription,
                                          const Locator& locator, std::int64_t maxDepthForSearch,
                                          const AXTraversalOptions& traversalOptions,
                                          const AXTraversalExecutionPolicy::Clock& clock) {
    const auto setup = logFindTargetSetup(targetDescription, locator, maxDepthForSearch);
    const std::string startingPoint = "application root " + searchBrief(startingFrom);
    auto navigation =
        performPathNavigation(startingFrom, locator, setup.pathHintDebugString, startingPoint, traversalOptions);
    if (navigation.error)
        return {std::nullopt, std::move(navigation.error)};
    const std::string baseDescription = navigation.description.value_or(startingPoint);
    if (!locator.criteria.empty())
        return applyCriteriaSearch(navigation.element, locator, maxDepthForSearch, baseDescription, traversalOptions,
                                   clock);
    if (locator.rootElementPathHint && !locator.rootElementPathHint->empty()) {
        elementSearchLogger().info([&] { return "FTE: PH only -> " + searchBrief(navigation.element); });
        return {navigation.element, std::nullopt};
    }
    elementSearchLogger().error([] { return std::string("FTE: No criteria, no path hint"); });
    return {std::nullopt, "FTE: No criteria, no path hint"};
}

FindTargetElementResult findTargetElement(std::string_view for_, const Locator& locator,
                                          std::int64_t maxDepthForSearch, const AXTraversalOptions& traversalOptions,
                                          const AXTraversalExecutionPolicy::Clock& clock) {
    const auto application = getApplicationElement(for_);
    if (!application) {
        elementSearchLogger().error([&] { return "FTE: No app element for " + std::string(for_); });
        return {std::nullopt, "Application not found or not accessible: " + std::string(for_)};
    }
    return findTargetElement(*application, for_, locator, maxDepthForSearch, traversalOptions, clock);
}

FindTargetElementResult findTargetElement(std::string_view for_, const Locator& locator,
                                          std::int64_t maxDepthForSearch) {
    return findTargetElement(for_, locator, maxDepthForSearch, ulmkTraversalDefaults());
}

} // namespace ulmark
