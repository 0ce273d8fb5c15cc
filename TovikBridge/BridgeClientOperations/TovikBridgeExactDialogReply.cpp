#include "TovikBridge/BridgeClientOperations/TovikBridgeExactDialogReply.hpp"

#include "TovikAutomationKit/DialogPreparedActions/DialogExactResultEvidence.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeHostActionFailure.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

namespace {

using ExactDialogOutcome = DesktopActionOutcome;
using automation::DialogActionResult;

// The caller must observe the dialog: the host may have typed, pressed or sent Escape.
DesktopActionFailure uncertainExactDialogEffect(std::string message,
                                                std::optional<ExactDialogOutcome::Delivery> delivery,
                                                std::optional<ExactDialogOutcome::DispatchUnitCount> unitCount) {
    return DesktopActionFailure::indeterminate(
        ExactDialogOutcome::Route::bridge, delivery, ExactDialogOutcome::IndeterminateEvidence::completionUnknown,
        unitCount, std::move(message), "Observe the dialog before retrying and update the runtime host.",
        std::nullopt);
}

std::optional<ExactDialogOutcome::DispatchUnitCount> projectedExactDialogUnits(const TovikBridgeTransportReply& reply) {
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
        throw TovikBridgeHostActionFailure(failure->routed(ExactDialogOutcome::Route::bridge), envelope);
    const auto projected = TovikBridgeTypedOperation::outcomeOf(reply);
    if (!projected)
        throw envelope;
    auto failure = DesktopActionFailure::make(*projected, envelope.message(), envelope.actionFailureHint(),
                                              envelope.actionFailureCauseDescription()
                                                  ? envelope.actionFailureCauseDescription()
                                                  : envelope.details());
    if (failure) {
        // The outcome rode beside the reply: the reply reported keeps it, with the host's code.
        auto routed = failure->routed(ExactDialogOutcome::Route::bridge);
        throw TovikBridgeHostActionFailure(routed, TovikBridgeErrorEnvelope(envelope.errorCode(), routed,
                                                                            envelope.details(), envelope.permission(),
                                                                            envelope.kind(), envelope.context()));
    }
}

// The host's result with its own outcome as the canonical one, unless the reply projected another.
DialogActionResult canonicalExactDialogResult(DialogActionResult result, const ExactDialogOutcome& canonical,
                                              const TovikBridgeTransportReply& reply, const char* contradiction) {
    const auto projected = TovikBridgeTypedOperation::outcomeOf(reply);
    if (projected && !(*projected == canonical))
        throw uncertainExactDialogEffect(contradiction, canonical.delivery(), canonical.dispatchState().unitCount());
    result.outcome = canonical;
    return result;
}

// The dialog result of an exact method's reply. An `error` reply fails by the exact-dialog error
// rule; one carrying a confirmed outcome fails as `confirmedError` says, or, without one, as the
// envelope itself. Any other case is `unexpected`, with `unexpectedUnits` dispatched.
DialogActionResult exactDialogReplyResult(const TovikBridgeTransportReply& reply,
                                          const std::optional<std::string>& confirmedError,
                                          const std::string& unexpected,
                                          std::optional<ExactDialogOutcome::DispatchUnitCount> unexpectedUnits) {
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>()) {
        throwExactDialogErrorIfFailed(reply, error->value);
        if (!confirmedError)
            throw error->value;
        throw uncertainExactDialogEffect(*confirmedError, std::nullopt, projectedExactDialogUnits(reply));
    }
    const auto* answered = reply.response.as<TovikBridgeResponse::DialogResult>();
    if (answered == nullptr)
        throw uncertainExactDialogEffect(unexpected, std::nullopt, unexpectedUnits);
    return answered->value;
}

} // namespace

DialogActionResult TovikBridgeExactDialogReply::enteredText(const TovikBridgeTransportReply& reply,
                                                            const automation::DialogInputExecutionRequest& request) {
    const DialogActionResult result = exactDialogReplyResult(
        reply, "Bridge exact dialog input error carried an invalid confirmed outcome.",
        "Bridge returned an unexpected exact dialog input response.", projectedExactDialogUnits(reply));
    if (!result.success || result.action != DialogActionType::enterText || !result.outcome ||
        !automation::DialogExactResultEvidence::receiptMatches(result, request.target()))
        throw uncertainExactDialogEffect(
            "Bridge exact dialog input did not return both its canonical outcome and target receipt.",
            std::nullopt, projectedExactDialogUnits(reply));
    return canonicalExactDialogResult(result, result.outcome->routed(ExactDialogOutcome::Route::bridge), reply,
                                      "Bridge exact dialog input carried contradictory canonical outcomes.");
}

DialogActionResult
TovikBridgeExactDialogReply::forcedDismissal(const TovikBridgeTransportReply& reply,
                                             const automation::DialogForcedDismissExecutionRequest& request) {
    const DialogActionResult result = exactDialogReplyResult(
        reply, std::nullopt, "Bridge returned an unexpected exact forced-dismiss response.",
        projectedExactDialogUnits(reply));
    if (!result.success || result.action != DialogActionType::dismiss || !result.outcome ||
        !automation::DialogExactResultEvidence::isOneForegroundEscape(*result.outcome) ||
        !automation::DialogExactResultEvidence::receiptMatches(result, request.target()))
        throw uncertainExactDialogEffect("Bridge exact forced dismissal returned invalid outcome or target evidence.",
                                         std::nullopt, projectedExactDialogUnits(reply));
    return canonicalExactDialogResult(result, result.outcome->routed(ExactDialogOutcome::Route::bridge), reply,
                                      "Bridge exact forced dismissal carried contradictory canonical outcomes.");
}

DialogActionResult
TovikBridgeExactDialogReply::preparedAction(const TovikBridgeTransportReply& reply,
                                            const automation::PreparedDialogActionReceipt& receipt) {
    const DialogActionResult result =
        exactDialogReplyResult(reply, "Bridge dialog error carried an invalid confirmed outcome.",
                               "Bridge returned an unexpected exact dialog action response.",
                               ExactDialogOutcome::DispatchUnitCount::one());
    const ExactDialogOutcome confirmed = result.requiredPreparedOutcome(receipt.kind);
    return canonicalExactDialogResult(result, confirmed.routed(ExactDialogOutcome::Route::bridge), reply,
                                      "Bridge dialog action carried contradictory canonical outcomes.");
}

} // namespace tovik::bridge
