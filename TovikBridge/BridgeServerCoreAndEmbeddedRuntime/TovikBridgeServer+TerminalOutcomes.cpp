#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeErrorWords.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using Route = DesktopActionOutcome::Route;
using RefusalReason = DesktopActionOutcome::RefusalReason;

RefusalReason refusalReasonOfCode(TovikBridgeErrorCode code) {
    switch (code) {
    case TovikBridgeErrorCode::permissionDenied: return RefusalReason::permissionDenied;
    case TovikBridgeErrorCode::notFound: return RefusalReason::targetUnavailable;
    case TovikBridgeErrorCode::timeout: return RefusalReason::requestCancelled;
    case TovikBridgeErrorCode::invalidRequest: return RefusalReason::invalidRequest;
    case TovikBridgeErrorCode::operationNotSupported: return RefusalReason::operationUnsupported;
    case TovikBridgeErrorCode::serverBusy: return RefusalReason::transportSessionUnavailable;
    case TovikBridgeErrorCode::versionMismatch: return RefusalReason::runtimeIncompatible;
    case TovikBridgeErrorCode::unauthorizedClient: return RefusalReason::transportSessionUnavailable;
    case TovikBridgeErrorCode::decodingFailed: return RefusalReason::invalidRequest;
    case TovikBridgeErrorCode::internalError: return RefusalReason::runtimeIncompatible;
    }
    return RefusalReason::runtimeIncompatible;
}

// An internal error keeps the refusal reason peers know it by, which names no failure of the
// host's own; the hint says what is true of it instead of asking for an update. Nothing else has
// a hint from here.
std::optional<std::string> hintOfHostRefusal(TovikBridgeErrorCode code, std::optional<std::string> own) {
    if (own || code != TovikBridgeErrorCode::internalError)
        return own;
    return "Nothing was changed: the host failed to carry out the request (the message says what failed). Send it "
           "again; if it fails the same way, restart the host.";
}

// The envelope keeps its own code, message, details, permission, kind and context; the outcome,
// hint and cause come from `failure`.
TovikBridgeErrorEnvelope carryingFailure(const TovikBridgeErrorEnvelope& envelope, const DesktopActionFailure& failure) {
    return TovikBridgeErrorEnvelope(envelope.errorCode(), failure, envelope.details(), envelope.permission(),
                                    envelope.kind(), envelope.context());
}

TovikBridgeHandledResponse errorResponse(const TovikBridgeErrorEnvelope& envelope,
                                         std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence) {
    return TovikBridgeHandledResponse{TovikBridgeResponse::error(envelope), std::nullopt,
                                      std::move(selectedLeafEvidence), std::nullopt};
}

} // namespace

TovikBridgeErrorEnvelope TovikBridgeServer::terminalErrorEnvelope(const std::exception_ptr& error) {
    const std::exception_ptr normalized = platform::normalizeError(error);
    if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(normalized)) return *envelope;
    if (const auto* failure = platform::errorAs<DesktopActionFailure>(normalized))
        return actionFailureEnvelope(*failure, errorEnvelopeDetails(normalized));
    if (platform::errorAs<platform::CancellationError>(normalized))
        return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "Bridge request was cancelled");
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, errorEnvelopeMessage(normalized),
                                    errorEnvelopeDetails(normalized));
}

TovikBridgeHandledResponse TovikBridgeServer::terminalResponse(const TovikBridgeRequestPlan& plan,
                                                               const TovikBridgePeer& peer,
                                                               const AttestedRouting& route) {
    const bool mayMutateDesktop = plan.isMutating();
    if (const auto* projected = plan.carriageRequest().as<TovikBridgeRequest::ProjectedAction>()) {
        try {
            (void)projected->value->validatedRequest();
        } catch (const TovikBridgeErrorEnvelope& invalid) {
            // Refused before anything was routed: the carriage itself is wrong.
            return projectedFailure(invalid.actionOutcome()
                                        ? invalid
                                        : hostRefusalBeforeDispatch(invalid.errorCode(), invalid.message()),
                                    mayMutateDesktop);
        }
        try {
            TovikBridgeHandledResponse handled = route(plan, peer);
            std::optional<DesktopActionOutcome::Projection> outcome;
            if (handled.mutation) outcome = handled.mutation->outcome.routed(Route::bridge).projection();
            handled.response = TovikBridgeResponse::projectedAction(
                TovikBridgeProjectedActionResponse{std::move(handled.response), std::move(outcome)});
            return handled;
        } catch (...) {
            return projectedFailure(terminalErrorEnvelope(std::current_exception()), mayMutateDesktop);
        }
    }
    try {
        return route(plan, peer);
    } catch (...) {
        const TovikBridgeErrorEnvelope envelope = terminalErrorEnvelope(std::current_exception());
        if (platform::errorAs<DesktopActionFailure>(platform::normalizeError(std::current_exception())))
            // Already carries the failure's own outcome.
            return errorResponse(envelope, envelope.actionSelectedLeafEvidence());
        const bool thrownEnvelope =
            platform::errorAs<TovikBridgeErrorEnvelope>(platform::normalizeError(std::current_exception())) != nullptr;
        const TovikBridgeErrorEnvelope canonical = canonicalMutationFailureEnvelope(envelope, mayMutateDesktop);
        return errorResponse(canonical, thrownEnvelope ? canonical.actionSelectedLeafEvidence() : std::nullopt);
    }
}

TovikBridgeHandledResponse TovikBridgeServer::projectedFailure(const TovikBridgeErrorEnvelope& envelope,
                                                               bool mayMutateDesktop) {
    const TovikBridgeErrorEnvelope canonical = canonicalMutationFailureEnvelope(envelope, mayMutateDesktop);
    TovikBridgeResponse inner = TovikBridgeResponse::error(canonical);
    std::optional<DesktopActionOutcome::Projection> outcome = canonical.actionOutcome();
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get()) {
        // A peer without the action-outcome vocabulary cannot name a composite delivery.
        const auto mechanism = outcome ? outcome->deliveryMechanism() : std::nullopt;
        const bool composite = mechanism ? (*mechanism == DesktopActionOutcome::Delivery::Mechanism::composite ||
                                            inner.carriesCompositeActionOutcome())
                                         : inner.carriesCompositeActionOutcome();
        inner = inner.removingLegacyIncompatibleActionFields();
        if (composite) outcome.reset();
    }
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::projectedAction(TovikBridgeProjectedActionResponse{std::move(inner), std::move(outcome)}),
        std::nullopt, canonical.actionSelectedLeafEvidence(), std::nullopt};
}

TovikBridgeErrorEnvelope TovikBridgeServer::canonicalMutationFailureEnvelope(const TovikBridgeErrorEnvelope& envelope,
                                                                             bool mayMutateDesktop) {
    if (!mayMutateDesktop || envelope.actionOutcome()) return envelope;
    const auto failure = DesktopActionFailure::indeterminate(
                             Route::bridge, std::nullopt, DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                             std::nullopt, envelope.message(), "Observe the intended target before retrying this operation.",
                             envelope.details())
                             .preservingScreenCaptureKitDiagnostic(envelope.screenCaptureKitOwnershipDiagnostic());
    return carryingFailure(envelope, failure);
}

TovikBridgeErrorEnvelope hostRefusalBeforeDispatch(TovikBridgeErrorCode code, std::string message) {
    return TovikBridgeErrorEnvelope(code, DesktopActionFailure::preDispatchRefusal(Route::bridge, refusalReasonOfCode(code),
                                                                                  std::move(message),
                                                                                  hintOfHostRefusal(code, std::nullopt),
                                                                                  std::nullopt, std::nullopt));
}

TovikBridgeErrorEnvelope TovikBridgeServer::targetlessReadOnlyFailureEnvelope(const TovikBridgeErrorEnvelope& envelope,
                                                                              const TovikBridgeRequestPlan& plan) {
    if (plan.isMutating() || envelope.operationMayHaveCompleted() || envelope.actionOutcome() ||
        envelope.actionTargetReceipt() || envelope.actionSelectedLeafEvidence())
        return envelope;
    const auto failure = DesktopActionFailure::preDispatchRefusal(Route::bridge, refusalReasonOfCode(envelope.errorCode()),
                                                                  envelope.message(),
                                                                  hintOfHostRefusal(envelope.errorCode(),
                                                                                    envelope.actionFailureHint()),
                                                                  envelope.details(), std::nullopt)
                             .preservingScreenCaptureKitDiagnostic(envelope.screenCaptureKitOwnershipDiagnostic());
    return carryingFailure(envelope, failure);
}

} // namespace tovik::bridge
