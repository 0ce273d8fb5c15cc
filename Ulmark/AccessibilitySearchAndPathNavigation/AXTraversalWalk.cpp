/*
 * Runs the bounded walk as a loop over one pending list instead of by recursion. Each turn takes
 * an element, checks the clock and the depth limit, looks up or makes the element's verdict, and
 * then decides whether to queue its children. Verdicts and expansion depths are recorded apart,
 * which is what lets an element be expanded again without a second visit.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalWalk.hpp"

#include "Platform/Core/Checked.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalState.hpp"

namespace ulmark {

namespace {

// The next pending element in the walk's order; the list may grow while it is used, so it is
// taken out rather than referred to.
AXTraversalPendingElement takeNextPending(AXTraversalState& state, AXTraversalOrder order) {
    // Call only after `hasPending` has said yes for the same order; taking from an empty list is
    // undefined.
    switch (order) {
    case AXTraversalOrder::depthFirst: {
        AXTraversalPendingElement entry = std::move(state.pending.back());
        state.pending.pop_back();
        return entry;
    }
    case AXTraversalOrder::breadthFirst:
        // Taken entries stay in the list; only the index moves, so this entry is copied, not moved
        // out.
        return state.pending[static_cast<std::size_t>(state.nextIndex++)];
    }
    return state.pending.back();
}

bool hasPending(const AXTraversalState& state, AXTraversalOrder order) {
    switch (order) {
    case AXTraversalOrder::depthFirst:
        return !state.pending.empty();
    case AXTraversalOrder::breadthFirst:
        return static_cast<std::size_t>(state.nextIndex) < state.pending.size();
    }
    return false;
}

} // namespace

std::int64_t AXTraversalWalk::run(const Element& start, std::int64_t startDepth) const {
    // Fixed once, before any element is read, so time spent in reads and in `visit` counts against
    // the budget.
    const std::optional<double> deadline =
        budget ? std::optional<double>(budget->now() + budget->timeout) : std::nullopt;
    AXTraversalState state(start, startDepth);
    while (hasPending(state, order)) {
        const AXTraversalPendingElement entry = takeNextPending(state, order);
        if (deadline && budget->now() > *deadline) {
            if (budget->onTimeout)
                budget->onTimeout();
            break;
        }
        const Element& element = entry.element;
        const std::int64_t depth = entry.depth;
        // Only the start element can be too deep, since children are queued only from above the
        // limit.
        if (depth > maxDepth)
            continue;

        // An element reached again is not visited again: its first verdict stands.
        auto recorded = state.dispositions.find(element);
        if (recorded == state.dispositions.end())
            recorded = state.dispositions.emplace(element, visit(element, depth)).first;
        if (recorded->second == AXTraversalVisitDisposition::stop)
            break;
        if (recorded->second == AXTraversalVisitDisposition::skipChildren)
            continue;

        // Asked before the depth is recorded, so a refused element leaves no expansion entry.
        if (expansionGate && !expansionGate(element))
            continue;
        const auto [expanded, first] = state.expandedDepths.try_emplace(element, depth);
        if (!first) {
            // Requiring a strictly smaller depth is what ends cycles: a loop back to an element
            // expanded at 0 arrives at 2 and stops here.
            if (expanded->second <= depth)
                continue;
            expanded->second = depth;
        }
        // The depth is already recorded, but a later arrival higher up still beats it. Stopping
        // below `maxDepth` also keeps depth + 1 from overflowing.
        if (depth >= maxDepth)
            continue;
        if (auto children = element.children(false); children && !children->empty())
            state.appendChildren(*children, depth, order);
    }
    return platform::narrow<std::int64_t>(state.dispositions.size()).value_or(0);
}

} // namespace ulmark
