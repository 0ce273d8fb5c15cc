#pragma once

#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tovik::automation::DialogTraversal {

// A pre-order depth-first walk in child order that visits each distinct node once, the first
// time the walk reaches it; children of a node that stopped nothing are still walked. No depth
// or node limit: the visited set alone ends cycles.
template <typename Node, typename Children, typename StopWhen>
std::optional<Node> visitUniqueDepthFirst(const Node& from, Children children, StopWhen stopWhen) {
    std::vector<Node> stack{from};
    std::unordered_set<Node> visited;
    while (!stack.empty()) {
        Node node = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(node).second)
            continue;
        if (stopWhen(node))
            return node;
        std::vector<Node> next = children(node);
        for (auto child = next.rbegin(); child != next.rend(); ++child)
            stack.push_back(std::move(*child));
    }
    return std::nullopt;
}

// Every node of the same walk that `matching` accepts, in visit order.
template <typename Node, typename Matching, typename Children>
std::vector<Node> collectUniqueDepthFirst(const Node& from, Matching matching, Children children) {
    std::vector<Node> result;
    visitUniqueDepthFirst(from, children, [&](const Node& node) {
        if (matching(node))
            result.push_back(node);
        return false;
    });
    return result;
}

// The sheet children, then the attached sheets, then the other children, each item once.
template <typename Item, typename IsSheet>
std::vector<Item> sheetFirstChildren(const std::vector<Item>& children,
                                     const std::vector<Item>& attachedSheets, IsSheet isSheet) {
    std::vector<Item> sheets;
    std::vector<Item> others;
    for (const Item& child : children)
        (isSheet(child) ? sheets : others).push_back(child);
    std::vector<Item> ordered;
    std::unordered_set<Item> seen;
    for (const std::vector<Item>* list : {&std::as_const(sheets), &attachedSheets, &std::as_const(others)}) {
        for (const Item& item : *list) {
            if (seen.insert(item).second)
                ordered.push_back(item);
        }
    }
    return ordered;
}

} // namespace tovik::automation::DialogTraversal
