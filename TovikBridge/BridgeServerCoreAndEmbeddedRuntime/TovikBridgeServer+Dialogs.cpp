/*
 * Turns a dialog request into a call on the dialog service, and the service's result into a
 * response that says how well its target is proven. The branch is picked by payload. Loose
 * mutations are refused for attested requests before the service is called, and otherwise answer
 * with an external target. Prepared actions must match their operation's kind and are pinned by
 * the request, while exact input and forced dismissal are accepted once their result shows the
 * right outcome and receipt. Reads and preparation return no mutation record.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogRequests.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include "TovikAutomationKit/DialogPreparedActions/DialogExactResultEvidence.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {

namespace {

using DialogOutcome = DesktopActionOutcome;
using DialogDelivery = DesktopActionOutcome::Delivery;
using DialogTargetDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using DialogRequest = TovikBridgeRequest;

// Decided per request, at the moment the form matters.
bool dialogRequestIsAttested() {
    // The flag belongs to the context around the current request, so this must run inside that
    // context and not from work carried on elsewhere.
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
}

// A loosely named dialog mutation cannot name its exact target before it acts, so a request that
// must be signed with one is turned away before the dialog is touched.
void requireLegacyDialogMutationCompatibility(TovikBridgeOperation operation,
                                              const std::string& replacement) {
    if (!dialogRequestIsAttested())
        return;
    throw DesktopActionFailure::preDispatchRefusal(
        DialogOutcome::Route::local, DialogOutcome::RefusalReason::operationUnsupported,
        "Operation " + std::string(platform::rawValue(operation)) +
            " cannot attest an exact dialog target before dispatch.",
        "Use " + replacement + ". Protocol 1.28 compatibility remains available without receipt carriage.",
        std::nullopt, std::nullopt);
}

// A legacy mutation's answer: its outcome, when it reports one, names no proven target.
TovikBridgeHandledResponse dialogMutationResponse(const automation::DialogActionResult& result) {
    std::optional<TovikBridgeHandledResponse::Mutation> mutation;
    if (result.outcome)
        mutation = TovikBridgeHandledResponse::Mutation{*result.outcome, DialogTargetDisposition::external()};
    return TovikBridgeHandledResponse{TovikBridgeResponse::dialogResult(result), std::move(mutation),
                                      std::nullopt, std::nullopt};
}

// A failed result whose outcome says nothing left the host is that refusal, not an unknown effect.
void throwExactDialogRefusalIfReported(const automation::DialogActionResult& result,
                                       const std::string& operation) {
    if (result.success || !result.outcome)
        return;
    const DialogOutcome& outcome = *result.outcome;
    // Both conditions are needed. A refused state whose dispatch state is not None may have had an
    // effect, so it falls through and the caller reports it as indeterminate.
    if (outcome.state() != DialogOutcome::State::refused ||
        !outcome.dispatchState().is<DialogOutcome::DispatchState::None>())
        return;
    // If no failure can be built from the outcome, the function returns and the caller ends in its
    // indeterminate error instead.
    if (auto failure = DesktopActionFailure::make(outcome, operation + " was refused before dispatch.",
                                                  "Follow the refusal metadata before retrying."))
        throw std::move(*failure);
}

// The action may have happened, but its result proves neither what nor where.
DesktopActionFailure unprovenExactDialogResult(const automation::DialogActionResult& result,
                                               const std::string& message) {
    // Keeps what the result did report. A rejected value write of 3 units becomes an indeterminate
    // failure with that delivery and count 3; a result with no outcome leaves both empty.
    std::optional<DialogDelivery> delivery;
    std::optional<DialogOutcome::DispatchUnitCount> unitCount;
    if (result.outcome) {
        delivery = result.outcome->delivery();
        unitCount = result.outcome->dispatchState().unitCount();
    }
    return DesktopActionFailure::indeterminate(
        DialogOutcome::Route::local, delivery, DialogOutcome::IndeterminateEvidence::completionUnknown,
        unitCount, message, "Observe the dialog before retrying and update the execution host.",
        std::nullopt);
}

// Precondition: the result has an outcome, which both callers test before coming here. The target
// counts as resolved by the response because the service's receipt, and not the request,
// identified it.
TovikBridgeHandledResponse resolvedDialogResponse(const automation::DialogActionResult& result) {
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::dialogResult(result),
        TovikBridgeHandledResponse::Mutation{*result.outcome, DialogTargetDisposition::responseResolved()},
        std::nullopt, std::nullopt};
}

TovikBridgeHandledResponse
handleExactDialogEnterText(automation::DialogServiceProtocol& dialogs,
                           const automation::DialogInputExecutionRequest& request) {
    const bool attested = dialogRequestIsAttested();
    std::optional<automation::DialogActionResult> result;
    if (attested) {
        // Asked before the provider is given the text, so this refusal can state that nothing was
        // dispatched.
        if (!dialogs.supportsBackgroundExactDialogInput())
            throw DesktopActionFailure::preDispatchRefusal(
                DialogOutcome::Route::local, DialogOutcome::RefusalReason::runtimeIncompatible,
                "The selected dialog provider cannot guarantee background AXValue input.",
                "Update the runtime host or use protocol 1.28 foreground compatibility explicitly.",
                std::nullopt, std::nullopt);
        result = dialogs.enterText(request);
    } else {
        result = dialogs.enterTextForegroundCompatible(request);
    }
    // Has to precede the acceptance test, which would fail for a refused result and report it as
    // indeterminate, losing the fact that nothing was sent.
    throwExactDialogRefusalIfReported(*result, "Exact dialog input");
    // A signed input must be the background value write it was admitted as; a confirmed change
    // would claim more than a value write can prove.
    const auto acceptedOutcome = [&] {
        if (!attested)
            return true;
        // A dispatched value write of 2 units passes and so does a confirmed lack of change, while
        // typed keys fail on the delivery. The outcome is dereferenced here, so the lambda must be
        // called after the outcome has been tested.
        return result->outcome->isAccepted(DialogOutcome::SuccessPolicy::confirmedNoChangeOrDispatched(
            DialogDelivery{DialogDelivery::Mechanism::accessibilityValue, DialogDelivery::Mode::background},
            DialogOutcome::SuccessPolicy::DispatchedUnitCountRequirement::required()));
    };
    // The order of the conditions matters: the outcome is tested before acceptedOutcome reads it.
    // The receipt check then compares the reported target with the selector, so for process 501 a
    // receipt from process 502 is rejected.
    if (result->success && result->action == DialogActionType::enterText && result->outcome &&
        acceptedOutcome() && automation::DialogExactResultEvidence::receiptMatches(*result, request.target()))
        return resolvedDialogResponse(*result);
    throw unprovenExactDialogResult(
        *result, "Exact dialog input did not return both its canonical outcome and target receipt.");
}

// Calls the service the same way for attested and unattested requests and asks the same proof of
// both, because the action is a foreground key event either way.
TovikBridgeHandledResponse
handleExactDialogForceDismiss(automation::DialogServiceProtocol& dialogs,
                              const automation::DialogForcedDismissExecutionRequest& request) {
    const automation::DialogActionResult result = dialogs.forceDismissDialog(request);
    throwExactDialogRefusalIfReported(result, "Exact forced dialog dismissal");
    // One Escape event passes; two units, or events targeted at a process, do not. The receipt
    // must also match the selected target.
    if (result.success && result.action == DialogActionType::dismiss && result.outcome &&
        automation::DialogExactResultEvidence::isOneForegroundEscape(*result.outcome) &&
        automation::DialogExactResultEvidence::receiptMatches(result, request.target()))
        return resolvedDialogResponse(result);
    throw unprovenExactDialogResult(
        result, "Exact forced dialog dismissal returned invalid outcome or target evidence.");
}

// A prepared press, performed once: the receipt pinned the target before dispatch.
TovikBridgeHandledResponse performPreparedDialog(automation::DialogServiceProtocol& dialogs,
                                                 const automation::PreparedDialogActionReceipt& receipt,
                                                 automation::DialogPreparedActionKind kind,
                                                 const char* kindRefusal) {
    // Checked before the service is asked, so a receipt sent under the wrong operation is not
    // consumed and still serves the right one.
    if (receipt.kind != kind)
        throw hostRefusalBeforeDispatch(TovikBridgeErrorCode::invalidRequest, kindRefusal);
    const automation::DialogActionResult result = dialogs.performPreparedDialogAction(receipt);
    // Throws when the service returned no outcome, so a press without that evidence does not
    // become a response.
    const DialogOutcome outcome = result.requiredPreparedOutcome(kind);
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::dialogResult(result),
        TovikBridgeHandledResponse::Mutation{outcome, DialogTargetDisposition::requestPinned()}, std::nullopt,
        std::nullopt};
}

// A read's answer carries no mutation record.
TovikBridgeHandledResponse dialogReadResponse(TovikBridgeResponse response) {
    return TovikBridgeHandledResponse{std::move(response), std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

// A branch that matches the payload either returns or throws, so the throw at the end is reached
// by operations that are not dialog ones.
TovikBridgeHandledResponse handleDialogRequest(const TovikBridgeServer& server,
                                               const TovikBridgeRequest& request) {
    // Holding the shared pointer in a local keeps the service alive for the whole call, as the
    // code below works through a plain reference.
    const std::shared_ptr<automation::DialogServiceProtocol> service = server.services()->dialogs();
    if (service == nullptr)
        throw TovikBridgeServer::operationHandlerUnavailable(request.operation());
    automation::DialogServiceProtocol& dialogs = *service;
    const TovikBridgeOperation op = request.operation();

    if (const auto* find = request.payload<DialogRequest::DialogFindActive>())
        return dialogReadResponse(
            TovikBridgeResponse::dialogInfo(dialogs.findActiveDialog(find->windowTitle, find->appName)));
    if (const auto* click = request.payload<DialogRequest::DialogClickButton>()) {
        requireLegacyDialogMutationCompatibility(op,
                                                 "prepareDialogAction followed by exactDialogClickButton");
        // The final true allows a fallback to global input; the background variant below passes
        // false and is otherwise the same call.
        return dialogMutationResponse(
            dialogs.clickButton(click->buttonText, click->windowTitle, click->appName, true));
    }
    if (const auto* click = request.payload<DialogRequest::BackgroundDialogClickButton>()) {
        requireLegacyDialogMutationCompatibility(op,
                                                 "prepareDialogAction followed by exactDialogClickButton");
        return dialogMutationResponse(
            dialogs.clickButton(click->buttonText, click->windowTitle, click->appName, false));
    }
    if (const auto* entry = request.payload<DialogRequest::DialogEnterText>()) {
        requireLegacyDialogMutationCompatibility(
            op, "exactDialogEnterText with an explicit app, PID, or window target");
        // Without a focus policy the plain overload is used. With one, a request object is built
        // first, and a focus retry count of 0 is rejected before the service is called.
        if (!entry->focus)
            return dialogMutationResponse(dialogs.enterText(entry->text, entry->fieldIdentifier,
                                                            entry->clearExisting, entry->windowTitle,
                                                            entry->appName));
        return dialogMutationResponse(dialogs.enterText(automation::DialogLegacyInputExecutionRequest(
            entry->text, entry->fieldIdentifier, entry->clearExisting, entry->windowTitle, entry->appName,
            *entry->focus)));
    }
    if (const auto* file = request.payload<DialogRequest::DialogHandleFile>()) {
        requireLegacyDialogMutationCompatibility(op, "an explicit exact-target file-dialog workflow");
        // An absent ensureExpanded counts as false, so the dialog is not asked to expand.
        return dialogMutationResponse(dialogs.handleFileDialog(file->path, file->filename, file->actionButton,
                                                               file->ensureExpanded.value_or(false),
                                                               file->appName));
    }
    if (const auto* dismiss = request.payload<DialogRequest::DialogDismiss>()) {
        // The hint follows the force flag, since a forced and an ordinary dismissal have different
        // exact replacements.
        requireLegacyDialogMutationCompatibility(
            op, dismiss->force ? "exactDialogForceDismiss with an explicit target"
                               : "prepareDialogAction followed by exactDialogDismiss");
        return dialogMutationResponse(
            dialogs.dismissDialog(dismiss->force, dismiss->windowTitle, dismiss->appName));
    }
    if (const auto* list = request.payload<DialogRequest::DialogListElements>())
        return dialogReadResponse(TovikBridgeResponse::dialogElements(
            dialogs.listDialogElements(list->windowTitle, list->appName)));
    if (const auto* target = request.payload<DialogRequest::TargetedDialogListElements>())
        return dialogReadResponse(TovikBridgeResponse::dialogElements(dialogs.listDialogElements(*target)));
    // A window number alone counts as a target, so such a request passes on a host without alert
    // discovery. The check comes before the service call, so a refused request leaves the service
    // untouched.
    if (const auto* preparation = request.payload<DialogRequest::PrepareDialogAction>()) {
        // A selector naming nothing asks for a system alert, which only some hosts can find.
        if (!preparation->target().hasTarget() && !server.hostCapabilities().contains(std::string(
                                                      TovikBridgeHostCapability::systemAlertDialogDiscovery)))
            throw TovikError::invalidInput("System-alert dialog discovery is unavailable on this host");
        // Preparing dispatches nothing, so it is answered as a read even though its receipt leads
        // to a later action.
        return dialogReadResponse(
            TovikBridgeResponse::preparedDialogAction(dialogs.prepareDialogAction(*preparation)));
    }
    // The expected kind is fixed by the operation, not taken from the receipt, which is what lets
    // a mismatch be noticed.
    if (const auto* receipt = request.payload<DialogRequest::ExactDialogClickButton>())
        return performPreparedDialog(dialogs, *receipt, automation::DialogPreparedActionKind::clickButton,
                                     "Exact dialog click requires a click-button receipt");
    if (const auto* receipt = request.payload<DialogRequest::ExactDialogDismiss>())
        return performPreparedDialog(dialogs, *receipt, automation::DialogPreparedActionKind::dismiss,
                                     "Exact dialog dismiss requires a dismiss receipt");
    if (const auto* input = request.payload<DialogRequest::ExactDialogEnterText>())
        return handleExactDialogEnterText(dialogs, *input);
    if (const auto* dismissal = request.payload<DialogRequest::ExactDialogForceDismiss>())
        return handleExactDialogForceDismiss(dialogs, *dismissal);
    throw TovikBridgeServer::invalidRequest(request);
}

} // namespace tovik::bridge
