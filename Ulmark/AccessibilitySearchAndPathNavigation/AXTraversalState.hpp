#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOrder.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalPendingElement.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalVisitDisposition.hpp"

namespace ulmark {

// The bookkeeping of one tree walk. Elements are keys by what they denote, not by the
// reference that reached them, so an element exposed by two parents is one entry: it is
// visited once, and expanded again only when reached at a strictly smaller depth.
struct AXTraversalState {
    // Depth-first walks take from the end; breadth-first walks take at `nextIndex`.
    std::vector<AXTraversalPendingElement> pending;
    std::int64_t nextIndex = 0;
    std::unordered_map<Element, AXTraversalVisitDisposition> dispositions;
    // The smallest depth at which each element's children were queued so far.
    std::unordered_map<Element, std::int64_t> expandedDepths;

    AXTraversalState() = default;
    // A fresh walk: `start` the only pending element, nothing recorded.
    AXTraversalState(Element start, std::int64_t startDepth);

    // Appends every child at `parentDepth` + 1, reversed for `depthFirst` so that the first
    // child is taken next.
    void appendChildren(const std::vector<Element>& children, std::int64_t parentDepth, AXTraversalOrder order);
};

} // namespace ulmark
