#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using automation::UIAutomationActionResult;

UIAutomationActionResult<> TovikBridgeClient::voidActionResult(const TovikBridgeRequest& request,
                                                              const std::string& expectedResponse) {
    return TovikBridgeTypedOperation{"Unexpected " + expectedResponse + " response"}.okResult(*this, request);
}

UIAutomationActionResult<> TovikBridgeClient::hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration) {
    return voidActionResult(TovikBridgeRequest::hotkey(TovikBridgeHotkeyRequest{keys, holdDuration}), "hotkey");
}

UIAutomationActionResult<> TovikBridgeClient::hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                               std::int32_t targetProcessIdentifier) {
    // Read in the client's own process: a process that is gone gets the unpinned request.
    if (const auto start = automation::SystemIdentityResolver::processStartIdentity(targetProcessIdentifier))
        return hotkeyWithOutcome(keys, holdDuration, automation::ApplicationProcessIdentity{targetProcessIdentifier, *start});
    return voidActionResult(TovikBridgeRequest::targetedHotkey(
                                TovikBridgeTargetedHotkeyRequest{keys, holdDuration, targetProcessIdentifier, std::nullopt}),
                            "targeted hotkey");
}

UIAutomationActionResult<> TovikBridgeClient::hotkeyWithOutcome(
    const std::string& keys, std::int64_t holdDuration, const automation::ApplicationProcessIdentity& expectedProcessIdentity) {
    return voidActionResult(TovikBridgeRequest::targetedHotkey(TovikBridgeTargetedHotkeyRequest{
                                keys, holdDuration, expectedProcessIdentity.processIdentifier, expectedProcessIdentity}),
                            "generation-pinned hotkey");
}

UIAutomationActionResult<> TovikBridgeClient::hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                               const automation::WindowMutationIdentity& expectedWindowIdentity,
                                                               const platform::Rect& expectedWindowBounds) {
    return voidActionResult(TovikBridgeRequest::exactWindowTargetedHotkey(TovikBridgeExactWindowHotkeyRequest{
                                keys, holdDuration, expectedWindowIdentity, expectedWindowBounds, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt}),
                            "exact-window hotkey");
}

UIAutomationActionResult<> TovikBridgeClient::hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                               const automation::ExactWindowKeyboardTarget& target) {
    return voidActionResult(TovikBridgeRequest::exactWindowTargetedHotkey(TovikBridgeExactWindowHotkeyRequest{
                                keys, holdDuration, target.windowIdentity, target.windowBounds, target.focusedElement,
                                std::nullopt, std::nullopt, std::nullopt}),
                            "focused exact-window hotkey");
}

UIAutomationActionResult<> TovikBridgeClient::hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                               const automation::ExactWindowKeyboardTarget& target,
                                                               const std::string& snapshotId) {
    return voidActionResult(TovikBridgeRequest::exactWindowTargetedHotkey(TovikBridgeExactWindowHotkeyRequest{
                                keys, holdDuration, target.windowIdentity, target.windowBounds, target.focusedElement,
                                std::nullopt, std::nullopt, snapshotId}),
                            "snapshot-named exact-window hotkey");
}

UIAutomationActionResult<> TovikBridgeClient::hotkeyWithOutcome(
    const std::string& keys, std::int64_t holdDuration, const automation::UIAutomationTarget::ExactWindow& target,
    const automation::GeneralPasteboardWriteClaim& clipboardClaim,
    const std::optional<automation::BackgroundWindowKeyboardPreparationMode>& preparation) {
    // A paste through a temporary clipboard write is only honest where the host can prove the
    // window it landed in.
    const std::string label = "clipboard-guarded exact-window paste";
    return TovikBridgeTypedOperation{"Unexpected " + label + " response", label,
                                     TovikBridgeOperationReceiptRequirement::required}
        .okResult(*this, TovikBridgeRequest::exactWindowTargetedHotkey(TovikBridgeExactWindowHotkeyRequest{
                             keys, holdDuration, target.identity(), target.bounds(), target.focusedElement(),
                             clipboardClaim, preparation, std::nullopt}));
}

} // namespace tovik::bridge
