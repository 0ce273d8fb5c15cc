#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"

namespace tovik::automation {

AXTraversalBudget AXTraversalBudget::normalizedForTraversal(const std::optional<AXTraversalBudget>& budget) {
    if (!budget)
        return fromProcessEnvironment();
    return resolved(budget->maxDepth, budget->maxElementCount, budget->maxChildrenPerNode, {});
}

} // namespace tovik::automation
