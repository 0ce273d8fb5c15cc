#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowClickEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceRefusals.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"

namespace tovik::automation {

// The forms of the input operations that answer a canonical outcome and target receipt.
class UIAutomationActionOutcomeProviding : public virtual UIAutomationServiceProtocol {
public:
    virtual bool supportsRequestPinnedExactWindowScrollReceipt() const { return false; }
    virtual bool supportsBackgroundCoordinateScroll() const { return false; }

    virtual UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                        const std::optional<std::string>& snapshotId) = 0;
    virtual UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                        const std::optional<std::string>& snapshotId,
                                                        std::int32_t targetProcessIdentifier) = 0;
    virtual UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                        const std::optional<std::string>& snapshotId,
                                                        const ApplicationProcessIdentity& expectedProcessIdentity) = 0;
    virtual UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                        const std::optional<std::string>& snapshotId,
                                                        const ApplicationProcessIdentity& expectedProcessIdentity,
                                                        bool allowsAccessibilityValueDelivery) {
        if (!allowsAccessibilityValueDelivery)
            UIAutomationServiceRefusals::accessibilityValueOptOut();
        return clickWithOutcome(target, clickType, snapshotId, expectedProcessIdentity);
    }
    virtual UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                        const std::optional<std::string>& snapshotId,
                                                        const WindowMutationIdentity& expectedWindowIdentity,
                                                        platform::Rect expectedWindowBounds) = 0;
    virtual UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                        const std::optional<std::string>& snapshotId,
                                                        const ExactWindowClickEvidence& windowEvidence,
                                                        bool allowsAccessibilityValueDelivery) {
        if (!allowsAccessibilityValueDelivery)
            UIAutomationServiceRefusals::accessibilityValueOptOut();
        return clickWithOutcome(target, clickType, snapshotId, windowEvidence.identity, windowEvidence.bounds);
    }
    virtual UIAutomationActionResult<> typeWithOutcome(const std::string& text, const std::optional<std::string>& target,
                                                       bool clearExisting, std::int64_t typingDelay,
                                                       const std::optional<std::string>& snapshotId) = 0;
    virtual UIAutomationActionResult<TypeResult> typeActionsWithOutcome(const std::vector<TypeAction>& actions,
                                                                        const TypingCadence& cadence,
                                                                        const std::optional<std::string>& snapshotId) = 0;
    virtual UIAutomationActionResult<TypeResult> typeActionsWithOutcome(const std::vector<TypeAction>& actions,
                                                                        const TypingCadence& cadence,
                                                                        const std::optional<std::string>& snapshotId,
                                                                        std::int32_t targetProcessIdentifier) = 0;
    virtual UIAutomationActionResult<TypeResult> typeActionsWithOutcome(
        const std::vector<TypeAction>& actions, const TypingCadence& cadence,
        const std::optional<std::string>& snapshotId, const ApplicationProcessIdentity& expectedProcessIdentity) = 0;
    virtual UIAutomationActionResult<TypeResult> typeActionsWithOutcome(
        const std::vector<TypeAction>& actions, const TypingCadence& cadence,
        const std::optional<std::string>& snapshotId, const WindowMutationIdentity& expectedWindowIdentity,
        platform::Rect expectedWindowBounds) = 0;
    virtual UIAutomationActionResult<TypeResult> typeActionsWithOutcome(const std::vector<TypeAction>& actions,
                                                                        const TypingCadence& cadence,
                                                                        const std::optional<std::string>& snapshotId,
                                                                        const ExactWindowKeyboardTarget& target) = 0;
    virtual UIAutomationActionResult<> scrollWithOutcome(const ScrollRequest& request) = 0;
    virtual UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration) = 0;
    virtual UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                         std::int32_t targetProcessIdentifier) = 0;
    virtual UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                         const ApplicationProcessIdentity& expectedProcessIdentity) = 0;
    virtual UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                         const WindowMutationIdentity& expectedWindowIdentity,
                                                         platform::Rect expectedWindowBounds) = 0;
    virtual UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                         const ExactWindowKeyboardTarget& target) = 0;
    // `target` is an element id.
    virtual UIAutomationActionResult<ElementActionResult> setValueWithOutcome(
        const std::string& target, const UIElementValue& value, const std::optional<std::string>& snapshotId) = 0;
    // `actionName` is an accessibility action name such as "AXPress".
    virtual UIAutomationActionResult<ElementActionResult> performActionWithOutcome(
        const std::string& target, const std::string& actionName, const std::optional<std::string>& snapshotId) = 0;
};

} // namespace tovik::automation
