#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"

namespace tovik::automation::DesktopTargetPlanning::DesktopTargetEvidenceAdapter {

std::vector<Evidence> fragments(const DialogActionResult& dialogResult) {
    std::vector<Evidence> result;
    if (dialogResult.resolvedTarget)
        result.emplace_back(DesktopTargetIdentity(dialogResult.resolvedTarget->target()));
    if (const auto& window = dialogResult.targetWindowIdentity) {
        result.emplace_back(window->ownerProcessIdentifier, window->processIdentity(), window->windowID,
                            window, dialogResult.targetWindowBounds, dialogResult.focusedElement);
    } else if (dialogResult.targetWindowBounds || dialogResult.focusedElement) {
        result.emplace_back(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            dialogResult.targetWindowBounds, dialogResult.focusedElement);
    }
    if (dialogResult.targetReceipt)
        result.push_back(evidence(*dialogResult.targetReceipt));
    return result;
}

} // namespace tovik::automation::DesktopTargetPlanning::DesktopTargetEvidenceAdapter
