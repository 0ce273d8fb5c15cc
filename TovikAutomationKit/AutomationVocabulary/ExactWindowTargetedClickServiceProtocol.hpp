/*
 * Adds click overloads bound to one window. The evidence overload unpacks identity and bounds and
 * calls the identity overload, whose default body only refuses, so an implementation that
 * overrides the identity overload serves both forms.
 */
#pragma once

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowClickEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"

namespace tovik::automation {

// Clicks that must land in one exact window.
class ExactWindowTargetedClickServiceProtocol : public virtual TargetedClickServiceProtocol {
public:
    using TargetedClickServiceProtocol::click;

    virtual bool supportsExactWindowTargetedClicks() const { return true; }
    virtual void click(const ClickTarget&, ClickType, const std::optional<std::string>&, const WindowMutationIdentity&,
                       platform::Rect) {
        UIAutomationServiceRefusals::serviceUnavailable("Exact-window clicks require process-generation identity support");
    }
    virtual void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
                       const ExactWindowClickEvidence& windowEvidence, bool allowsAccessibilityValueDelivery) {
        // The identity overload has no parameter for this choice, so an opt-out is refused here;
        // passing the click on would drop the caller's condition without notice.
        if (!allowsAccessibilityValueDelivery)
            UIAutomationServiceRefusals::accessibilityValueOptOut();
        click(target, clickType, snapshotId, windowEvidence.identity, windowEvidence.bounds);
    }
};

} // namespace tovik::automation
