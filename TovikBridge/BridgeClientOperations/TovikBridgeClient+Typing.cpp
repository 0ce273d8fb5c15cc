/*
 * Sends typing to the host, with overloads that pin the target more or less tightly: no target, a
 * process, an exact window, or a pixel to focus first. Plain text has its own request, while lists
 * of actions all pass through typeActionResult, which reads the typed result and applies the
 * receipt rule its caller chose. Only the pixel-focus call sets an exact-target label and requires
 * a receipt; the other action calls accept a reply without one.
 */
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using automation::TypeResult;
using automation::UIAutomationActionResult;

UIAutomationActionResult<> TovikBridgeClient::typeWithOutcome(const std::string& text,
                                                              const std::optional<std::string>& target,
                                                              bool clearExisting, std::int64_t typingDelay,
                                                              const std::optional<std::string>& snapshotId) {
    return TovikBridgeTypedOperation{"Unexpected type response"}.okResult(
        *this, TovikBridgeRequest::type(
                   TovikBridgeTypeRequest{text, target, clearExisting, typingDelay, snapshotId}));
}

UIAutomationActionResult<TypeResult>
TovikBridgeClient::typeActionResult(const TovikBridgeRequest& request, bool requiresTargetIdentity,
                                    TovikBridgeOperationReceiptRequirement operationReceiptRequirement) {
    TovikBridgeTypedOperation operation{"Unexpected type actions response"};
    // Only the pixel-focus call passes true here. For the other callers the label keeps its
    // default, even where their request names an exact window or process.
    if (requiresTargetIdentity)
        operation.exactTargetLabel = "type actions";
    operation.receiptRequirement = operationReceiptRequirement;
    // The lambda picks out the one response kind that counts as success; for any other it gives
    // nullopt and leaves the failure to the typed operation.
    return operation.result<TypeResult>(
        *this, request, [](const TovikBridgeResponse& response) -> std::optional<TypeResult> {
            if (const auto* typed = response.as<TovikBridgeResponse::TypeResult>())
                return typed->value;
            return std::nullopt;
        });
}

UIAutomationActionResult<TypeResult>
TovikBridgeClient::typeActionsWithOutcome(const std::vector<TypeAction>& actions,
                                          const TypingCadence& cadence,
                                          const std::optional<std::string>& snapshotId) {
    return typeActionResult(
        TovikBridgeRequest::typeActions(TovikBridgeTypeActionsRequest{actions, cadence, snapshotId}), false,
        TovikBridgeOperationReceiptRequirement::optional);
}

UIAutomationActionResult<TypeResult> TovikBridgeClient::typeActionsWithOutcome(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId, std::int32_t targetProcessIdentifier) {
    // Read in the client's own process: a process it cannot see gets the unpinned request.
    std::optional<automation::ApplicationProcessIdentity> identity;
    // A PID can be reused after its process ends, so the start identity is what ties the request
    // to one run of the program. With PID 4242 and a readable start, the request carries 4242 and
    // the identity {4242, start}; without a readable start it still carries 4242, but the identity
    // stays empty.
    if (const auto start = automation::SystemIdentityResolver::processStartIdentity(targetProcessIdentifier))
        identity = automation::ApplicationProcessIdentity{targetProcessIdentifier, *start};
    return typeActionResult(TovikBridgeRequest::targetedTypeActions(TovikBridgeTargetedTypeActionsRequest{
                                actions, cadence, snapshotId, targetProcessIdentifier, identity}),
                            false, TovikBridgeOperationReceiptRequirement::optional);
}

UIAutomationActionResult<TypeResult> TovikBridgeClient::typeActionsWithOutcome(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId,
    const automation::ApplicationProcessIdentity& expectedProcessIdentity) {
    // The PID is taken from the identity itself, so the two fields of the request cannot disagree.
    // The start is not looked up again: that would pin whichever process holds the PID now instead
    // of the one the caller saw.
    return typeActionResult(TovikBridgeRequest::targetedTypeActions(TovikBridgeTargetedTypeActionsRequest{
                                actions, cadence, snapshotId, expectedProcessIdentity.processIdentifier,
                                expectedProcessIdentity}),
                            false, TovikBridgeOperationReceiptRequirement::optional);
}

UIAutomationActionResult<TypeResult>
TovikBridgeClient::typeActionsWithOutcome(const std::vector<TypeAction>& actions,
                                          const TypingCadence& cadence,
                                          const std::optional<std::string>& snapshotId,
                                          const automation::WindowMutationIdentity& expectedWindowIdentity,
                                          const platform::Rect& expectedWindowBounds) {
    // Builds the same request as the ExactWindowKeyboardTarget overload, but the last field is
    // empty: the caller names a window and its bounds and says nothing about which element should
    // hold the focus.
    return typeActionResult(
        TovikBridgeRequest::exactWindowTargetedTypeActions(TovikBridgeExactWindowTypeActionsRequest{
            actions, cadence, snapshotId, expectedWindowIdentity, expectedWindowBounds, std::nullopt}),
        false, TovikBridgeOperationReceiptRequirement::optional);
}

UIAutomationActionResult<TypeResult> TovikBridgeClient::typeActionsWithOutcome(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId, const automation::ExactWindowKeyboardTarget& target) {
    // Identity, bounds and focused element come from one target value, so they describe the same
    // window as the caller captured it.
    return typeActionResult(
        TovikBridgeRequest::exactWindowTargetedTypeActions(TovikBridgeExactWindowTypeActionsRequest{
            actions, cadence, snapshotId, target.windowIdentity, target.windowBounds, target.focusedElement}),
        false, TovikBridgeOperationReceiptRequirement::optional);
}

UIAutomationActionResult<TypeResult> TovikBridgeClient::typeActionsByFocusingPixelWithOutcome(
    const automation::ExactWindowPixelFocusTypeRequest& request) {
    // The typing depends on a focus change made by the same request, so the result is accepted
    // only with a receipt.
    return typeActionResult(
        TovikBridgeRequest::exactWindowPixelFocusType(TovikBridgeExactWindowPixelFocusTypeRequest{request}),
        true, TovikBridgeOperationReceiptRequirement::required);
}

} // namespace tovik::bridge
