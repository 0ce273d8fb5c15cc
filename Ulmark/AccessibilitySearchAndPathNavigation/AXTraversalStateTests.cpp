/*
 * Checks the walk's bookkeeping without running a walk: what a fresh state holds, how children are
 * laid out for each order, and which elements count as the same key. Elements are made from bare
 * node references, so no scene is needed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalState.hpp"

namespace ulmark {
namespace {

// Only `node` varies, so two calls with the same number denote the same element.
Element element(std::uint64_t node) { return Element(platform::ax::ElementRef::node(4242, node, 1)); }

// Flattens the entries to pairs, which compare with == and let a test check elements, depths and
// order at once.
std::vector<std::pair<Element, std::int64_t>> pendingOf(const AXTraversalState& state) {
    std::vector<std::pair<Element, std::int64_t>> result;
    for (const auto& entry : state.pending)
        result.emplace_back(entry.element, entry.depth);
    return result;
}

TEST(AXTraversalState, StartsWithTheStartElementAlone) {
    const AXTraversalState state(element(1), 3);
    EXPECT_EQ(pendingOf(state), (std::vector<std::pair<Element, std::int64_t>>{{element(1), 3}}));
    EXPECT_EQ(state.nextIndex, 0);
    EXPECT_TRUE(state.dispositions.empty());
    EXPECT_TRUE(state.expandedDepths.empty());
}

// Appending takes nothing out, so the start element stays at index 0 in both lists. Depth-first
// reads from the back and meets 10 first; breadth-first reads from index 0 and meets 1, then 10.
TEST(AXTraversalState, ChildrenAreQueuedOneLevelDownInTheOrderTheWalkTakesThem) {
    const std::vector<Element> children = {element(10), element(11), element(12)};
    AXTraversalState depthFirst(element(1), 1);
    depthFirst.appendChildren(children, 1, AXTraversalOrder::depthFirst);
    EXPECT_EQ(pendingOf(depthFirst), (std::vector<std::pair<Element, std::int64_t>>{
                                         {element(1), 1}, {element(12), 2}, {element(11), 2}, {element(10), 2}}));

    AXTraversalState breadthFirst(element(1), 1);
    breadthFirst.appendChildren(children, 1, AXTraversalOrder::breadthFirst);
    EXPECT_EQ(pendingOf(breadthFirst), (std::vector<std::pair<Element, std::int64_t>>{
                                           {element(1), 1}, {element(10), 2}, {element(11), 2}, {element(12), 2}}));
}

TEST(AXTraversalState, ElementsAreKeyedByWhatTheyDenote) {
    AXTraversalState state(element(1), 0);
    // Two references to one element, one of them carrying prefetched data, are one key.
    state.dispositions.emplace(element(7), AXTraversalVisitDisposition::skipChildren);
    const Element prefetched(platform::ax::ElementRef::node(4242, 7, 1), std::map<std::string, AttributeValue>{},
                             std::nullopt, std::nullopt);
    // `emplace` leaves an existing entry alone, so the refused `stop` must not replace the
    // recorded `skipChildren`.
    EXPECT_FALSE(state.dispositions.emplace(prefetched, AXTraversalVisitDisposition::stop).second);
    EXPECT_EQ(state.dispositions.at(prefetched), AXTraversalVisitDisposition::skipChildren);
    EXPECT_FALSE(state.dispositions.contains(element(8)));
}

} // namespace
} // namespace ulmark
