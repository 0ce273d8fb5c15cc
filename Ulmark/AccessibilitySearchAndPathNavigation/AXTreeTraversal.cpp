/*
 * Connects a visitor to the bounded walk and builds the package's searches on top of it.
 * `runTraversal` turns visitor results into walk verdicts, logs each one, and supplies the budget
 * and the container-role gate from the options; the other entry points lead to it. Overloads
 * without options copy the process-wide defaults once and pass them on, and collecting is a
 * traversal with a visitor that gathers elements. The walk's callbacks refer to the caller's
 * visitor and options, so they are valid only during the call.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTreeTraversal.hpp"

#include <memory>

#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalWalk.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/CollectAllVisitor.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

namespace {

using platform::text::describe;

std::string traversalEventName(TreeVisitorResult result) {
    switch (result) {
    case TreeVisitorResult::continue_:
        return "CONTINUE";
    case TreeVisitorResult::skipChildren:
        return "SKIP_CHILDREN";
    case TreeVisitorResult::stop:
        return "STOP";
    }
    // Reached only by a value outside the enumerators.
    return "STOP";
}

void logTraversalEvent(const std::string& event, const Element& element, std::int64_t depth,
                       const std::optional<std::string>& extra) {
    // The text is handed over as a callable that captures by reference, so it has to be run before
    // this function returns.
    elementSearchLogger().debug([&] {
        std::vector<std::string> segments = {
            "Traverse: Visitor requested " + event + " at [" + element.briefDescription(ValueFormatOption::smart) + "]",
            "depth " + describe(depth)};
        if (extra)
            segments.push_back(*extra);
        return logSegments(segments);
    });
}

} // namespace

const std::set<std::string>& containerRoles() {
    // Allocated once and never destroyed, so the returned reference stays valid even while the
    // process exits. Adding a role widens every search that does not scan everything.
    static const auto* roles = new std::set<std::string>{
        "AXApplication", "AXWindow",  "AXGroup",   "AXScrollArea", "AXSplitGroup", "AXLayoutArea",
        "AXLayoutItem",  "AXWebArea", "AXList",    "AXOutline",    "AXUnknown",    "AXGeneric",
        "AXSection",     "AXArticle", "AXSplitter", "AXScrollBar", "AXPane",       "AXMenuBar",
    };
    return *roles;
}

std::int64_t runTraversal(const Element& element, ElementVisitor& visitor, std::int64_t currentDepth,
                          std::int64_t maxDepth, const AXTraversalExecutionPolicy& executionPolicy) {
    const AXTraversalOptions& options = executionPolicy.options;
    // `order` is left at its default, depth-first. `stopAtFirstMatch` is not read here either: a
    // walk ends early on a match only when the visitor itself answers `stop`.
    AXTraversalWalk walk{
        .maxDepth = maxDepth,
        .visit =
            [&](const Element& visited, std::int64_t depth) {
                // The visitor runs before the event is logged, so its own log lines come first.
                const TreeVisitorResult result = visitor.visit(visited, depth);
                // This reports the visitor's verdict, not a read of the children. The role gate
                // and the depth limit are consulted afterwards, so a static text that is not
                // entered is still logged with "Processing children".
                logTraversalEvent(traversalEventName(result), visited, depth,
                                  result == TreeVisitorResult::continue_ ? std::optional<std::string>("Processing children")
                                                                         : std::nullopt);
                return traversalDisposition(result);
            },
        .budget =
            AXTraversalWalk::Budget{
                .timeout = options.timeout,
                .now = executionPolicy.now,
                .onTimeout =
                    [&] {
                        elementSearchLogger().warning([&] {
                            return "Traverse: search timeout (" + describe(options.timeout) +
                                   "s) reached. Aborting traversal.";
                        });
                    },
            },
    };
    // With `scanAll` the gate stays empty, which the walk takes as permission to expand
    // everything.
    if (!options.scanAll) {
        walk.expansionGate = [](const Element& candidate) {
            // An element without a role is not entered. The gate holds for the start element too:
            // a search started at an AXButton visits the button and ends there.
            const auto role = candidate.role();
            return role && containerRoles().contains(*role);
        };
    }
    return walk.run(element, currentDepth);
}

void traverseAndSearch(const Element& element, ElementVisitor& visitor, std::int64_t currentDepth,
                       std::int64_t maxDepth, const AXTraversalOptions& traversalOptions) {
    // The policy is given options only, so its clock is the default `systemUptime`.
    runTraversal(element, visitor, currentDepth, maxDepth, AXTraversalExecutionPolicy{traversalOptions});
}

void traverseAndSearch(const Element& element, ElementVisitor& visitor, std::int64_t currentDepth,
                       std::int64_t maxDepth) {
    // The defaults are copied here, so changing them later does not touch this walk.
    traverseAndSearch(element, visitor, currentDepth, maxDepth, ulmkTraversalDefaults());
}

std::vector<Element> collectAllElements(const Element& from, const std::optional<std::vector<Criterion>>& matching,
                                        std::int64_t maxDepth, bool includeIgnored,
                                        const AXTraversalOptions& traversalOptions) {
    elementSearchLogger().info([&] {
        return logSegments({"CA: From [" + from.briefDescription(ValueFormatOption::smart) + "]",
                            "C=[" + CollectAllVisitor::describeCollectCriteria(matching) + "]",
                            "D=" + describe(maxDepth), "I=" + describe(includeIgnored)});
    });
    const auto visitor = std::make_shared<CollectAllVisitor>(matching, includeIgnored);
    // Depth counts from `from` at 0, so a `maxDepth` of 0 collects at most `from` itself. If the
    // budget runs out, the elements gathered so far are still returned, and the logged warning is
    // the only sign that the list is partial.
    runTraversal(from, *visitor, 0, maxDepth, AXTraversalExecutionPolicy{traversalOptions});
    elementSearchLogger().info(
        [&] { return "CA: Found " + describe(static_cast<std::uint64_t>(visitor->collectedElements().size())); });
    return visitor->collectedElements();
}

std::vector<Element> collectAllElements(const Element& from, const std::optional<std::vector<Criterion>>& matching,
                                        std::int64_t maxDepth, bool includeIgnored) {
    return collectAllElements(from, matching, maxDepth, includeIgnored, ulmkTraversalDefaults());
}

std::string describeCriteria(const std::vector<Criterion>& criteria) {
    if (criteria.empty())
        return "none";
    std::vector<std::string> rendered;
    for (const auto& criterion : criteria) {
        // A criterion without a match type of its own is shown as exact: AXRole with AXButton
        // gives "[AXRole:AXButton, match:exact]".
        rendered.push_back("[" + criterion.attribute() + ":" + criterion.value() + ", match:" +
                           std::string(platform::rawValue(
                               criterion.matchType().value_or(JSONPathHintComponent::MatchType::exact))) +
                           "]");
    }
    return logSegments(rendered);
}

} // namespace ulmark
