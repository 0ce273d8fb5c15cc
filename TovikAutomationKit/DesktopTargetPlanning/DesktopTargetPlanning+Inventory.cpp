#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"

namespace tovik::automation::DesktopTargetPlanning {

bool hasCompleteMutationIdentity(const ServiceWindowInfo& window) {
    if (!window.mutationIdentity)
        return false;
    const WindowMutationIdentity& identity = *window.mutationIdentity;
    return window.windowID >= 1 &&
           window.windowID <= std::int64_t{std::numeric_limits<std::uint32_t>::max()} &&
           identity.windowID == window.windowID && identity.ownerProcessIdentifier >= 1 &&
           identity.ownerProcessStartIdentity != 0 && identity.capturedBounds &&
           *identity.capturedBounds == window.bounds;
}

Inventory<ServiceWindowInfo> windowInventory(const UnifiedToolOutput<ServiceWindowListData>& output) {
    std::vector<std::string> warnings = output.metadata.warnings;
    for (const ServiceWindowInfo& window : output.data.windows) {
        if (!window.mutationIdentity) {
            warnings.push_back(DesktopTargetPlanningError::missingWindowIdentity(window.windowID).message());
        } else if (!hasCompleteMutationIdentity(window)) {
            warnings.push_back(
                DesktopTargetPlanningError::incompleteWindowIdentity(window.windowID).message());
        }
    }
    std::sort(warnings.begin(), warnings.end());
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
    const bool complete =
        output.summary.status == UnifiedToolOutputParts::Status::success && warnings.empty();
    return Inventory<ServiceWindowInfo>{
        output.data.windows, complete ? InventoryCompleteness::complete : InventoryCompleteness::partial,
        std::move(warnings)};
}

} // namespace tovik::automation::DesktopTargetPlanning
