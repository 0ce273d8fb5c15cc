/*
 * Seeds a walk's pending list and extends it by one element's children at a time, stored so that
 * the first child is taken before its siblings whichever end the walk takes from.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalState.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"

namespace ulmark {

AXTraversalState::AXTraversalState(Element start, std::int64_t startDepth) {
    pending.push_back({std::move(start), startDepth});
}

void AXTraversalState::appendChildren(const std::vector<Element>& children, std::int64_t parentDepth,
                                      AXTraversalOrder order) {
    // Checked before the list is touched: a parent at the largest 64-bit depth has no child depth.
    const auto next = platform::checkedAdd(parentDepth, std::int64_t{1});
    PLATFORM_PRECONDITION(next.has_value(), "traversal depth overflows");
    const std::int64_t depth = *next;
    pending.reserve(pending.size() + children.size());
    switch (order) {
    case AXTraversalOrder::depthFirst:
        // Children 10, 11, 12 go in as 12, 11, 10, so taking from the back yields 10 first.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({*child, depth});
        return;
    case AXTraversalOrder::breadthFirst:
        for (const auto& child : children)
            pending.push_back({child, depth});
        return;
    }
}

} // namespace ulmark
