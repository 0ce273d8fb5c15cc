#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilitySearchAndPathNavigation/Criterion.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/ElementVisitor.hpp"

namespace ulmark {

// Gathers every element it visits that meets all criteria (exact unless a criterion says
// otherwise), or every element without criteria. Unless told to include them, hidden elements
// ("AXHidden" true) are left out together with their subtrees. Held by `shared_ptr`.
class CollectAllVisitor final : public ElementVisitor {
public:
    CollectAllVisitor(std::optional<std::vector<Criterion>> criteria, bool includeIgnored);

    TreeVisitorResult visit(const Element& element, std::int64_t depth) override;

    // In visiting order.
    const std::vector<Element>& collectedElements() const { return collectedElements_; }

    // "AXRole:AXButton(exact), AXTitle:OK(contains)", or "all" without criteria.
    static std::string describeCollectCriteria(const std::optional<std::vector<Criterion>>& criteria);

private:
    std::vector<Element> collectedElements_;
    std::optional<std::vector<Criterion>> criteria_;
    bool includeIgnored_;
};

} // namespace ulmark
