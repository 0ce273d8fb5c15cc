#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPlacement.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"

namespace tovik::bridge {

namespace {

namespace Coding = TovikBridgeOperationReceiptCoding;
using Route = DesktopActionOutcome::Route;
using RefusalReason = DesktopActionOutcome::RefusalReason;

bool isProjectedCarriage(const TovikBridgeRequestPlan& plan) {
    return plan.carriageRequest().is<TovikBridgeRequest::ProjectedAction>();
}

TovikBridgeResponse projectedError(const TovikBridgeErrorEnvelope& envelope,
                                   const std::optional<DesktopActionOutcome::Projection>& outcome) {
    return TovikBridgeResponse::projectedAction(
        TovikBridgeProjectedActionResponse{TovikBridgeResponse::error(envelope), outcome});
}

// The lines that explain an attribution failure: the failure itself, then what the operation had
// reported, cut to bounded lengths on character boundaries.
std::string attributionCauseDescription(const TovikBridgeTargetAttributionFailure& failure,
                                        const std::optional<DesktopActionFailure>& originalFailure) {
    std::string cause = failure.message;
    if (originalFailure) {
        cause += "\nOriginal operation failure: " + platform::text::graphemePrefix(originalFailure->message(), 512);
        if (const auto& original = originalFailure->causeDescription(); original && !original->empty())
            cause += "\nOriginal cause: " + platform::text::graphemePrefix(*original, 1536);
    }
    return cause;
}

// The receipt must not claim what the target state cannot back; a state that breaks these rules
// is a fault of the caller and is refused before anything is signed.
void requireReceiptInvariants(const TovikBridgeServer::OperationReceiptTargetState& state,
                              const std::optional<DesktopActionOutcome::Projection>& outcome,
                              const TovikBridgeAttestedOperationRequest& request,
                              const std::string& sessionAttestationSHA256, std::int64_t remainingClaimCount) {
    const bool targetOrFailure = state.target.has_value() != state.failure.has_value() ||
                                 (!state.target && !state.failure &&
                                  TovikBridgeOperationReceiptPayload::isCanonicalTargetlessFailureOutcome(outcome));
    if (!targetOrFailure) throw TovikBridgeOperationReceiptError::receiptMismatch("the receipt target state");
    if (state.failure.has_value() != state.failureEvidence.has_value())
        throw TovikBridgeOperationReceiptError::receiptMismatch("the receipt attribution evidence");
    if (request.requestID != Coding::deterministicRequestID(request.sessionID, request.sessionSequence) ||
        sessionAttestationSHA256.empty() || remainingClaimCount < 0)
        throw TovikBridgeOperationReceiptError::receiptMismatch("the receipt session state");
    if (state.focusedElement && !(state.target && state.target->is<TovikBridgeOperationTargetReceipt::Window>()))
        throw TovikBridgeOperationReceiptError::receiptMismatch("the receipt focused element");
}

} // namespace

std::int64_t TovikBridgeServer::receiptWallClockMilliseconds() const {
    const auto milliseconds = receiptWallClock_->now().millisecondsSince1970Floor();
    if (!milliseconds)
        throw TovikBridgeOperationReceiptError::receiptMismatch("the receipt time");
    return *milliseconds;
}

std::string TovikBridgeServer::encodeAttestedResponse(
    const TovikBridgeResponse& response, const OperationReceiptTargetState& targetState,
    const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence,
    const OperationReceiptEncodingContext& context) const {
    const auto& claim = *context.claim;
    const auto& capabilities = claim.negotiatedCapabilities();
    // The form the client receives; every digest below is over exactly this form.
    const TovikBridgeResponse sent =
        response.projectingScreenCaptureKitDiagnostics(capabilities.screenCaptureKitOwnershipDiagnostics)
            .projectingSetValueVerification(capabilities.setValueVerification, context.request);

    const auto& listener = context.authority->attestation();
    const auto& attested = context.requestPayload;
    const std::string sessionAttestationSHA256 = Coding::sha256(Coding::canonicalData(claim.sessionAttestation()));
    const std::string listenerPublicKeySHA256 = Coding::sha256(listener.publicKey);
    const std::string requestSHA256 = Coding::sha256(Coding::canonicalData(context.request));
    const std::string responseSHA256 = Coding::sha256(Coding::canonicalData(sent));
    const auto outcome = TovikBridgeOperationReceiptSemantics::outcome(sent);
    const std::int64_t remainingClaimCount = claim.remainingClaimCount();
    // A wall clock stepped back during the operation must not make it end before it began.
    const std::int64_t completedAt = std::max(receiptWallClockMilliseconds(), context.startedAt);

    requireReceiptInvariants(targetState, outcome, attested, sessionAttestationSHA256, remainingClaimCount);
    const auto payload = TovikBridgeOperationReceiptPayload::make(
        attested.requestID, attested.sessionID, attested.sessionSequence, sessionAttestationSHA256,
        listener.listenerInstanceID, listenerPublicKeySHA256, attested.clientInstanceID, listener.host,
        attested.client, context.request.operation(), requestSHA256, responseSHA256, targetState.target,
        targetState.focusedElement, targetState.failure, targetState.failureEvidence, selectedLeafEvidence, outcome,
        remainingClaimCount, context.startedAt, completedAt);
    if (!payload) throw TovikBridgeOperationReceiptError::receiptMismatch("the receipt target state");
    TovikBridgeOperationReceiptSemantics::validateReceiptCarriage(*payload, context.plan, sent);

    TovikBridgeOperationReceipt receipt = context.authority->signAndArchive(*payload, context.claim);
    finalizeBrowserHandoff(context, sent, receipt);
    std::string reply = platform::json::encode(
        TovikBridgeResponse::attestedOperation(TovikBridgeAttestedOperationResponse{sent, std::move(receipt)}),
        encoder_);
    // Signed, archived and encoded: an observation's files may take their names with it.
    if (sent.as<TovikBridgeResponse::DesktopObservation>() != nullptr)
        if (const auto files = automation::ObservationOutputPlacement::current()) files->approve();
    return reply;
}

void TovikBridgeServer::finalizeBrowserHandoff(const OperationReceiptEncodingContext& context,
                                               const TovikBridgeResponse& sent,
                                               const TovikBridgeOperationReceipt& receipt) const {
    const auto* connect = context.request.unwrappedOperationRequest().as<TovikBridgeRequest::BrowserConnect>();
    if (!connect || !connect->value.requestsHandoff) return;
    const auto connection = sent.browserExecutionConnectionReceipt();
    if (!connection || !connection->isCanonicalExecutionTarget()) return;
    // Exactly the bundle the client rebuilds from this reply, so the digest the grant keeps is
    // the digest of what a claimant will present.
    const auto& listener = context.authority->attestation();
    const auto& session = context.claim->sessionAttestation();
    const TovikBridgeOperationReceiptBundle bundle{listener,
                                                   session,
                                                   receipt,
                                                   Coding::canonicalData(listener.unsignedPayload()),
                                                   Coding::canonicalData(session.unsignedPayload()),
                                                   Coding::canonicalData(receipt.payload),
                                                   Coding::canonicalData(context.request),
                                                   Coding::canonicalData(sent)};
    browserHandoffGrantRegistry_->finalize(context.requestPayload.requestID, bundle, *connection);
}

TovikBridgeResponse TovikBridgeServer::invalidAttestedRequestCarriageResponse(const std::exception_ptr& error) {
    const std::string description = platform::localizedDescriptionOf(error);
    const auto failure = DesktopActionFailure::preDispatchRefusal(
        Route::bridge, RefusalReason::invalidRequest, "Bridge operation request carriage is invalid.",
        "Rebuild the request with exactly one projected action wrapper.", description, std::nullopt);
    const TovikBridgeErrorEnvelope envelope(TovikBridgeErrorCode::invalidRequest, failure, description);
    return projectedError(envelope, failure.outcome().projection());
}

TovikBridgeResponse TovikBridgeServer::targetAttributionFailureResponse(
    const TovikBridgeRequestPlan& plan, const TovikBridgeTargetAttributionFailure& failure,
    const std::optional<DesktopActionOutcome::Projection>& originalOutcome,
    const std::optional<DesktopActionFailure>& originalFailure, bool afterExecution) {
    const std::string context = "bridge_target_attribution:" + std::string(platform::rawValue(failure.code));
    if (!plan.isMutating())
        return TovikBridgeResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                                                   "Bridge operation target attribution failed",
                                                                   failure.message, std::nullopt, std::nullopt,
                                                                   context));

    const std::string cause = attributionCauseDescription(failure, originalFailure);
    const bool mayHaveDispatched =
        afterExecution && (!originalOutcome || !originalOutcome->dispatchState().is<DesktopActionOutcome::DispatchState::None>());
    const auto actionFailure = [&] {
        if (!mayHaveDispatched)
            return DesktopActionFailure::preDispatchRefusal(
                Route::bridge, RefusalReason::invalidRequest,
                "Bridge operation was refused because its target receipt is invalid.",
                "List the application or window again (desktop_apps, desktop_windows) and retry with its "
                "new target.",
                cause, std::nullopt);
        // Only a dispatch that happened (or may have) has units worth restating.
        std::optional<DesktopActionOutcome::DispatchUnitCount> unitCount;
        if (originalOutcome && !originalOutcome->dispatchState().is<DesktopActionOutcome::DispatchState::None>())
            unitCount = originalOutcome->dispatchedUnitCount();
        return DesktopActionFailure::indeterminate(
            Route::bridge, originalOutcome ? originalOutcome->outcome().delivery() : std::nullopt,
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, unitCount,
            "Bridge operation completed without a trustworthy exact target receipt.",
            "Observe the intended target before any retry.", cause);
    }();
    const TovikBridgeErrorEnvelope envelope(
        mayHaveDispatched ? TovikBridgeErrorCode::internalError : TovikBridgeErrorCode::invalidRequest, actionFailure,
        std::nullopt, std::nullopt, std::nullopt, context);
    if (isProjectedCarriage(plan)) return projectedError(envelope, actionFailure.outcome().projection());
    return TovikBridgeResponse::error(envelope);
}

} // namespace tovik::bridge
