#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOrder.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalVisitDisposition.hpp"

namespace ulmark {

// The one bounded walk of the package's tree searches. From a start element it takes pending
// elements (from the end of the list depth-first, in pre-order and child order; from the front
// breadth-first), drops those deeper than `maxDepth`, visits each distinct element once and
// keeps its verdict, and queues the children of an element whose verdict is to continue, whose
// expansion gate agrees and that was not expanded at its depth or a shallower one, while it is
// above `maxDepth`. An element reached again at a strictly smaller depth has its children queued
// again. With a budget the clock is read at the start and for every element taken; the walk ends,
// without visiting that element, at the first reading strictly later than start + timeout.
//
// Main domain only, like the element reads it makes.
struct AXTraversalWalk {
    using Visit = std::function<AXTraversalVisitDisposition(const Element& element, std::int64_t depth)>;
    using ExpansionGate = std::function<bool(const Element& element)>;
    struct Budget {
        double timeout;
        std::function<double()> now;
        // Called once when the budget runs out.
        std::function<void()> onTimeout = {};
    };

    std::int64_t maxDepth;
    Visit visit;
    // Empty: every element may be expanded.
    ExpansionGate expansionGate = {};
    std::optional<Budget> budget = {};
    AXTraversalOrder order = AXTraversalOrder::depthFirst;

    // The number of distinct elements visited, the start element included.
    std::int64_t run(const Element& start, std::int64_t startDepth) const;
};

} // namespace ulmark
