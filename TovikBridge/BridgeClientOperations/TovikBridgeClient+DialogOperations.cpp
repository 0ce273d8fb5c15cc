#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogExactResultEvidence.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

namespace {

using DialogOutcome = DesktopActionOutcome;
using DialogResponse = TovikBridgeResponse;
using automation::DialogActionResult;

const TovikBridgeTypedOperation dialogResultOperation{"Unexpected dialog result"};

DesktopActionFailure outdatedDialogHost(std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(
        DialogOutcome::Route::bridge, DialogOutcome::RefusalReason::runtimeIncompatible, std::move(message),
        std::move(hint), std::nullopt, std::nullopt);
}

void requireDialogFocusPolicy(const TovikBridgeClient& client) {
    if (!client.dialogInputFocusPolicyEnabled())
        throw outdatedDialogHost(
            "Bridge host cannot preserve the dialog focus policy; no input was sent.",
            "Select a protocol 1.28 host advertising dialog input focus policy support.");
}

// The caller must observe the dialog: the host may have typed, pressed or sent Escape.
DesktopActionFailure uncertainDialogEffect(std::string message,
                                           std::optional<DialogOutcome::Delivery> delivery,
                                           std::optional<DialogOutcome::DispatchUnitCount> unitCount) {
    return DesktopActionFailure::indeterminate(
        DialogOutcome::Route::bridge, delivery, DialogOutcome::IndeterminateEvidence::completionUnknown,
        unitCount, std::move(message), "Observe the dialog before retrying and update the runtime host.",
        std::nullopt);
}

std::optional<DialogOutcome::DispatchUnitCount> projectedUnitCount(const TovikBridgeTransportReply& reply) {
    const auto outcome = TovikBridgeTypedOperation::outcomeOf(reply);
    if (!outcome)
        return std::nullopt;
    return outcome->dispatchState().unitCount();
}

// An `error` reply of an exact dialog method. Returns only when the reply carries a confirmed
// outcome, which no error may: the caller decides what that contradiction means.
void throwExactDialogErrorIfFailed(const TovikBridgeTransportReply& reply,
                                   const TovikBridgeErrorEnvelope& envelope) {
    if (auto failure = envelope.desktopActionFailure())
        throw failure->routed(DialogOutcome::Route::bridge);
    const auto projected = TovikBridgeTypedOperation::outcomeOf(reply);
    if (!projected)
        throw envelope;
    auto failure = DesktopActionFailure::make(*projected, envelope.message(), envelope.actionFailureHint(),
                                              envelope.actionFailureCauseDescription()
                                                  ? envelope.actionFailureCauseDescription()
                                                  : envelope.details());
    if (failure)
        throw failure->routed(DialogOutcome::Route::bridge);
}

// The host's result with its own outcome as the canonical one, unless the reply projected another.
DialogActionResult canonicalDialogResult(DialogActionResult result, const DialogOutcome& canonical,
                                         const TovikBridgeTransportReply& reply, const char* contradiction) {
    const auto projected = TovikBridgeTypedOperation::outcomeOf(reply);
    if (projected && !(*projected == canonical))
        throw uncertainDialogEffect(contradiction, canonical.delivery(),
                                    canonical.dispatchState().unitCount());
    result.outcome = canonical;
    return result;
}

// The dialog result of an exact method's reply. An `error` reply fails by the exact-dialog error
// rule; one carrying a confirmed outcome fails as `confirmedError` says, or, without one, as the
// envelope itself. Any other case is `unexpected`, with `unexpectedUnits` dispatched.
DialogActionResult exactDialogReplyResult(const TovikBridgeTransportReply& reply,
                                          const std::optional<std::string>& confirmedError,
                                          const std::string& unexpected,
                                          std::optional<DialogOutcome::DispatchUnitCount> unexpectedUnits) {
    if (const auto* error = reply.response.as<DialogResponse::Error>()) {
        throwExactDialogErrorIfFailed(reply, error->value);
        if (!confirmedError)
            throw error->value;
        throw uncertainDialogEffect(*confirmedError, std::nullopt, projectedUnitCount(reply));
    }
    const auto* answered = reply.response.as<DialogResponse::DialogResult>();
    if (answered == nullptr)
        throw uncertainDialogEffect(unexpected, std::nullopt, unexpectedUnits);
    return answered->value;
}

} // namespace

automation::DialogInfo TovikBridgeClient::dialogFindActive(const std::optional<std::string>& windowTitle,
                                                           const std::optional<std::string>& appName) {
    return TovikBridgeTypedOperation{"Unexpected dialog response"}.read<DialogResponse::DialogInfo>(
        *this, TovikBridgeRequest::dialogFindActive(TovikBridgeDialogFindRequest{windowTitle, appName}));
}

DialogActionResult TovikBridgeClient::dialogClickButton(const std::string& buttonText,
                                                        const std::optional<std::string>& windowTitle,
                                                        const std::optional<std::string>& appName,
                                                        bool allowGlobalFallback) {
    const TovikBridgeDialogClickButtonRequest click{buttonText, windowTitle, appName};
    return dialogResultOperation.read<DialogResponse::DialogResult>(
        *this, allowGlobalFallback ? TovikBridgeRequest::dialogClickButton(click)
                                   : TovikBridgeRequest::backgroundDialogClickButton(click));
}

DialogActionResult
TovikBridgeClient::dialogEnterText(const std::string& text, const std::optional<std::string>& fieldIdentifier,
                                   bool clearExisting, const std::optional<std::string>& windowTitle,
                                   const std::optional<std::string>& appName,
                                   const std::optional<automation::DialogForegroundFocusPolicy>& focus) {
    // Without a policy there is nothing the host could drop.
    if (focus)
        requireDialogFocusPolicy(*this);
    return dialogResultOperation.read<DialogResponse::DialogResult>(
        *this, TovikBridgeRequest::dialogEnterText(TovikBridgeDialogEnterTextRequest{
                   text, fieldIdentifier, clearExisting, windowTitle, appName, focus}));
}

DialogActionResult
TovikBridgeClient::dialogEnterText(const automation::DialogLegacyInputExecutionRequest& request) {
    requireDialogFocusPolicy(*this);
    return dialogResultOperation.read<DialogResponse::DialogResult>(
        *this, TovikBridgeRequest::dialogEnterText(TovikBridgeDialogEnterTextRequest{
                   request.text(), request.fieldIdentifier(), request.clearExisting(), request.windowTitle(),
                   request.appName(), request.focus()}));
}

DialogActionResult TovikBridgeClient::dialogHandleFile(const std::optional<std::string>& path,
                                                       const std::optional<std::string>& filename,
                                                       const std::optional<std::string>& actionButton,
                                                       std::optional<bool> ensureExpanded,
                                                       const std::optional<std::string>& appName) {
    return dialogResultOperation.read<DialogResponse::DialogResult>(
        *this, TovikBridgeRequest::dialogHandleFile(TovikBridgeDialogHandleFileRequest{
                   path, filename, actionButton, ensureExpanded, appName}));
}

DialogActionResult TovikBridgeClient::dialogDismiss(bool force, const std::optional<std::string>& windowTitle,
                                                    const std::optional<std::string>& appName) {
    return dialogResultOperation.read<DialogResponse::DialogResult>(
        *this,
        TovikBridgeRequest::dialogDismiss(TovikBridgeDialogDismissRequest{force, windowTitle, appName}));
}

automation::DialogElements
TovikBridgeClient::dialogListElements(const std::optional<std::string>& windowTitle,
                                      const std::optional<std::string>& appName) {
    return TovikBridgeTypedOperation{"Unexpected dialog elements response"}
        .read<DialogResponse::DialogElements>(*this, TovikBridgeRequest::dialogListElements(
                                                         TovikBridgeDialogFindRequest{windowTitle, appName}));
}

automation::DialogElements
TovikBridgeClient::targetedDialogListElements(const automation::DialogTargetSelector& target) {
    return TovikBridgeTypedOperation{"Unexpected targeted dialog elements response"}
        .read<DialogResponse::DialogElements>(*this, TovikBridgeRequest::targetedDialogListElements(target));
}

automation::PreparedDialogActionReceipt
TovikBridgeClient::prepareDialogAction(const automation::DialogActionPreparationRequest& request) {
    return TovikBridgeTypedOperation{"Unexpected prepared dialog action response"}
        .read<DialogResponse::PreparedDialogAction>(*this, TovikBridgeRequest::prepareDialogAction(request));
}

DialogActionResult
TovikBridgeClient::exactDialogEnterText(const automation::DialogInputExecutionRequest& request) {
    if (!exactDialogInputExecutionEnabled())
        throw outdatedDialogHost(
            "Bridge host does not advertise atomic exact dialog input; no input was sent.",
            "Select a protocol 1.27 host advertising exact dialog input.");
    const auto reply =
        TovikBridgeTypedOperation{""}.send(*this, TovikBridgeRequest::exactDialogEnterText(request));
    const DialogActionResult result = exactDialogReplyResult(
        reply, "Bridge exact dialog input error carried an invalid confirmed outcome.",
        "Bridge returned an unexpected exact dialog input response.", projectedUnitCount(reply));
    if (!result.success || result.action != DialogActionType::enterText || !result.outcome ||
        !automation::DialogExactResultEvidence::receiptMatches(result, request.target()))
        throw uncertainDialogEffect(
            "Bridge exact dialog input did not return both its canonical outcome and target receipt.",
            std::nullopt, projectedUnitCount(reply));
    return canonicalDialogResult(result, result.outcome->routed(DialogOutcome::Route::bridge), reply,
                                 "Bridge exact dialog input carried contradictory canonical outcomes.");
}

DialogActionResult
TovikBridgeClient::exactDialogForceDismiss(const automation::DialogForcedDismissExecutionRequest& request) {
    if (!exactDialogForceDismissExecutionEnabled())
        throw outdatedDialogHost(
            "Bridge host does not advertise atomic exact forced dismissal; no Escape was sent.",
            "Select a protocol 1.28 host advertising exact forced dialog dismissal.");
    const auto reply =
        TovikBridgeTypedOperation{""}.send(*this, TovikBridgeRequest::exactDialogForceDismiss(request));
    const DialogActionResult result = exactDialogReplyResult(
        reply, std::nullopt, "Bridge returned an unexpected exact forced-dismiss response.",
        projectedUnitCount(reply));
    if (!result.success || result.action != DialogActionType::dismiss || !result.outcome ||
        !automation::DialogExactResultEvidence::isOneForegroundEscape(*result.outcome) ||
        !automation::DialogExactResultEvidence::receiptMatches(result, request.target()))
        throw uncertainDialogEffect(
            "Bridge exact forced dismissal returned invalid outcome or target evidence.", std::nullopt,
            projectedUnitCount(reply));
    return canonicalDialogResult(result, result.outcome->routed(DialogOutcome::Route::bridge), reply,
                                 "Bridge exact forced dismissal carried contradictory canonical outcomes.");
}

DialogActionResult
TovikBridgeClient::performPreparedDialogAction(const automation::PreparedDialogActionReceipt& receipt) {
    const bool click = receipt.kind == automation::DialogPreparedActionKind::clickButton;
    const auto reply =
        TovikBridgeTypedOperation{""}.send(*this, click ? TovikBridgeRequest::exactDialogClickButton(receipt)
                                                        : TovikBridgeRequest::exactDialogDismiss(receipt));
    const DialogActionResult result =
        exactDialogReplyResult(reply, "Bridge dialog error carried an invalid confirmed outcome.",
                               "Bridge returned an unexpected exact dialog action response.",
                               DialogOutcome::DispatchUnitCount::one());
    const DialogOutcome confirmed = result.requiredPreparedOutcome(receipt.kind);
    return canonicalDialogResult(result, confirmed.routed(DialogOutcome::Route::bridge), reply,
                                 "Bridge dialog action carried contradictory canonical outcomes.");
}

} // namespace tovik::bridge
