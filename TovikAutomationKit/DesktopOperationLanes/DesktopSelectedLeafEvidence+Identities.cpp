#include "TovikAutomationKit/DesktopOperationLanes/DesktopSelectedLeafEvidence+Identities.hpp"

#include <utility>

namespace tovik::automation {

DesktopSelectedLeafEvidence makeSelectedLeafEvidence(
    DesktopSelectedLeafEvidence::Kind kind, std::string normalizedSelector,
    DesktopSelectedLeafEvidence::MatchKind matchKind, const ApplicationProcessIdentity& selectedProcessIdentity,
    const std::optional<WindowMutationIdentity>& selectedWindowIdentity, std::int64_t selectedIndex,
    std::string selectedTitle, std::optional<std::string> selectedIdentifier, std::string selectedRole,
    std::optional<std::string> selectedSubrole, platform::Rect selectedFrame, std::string candidateSetSHA256,
    std::int64_t candidateCount, std::int64_t winningCandidateCount, bool hasWinningTie) {
    DesktopActionTargetReceipt receipt{selectedProcessIdentity.processIdentifier,
                                       selectedProcessIdentity.processStartIdentity, std::nullopt};
    if (selectedWindowIdentity) receipt.windowID = selectedWindowIdentity->windowID;
    return DesktopSelectedLeafEvidence(kind, std::move(normalizedSelector), matchKind, receipt, selectedIndex,
                                       std::move(selectedTitle), std::move(selectedIdentifier),
                                       std::move(selectedRole), std::move(selectedSubrole), selectedFrame,
                                       std::move(candidateSetSHA256), candidateCount, winningCandidateCount,
                                       hasWinningTie);
}

ApplicationProcessIdentity selectedProcessIdentity(const DesktopSelectedLeafEvidence& evidence) {
    const DesktopActionTargetReceipt& receipt = evidence.selectedTargetReceipt();
    return ApplicationProcessIdentity{receipt.processIdentifier, receipt.processStartIdentity};
}

bool selects(const DesktopSelectedLeafEvidence& evidence, const std::optional<WindowMutationIdentity>& window) {
    const DesktopActionTargetReceipt& receipt = evidence.selectedTargetReceipt();
    if (!receipt.windowID || !window) return !receipt.windowID && !window;
    return *receipt.windowID == window->windowID && receipt.processIdentifier == window->ownerProcessIdentifier &&
           receipt.processStartIdentity == window->ownerProcessStartIdentity;
}

} // namespace tovik::automation
