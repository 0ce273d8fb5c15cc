#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeExactDialogReply.hpp"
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
    return TovikBridgeExactDialogReply::enteredText(
        TovikBridgeTypedOperation{""}.send(*this, TovikBridgeRequest::exactDialogEnterText(request)), request);
}

DialogActionResult
TovikBridgeClient::exactDialogForceDismiss(const automation::DialogForcedDismissExecutionRequest& request) {
    if (!exactDialogForceDismissExecutionEnabled())
        throw outdatedDialogHost(
            "Bridge host does not advertise atomic exact forced dismissal; no Escape was sent.",
            "Select a protocol 1.28 host advertising exact forced dialog dismissal.");
    return TovikBridgeExactDialogReply::forcedDismissal(
        TovikBridgeTypedOperation{""}.send(*this, TovikBridgeRequest::exactDialogForceDismiss(request)), request);
}

DialogActionResult
TovikBridgeClient::performPreparedDialogAction(const automation::PreparedDialogActionReceipt& receipt) {
    const bool click = receipt.kind == automation::DialogPreparedActionKind::clickButton;
    const auto reply =
        TovikBridgeTypedOperation{""}.send(*this, click ? TovikBridgeRequest::exactDialogClickButton(receipt)
                                                        : TovikBridgeRequest::exactDialogDismiss(receipt));
    return TovikBridgeExactDialogReply::preparedAction(reply, receipt);
}

} // namespace tovik::bridge
