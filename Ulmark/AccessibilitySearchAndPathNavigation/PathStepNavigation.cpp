#include "Ulmark/AccessibilitySearchAndPathNavigation/PathStepNavigation.hpp"

#include <memory>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTreeTraversal.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchVisitor.hpp"
#include "Ulmark/AccessibilityVocabulary/ProcessUtils.hpp"

namespace ulmark {

namespace {

using platform::text::describe;

std::string stepBrief(const Element& element) { return element.briefDescription(ValueFormatOption::smart); }

std::string componentLabel(std::size_t number) {
    return "PN/findDescendantAtPath: [Component " + describe(static_cast<std::uint64_t>(number)) + "] ";
}

std::optional<std::vector<Element>> stepChildren(const Element& current, std::size_t number) {
    const auto& logger = pathNavigationLogger();
    logger.debug([&] { return componentLabel(number) + "Current element for child search: " + stepBrief(current); });
    auto children = current.children(false);
    if (!children || children->empty()) {
        logger.warning([&] {
            return componentLabel(number) + "No children found (or list was empty) for " + stepBrief(current) +
                   ". Path navigation cannot proceed further down this branch.";
        });
        return std::nullopt;
    }
    logger.debug([&] {
        return componentLabel(number) + "Found " + describe(static_cast<std::uint64_t>(children->size())) +
               " children to search.";
    });
    return children;
}

std::optional<Element> stepMatch(const std::vector<Element>& children, const PathStep& step, std::size_t number,
                                 const AXTraversalOptions& traversalOptions) {
    const std::int64_t depthLimit = step.maxDepthForStep.value_or(1);
    const auto visitor =
        std::make_shared<SearchVisitor>(step.criteria, step.matchType.value_or(JSONPathHintComponent::MatchType::exact),
                                        step.matchAllCriteria.value_or(true), true, depthLimit);
    for (const auto& child : children) {
        visitor->reset();
        runTraversal(child, *visitor, 0, depthLimit, AXTraversalExecutionPolicy{traversalOptions});
        if (const auto& found = visitor->foundElement()) {
            pathNavigationLogger().info([&] {
                return componentLabel(number) + "MATCHED component criteria " + step.descriptionForLog() +
                       " on child: " + stepBrief(*found);
            });
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Element> getApplicationElement(std::string_view for_) {
    const std::string identifier(for_);
    logPathNavigation(AXLogLevel::debug,
                      "PN/AppEl: Attempting to get application element for identifier '" + identifier + "'");
    const auto processID = pid(identifier);
    if (!processID) {
        logPathNavigation(AXLogLevel::warning,
                          "PN/AppEl: Could not find running application for identifier '" + identifier + "'");
        return std::nullopt;
    }
    Element element(platform::ax::backend()->createApplication(*processID));
    logPathNavigation(AXLogLevel::info, "PN/AppEl: Obtained application element for '" + identifier +
                                            "' (PID: " + describe(*processID) + "): [" + stepBrief(element) + "]");
    return element;
}

std::optional<Element> getApplicationElement(std::int32_t for_) {
    Element element(platform::ax::backend()->createApplication(for_));
    std::string bundle;
    if (const auto running = platform::workspace::backend()->runningApplication(for_)) {
        if (auto identifier = running->bundleIdentifier())
            bundle = " (" + *identifier + ")";
    }
    logPathNavigation(AXLogLevel::info, "PN/AppEl: Obtained application element for PID " + describe(for_) + bundle +
                                            ": [" + stepBrief(element) + "]");
    return element;
}

std::optional<Element> findDescendantAtPath(const Element& currentRoot, const std::vector<PathStep>& pathComponents,
                                            bool /*debugSearch*/, const AXTraversalOptions& traversalOptions) {
    const auto& logger = pathNavigationLogger();
    logger.debug([&] {
        return "PN/findDescendantAtPath: Starting path navigation. Initial root: " + stepBrief(currentRoot) +
               ". Path components: " + describe(static_cast<std::uint64_t>(pathComponents.size()));
    });
    Element current = currentRoot;
    for (std::size_t index = 0; index < pathComponents.size(); ++index) {
        const std::size_t number = index + 1;
        const PathStep& step = pathComponents[index];
        logger.debug([&] { return "PN/findDescendantAtPath: Processing component. Current: " + stepBrief(current); });
        const auto children = stepChildren(current, number);
        if (!children)
            return std::nullopt;
        auto match = stepMatch(*children, step, number, traversalOptions);
        if (!match) {
            logger.warning([&] {
                return componentLabel(number) + "FAILED to find match for component criteria: " +
                       step.descriptionForLog() + " within children of " + stepBrief(current);
            });
            return std::nullopt;
        }
        logger.debug([&] { return componentLabel(number) + "Advancing to next element: " + stepBrief(*match); });
        current = std::move(*match);
    }
    logger.info([&] {
        return "PN/findDescendantAtPath: Successfully navigated full path. Final element: " + stepBrief(current);
    });
    return current;
}

} // namespace ulmark
