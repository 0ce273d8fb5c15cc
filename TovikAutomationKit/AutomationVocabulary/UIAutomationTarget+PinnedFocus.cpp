#include <string>

#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundKeyboardFocusRemediation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

TovikError pinnedFocusFailure(const std::string& reason) {
    return TovikError::invalidInput("target", reason);
}

// Focus that sits elsewhere: retrying in the background cannot move it.
TovikError pinnedFocusElsewhere(const FocusedElementReceiptError& error) {
    return pinnedFocusFailure(error.localizedDescription() + " " +
                              std::string(BackgroundKeyboardFocusRemediation::message));
}

} // namespace

UIAutomationTarget
UIAutomationTarget::pinningCurrentFocusedElement(UIAutomationServiceProtocol& using_) const {
    const std::optional<ExactWindow> window = exactWindow();
    if (!window)
        return *this;
    auto* focusReader = dynamic_cast<TargetedFocusedElementServiceProtocol*>(&using_);
    if (!focusReader)
        throw pinnedFocusFailure("The automation host cannot read exact focused-element receipts");
    const std::int32_t owner = window->identity().ownerProcessIdentifier;
    const std::optional<UIFocusInfo> focus = focusReader->getFocusedElement(owner);
    if (!focus)
        throw pinnedFocusElsewhere(FocusedElementReceiptError::noFocusedElement());
    if (focus->processId != owner)
        throw pinnedFocusElsewhere(FocusedElementReceiptError::processMismatch());
    if (!focus->windowID)
        throw pinnedFocusFailure(
            FocusedElementReceiptError::missingWindowIdentifier().localizedDescription());
    if (focus->frame.isEmpty())
        throw pinnedFocusFailure(FocusedElementReceiptError::missingElementFrame().localizedDescription());
    const std::optional<FocusedElementIdentity> receipt = FocusedElementIdentity::make(*focus);
    if (!receipt || receipt->windowID != window->identity().windowID)
        throw pinnedFocusElsewhere(FocusedElementReceiptError::windowMismatch());
    if (!window->bounds().contains(platform::Point{receipt->frame.midX(), receipt->frame.midY()}))
        throw pinnedFocusFailure(FocusedElementReceiptError::elementOutsideWindow().localizedDescription());
    if (const std::optional<FocusedElementIdentity>& pinned = window->focusedElement()) {
        try {
            FocusedElementReceiptResolver::validate(*receipt, *pinned, KeyboardFocusValidationPhase::initial);
        } catch (const FocusedElementReceiptError& stale) {
            throw pinnedFocusFailure(
                "Exact focused-element receipt is stale: " + stale.localizedDescription() + " " +
                std::string(BackgroundKeyboardFocusRemediation::message));
        }
    }
    return UIAutomationTarget::exactWindow(ExactWindow(window->identity(), window->bounds(), receipt));
}

} // namespace tovik::automation
