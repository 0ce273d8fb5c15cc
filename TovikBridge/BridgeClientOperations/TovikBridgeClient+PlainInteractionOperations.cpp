#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

// The plain forms of the interaction methods, for callers that do not want the host's verdict:
// each is its outcome-carrying twin with the verdict dropped, so request, checks and texts stay
// the twin's.

namespace tovik::bridge {

using automation::UIAutomationActionResult;

void TovikBridgeClient::click(const automation::ClickTarget& target, ClickType clickType,
                              const std::optional<std::string>& snapshotId) {
    (void)clickWithOutcome(target, clickType, snapshotId);
}

void TovikBridgeClient::click(const automation::ClickTarget& target, ClickType clickType,
                              const std::optional<std::string>& snapshotId,
                              std::int32_t targetProcessIdentifier) {
    (void)clickWithOutcome(target, clickType, snapshotId, targetProcessIdentifier);
}

void TovikBridgeClient::click(const automation::ClickTarget& target, ClickType clickType,
                              const std::optional<std::string>& snapshotId,
                              const automation::ApplicationProcessIdentity& expectedProcessIdentity) {
    (void)clickWithOutcome(target, clickType, snapshotId, expectedProcessIdentity);
}

void TovikBridgeClient::click(const automation::ClickTarget& target, ClickType clickType,
                              const std::optional<std::string>& snapshotId,
                              const automation::ApplicationProcessIdentity& expectedProcessIdentity,
                              bool allowsAccessibilityValueDelivery) {
    (void)clickWithOutcome(target, clickType, snapshotId, expectedProcessIdentity,
                           allowsAccessibilityValueDelivery);
}

void TovikBridgeClient::click(const automation::ClickTarget& target, ClickType clickType,
                              const std::optional<std::string>& snapshotId,
                              const automation::WindowMutationIdentity& expectedWindowIdentity,
                              const platform::Rect& expectedWindowBounds) {
    (void)clickWithOutcome(target, clickType, snapshotId, expectedWindowIdentity, expectedWindowBounds);
}

void TovikBridgeClient::click(const automation::ClickTarget& target, ClickType clickType,
                              const std::optional<std::string>& snapshotId,
                              const automation::ExactWindowClickEvidence& windowEvidence,
                              bool allowsAccessibilityValueDelivery) {
    (void)clickWithOutcome(target, clickType, snapshotId, windowEvidence, allowsAccessibilityValueDelivery);
}

void TovikBridgeClient::type(const std::string& text, const std::optional<std::string>& target,
                             bool clearExisting, std::int64_t typingDelay,
                             const std::optional<std::string>& snapshotId) {
    (void)typeWithOutcome(text, target, clearExisting, typingDelay, snapshotId);
}

automation::TypeResult TovikBridgeClient::typeActions(const std::vector<TypeAction>& actions,
                                                      const TypingCadence& cadence,
                                                      const std::optional<std::string>& snapshotId) {
    return typeActionsWithOutcome(actions, cadence, snapshotId).payload;
}

automation::TypeResult TovikBridgeClient::typeActions(const std::vector<TypeAction>& actions,
                                                      const TypingCadence& cadence,
                                                      const std::optional<std::string>& snapshotId,
                                                      std::int32_t targetProcessIdentifier) {
    return typeActionsWithOutcome(actions, cadence, snapshotId, targetProcessIdentifier).payload;
}

automation::TypeResult
TovikBridgeClient::typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                               const std::optional<std::string>& snapshotId,
                               const automation::ApplicationProcessIdentity& expectedProcessIdentity) {
    return typeActionsWithOutcome(actions, cadence, snapshotId, expectedProcessIdentity).payload;
}

automation::TypeResult
TovikBridgeClient::typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                               const std::optional<std::string>& snapshotId,
                               const automation::WindowMutationIdentity& expectedWindowIdentity,
                               const platform::Rect& expectedWindowBounds) {
    return typeActionsWithOutcome(actions, cadence, snapshotId, expectedWindowIdentity, expectedWindowBounds)
        .payload;
}

automation::TypeResult TovikBridgeClient::typeActions(const std::vector<TypeAction>& actions,
                                                      const TypingCadence& cadence,
                                                      const std::optional<std::string>& snapshotId,
                                                      const automation::ExactWindowKeyboardTarget& target) {
    return typeActionsWithOutcome(actions, cadence, snapshotId, target).payload;
}

automation::ElementActionResult TovikBridgeClient::setValue(const std::string& target,
                                                            const automation::UIElementValue& value,
                                                            const std::optional<std::string>& snapshotId) {
    return setValueWithOutcome(target, value, snapshotId).payload;
}

automation::ElementActionResult
TovikBridgeClient::performAction(const std::string& target, const std::string& actionName,
                                 const std::optional<std::string>& snapshotId) {
    return performActionWithOutcome(target, actionName, snapshotId).payload;
}

void TovikBridgeClient::scroll(const automation::ScrollRequest& request) {
    (void)scrollWithOutcome(request);
}

void TovikBridgeClient::hotkey(const std::string& keys, std::int64_t holdDuration) {
    (void)hotkeyWithOutcome(keys, holdDuration);
}

void TovikBridgeClient::hotkey(const std::string& keys, std::int64_t holdDuration,
                               std::int32_t targetProcessIdentifier) {
    (void)hotkeyWithOutcome(keys, holdDuration, targetProcessIdentifier);
}

void TovikBridgeClient::hotkey(const std::string& keys, std::int64_t holdDuration,
                               const automation::ApplicationProcessIdentity& expectedProcessIdentity) {
    (void)hotkeyWithOutcome(keys, holdDuration, expectedProcessIdentity);
}

void TovikBridgeClient::hotkey(const std::string& keys, std::int64_t holdDuration,
                               const automation::WindowMutationIdentity& expectedWindowIdentity,
                               const platform::Rect& expectedWindowBounds) {
    (void)hotkeyWithOutcome(keys, holdDuration, expectedWindowIdentity, expectedWindowBounds);
}

void TovikBridgeClient::hotkey(const std::string& keys, std::int64_t holdDuration,
                               const automation::ExactWindowKeyboardTarget& target) {
    (void)hotkeyWithOutcome(keys, holdDuration, target);
}

void TovikBridgeClient::swipe(const platform::Point& from, const platform::Point& to, std::int64_t duration,
                              std::int64_t steps, const automation::MouseMovementProfile& profile) {
    sendExpectOK(TovikBridgeRequest::swipe(TovikBridgeSwipeRequest{from, to, duration, steps, profile}),
                 std::nullopt);
}

UIAutomationActionResult<> TovikBridgeClient::dragWithOutcome(const TovikBridgeDragRequest& request) {
    return TovikBridgeTypedOperation{"Unexpected drag response"}.okResult(*this,
                                                                          TovikBridgeRequest::drag(request));
}

void TovikBridgeClient::drag(const TovikBridgeDragRequest& request) {
    (void)dragWithOutcome(request);
}

UIAutomationActionResult<>
TovikBridgeClient::moveMouseWithOutcome(const platform::Point& to, std::int64_t duration, std::int64_t steps,
                                        const automation::MouseMovementProfile& profile) {
    return TovikBridgeTypedOperation{"Unexpected cursor move response"}.okResult(
        *this, TovikBridgeRequest::moveMouse(TovikBridgeMoveMouseRequest{to, duration, steps, profile}));
}

void TovikBridgeClient::moveMouse(const platform::Point& to, std::int64_t duration, std::int64_t steps,
                                  const automation::MouseMovementProfile& profile) {
    (void)moveMouseWithOutcome(to, duration, steps, profile);
}

std::optional<automation::UIFocusInfo>
TovikBridgeClient::getFocusedElement(std::int32_t targetProcessIdentifier) {
    // Read in the client's own process: a process that is gone or unreadable is asked for by its
    // process id alone.
    std::optional<automation::ApplicationProcessIdentity> expected;
    if (const auto start = automation::SystemIdentityResolver::processStartIdentity(targetProcessIdentifier))
        expected = automation::ApplicationProcessIdentity{targetProcessIdentifier, *start};
    return TovikBridgeTypedOperation{"Unexpected getFocusedElement response"}
        .read<TovikBridgeResponse::FocusedElement>(
            *this, TovikBridgeRequest::getFocusedElement(
                       TovikBridgeFocusedElementRequest{targetProcessIdentifier, expected}));
}

automation::WaitForElementResult
TovikBridgeClient::waitForElement(const automation::ClickTarget& target, double timeout,
                                  const std::optional<std::string>& snapshotId) {
    // Sent under the client's own request time-out, whatever the host is asked to wait.
    return TovikBridgeTypedOperation{"Unexpected waitForElement response"}
        .read<TovikBridgeResponse::WaitResult>(
            *this, TovikBridgeRequest::waitForElement(TovikBridgeWaitRequest{target, timeout, snapshotId}));
}

} // namespace tovik::bridge
