#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Ulmark/AccessibilitySearchAndPathNavigation/Criterion.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/ElementVisitor.hpp"

namespace ulmark {

// Finds the elements that meet criteria: all of them, or any one, with `matchType` for criteria
// that name none. It remembers every match in visiting order and, when told to, ends the walk
// at the first. Deeper than its own `maxDepth` it leaves subtrees out. Held by `shared_ptr`.
class SearchVisitor final : public ElementVisitor {
public:
    using MatchType = JSONPathHintComponent::MatchType;

    SearchVisitor(std::vector<Criterion> criteria, MatchType matchType, bool matchAllCriteria, bool stopAtFirstMatch,
                  std::int64_t maxDepth);

    TreeVisitorResult visit(const Element& element, std::int64_t depth) override;
    // Forgets the matches and the deepest depth; criteria and settings stay.
    void reset();

    // The latest match (the only one when stopping at the first).
    const std::optional<Element>& foundElement() const { return foundElement_; }
    const std::vector<Element>& allFoundElements() const { return allFoundElements_; }
    // The greatest depth visited since creation or the last reset.
    std::int64_t deepestDepthReached() const { return currentMaxDepthReachedByVisitor_; }

private:
    std::optional<Element> foundElement_;
    std::vector<Element> allFoundElements_;
    std::vector<Criterion> criteria_;
    bool stopAtFirstMatchInternal_;
    std::int64_t maxDepth_;
    std::int64_t currentMaxDepthReachedByVisitor_ = 0;
    MatchType matchType_;
    bool matchAllCriteriaBool_;
};

} // namespace ulmark
