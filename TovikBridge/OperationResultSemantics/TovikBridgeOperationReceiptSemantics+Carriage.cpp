/*
 * Checks that an operation receipt agrees with the request plan and with the response it
 * accompanies. validateTargetAttribution runs the receipt's own target check, then
 * validateReceiptCarriage, then branches on whether the receipt records an attribution failure.
 * Carriage compares outcomes under separate mutating and read-only rules before the typed, outcome
 * and selected-leaf checks run. A disagreement goes to mismatch with a phrase naming the aspect;
 * that call must not return, because later lines dereference what was just checked.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+BrowserResponseProgress.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptSemantics {

namespace {

using Outcome = DesktopActionOutcome;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;

// An error context with this prefix signals failed attribution, so it may not appear when the
// receipt records no such failure.
constexpr std::string_view failureContextPrefix = "bridge_target_attribution:";

using detail::mismatch;

// Unwraps a single projected layer and returns a reference into the argument, so the result is
// valid only while that response lives.
const TovikBridgeResponse& innerResponse(const TovikBridgeResponse& response) {
    if (const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>()) return projected->value->response;
    return response;
}

bool isConfirmed(const Outcome::Projection& outcome) { return outcome.effect() == Outcome::Effect::confirmed; }

// Pins every field, so a refusal that names a delivery mechanism or any dispatch does not qualify,
// even with the invalidRequest reason.
bool isCanonicalInvalidRequestRefusal(const Outcome::Projection& outcome) {
    return outcome.route() == Outcome::Route::bridge && outcome.state() == Outcome::State::refused &&
           !outcome.deliveryMechanism() && outcome.evidence() == Outcome::Evidence::requestRefused &&
           outcome.dispatchState().is<Outcome::DispatchState::None>() &&
           outcome.retrySafety() == Outcome::RetrySafety::safe &&
           outcome.refusalReason() == Outcome::RefusalReason::invalidRequest;
}

// Accepts no outcome on either side, or equal outcomes that describe a failure; an outcome present
// on one side alone is a mismatch.
void validateReadOnlyOutcome(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequestPlan& plan,
                             const TovikBridgeResponse& response, const TovikBridgeResponse& inner) {
    const auto carried = outcome(response);
    const auto& claimed = receipt.outcome();
    if (!carried && !claimed) return;
    if (!carried || !claimed || *carried != *claimed) mismatch("read-only action outcome carriage");
    // Even when both sides agree, a read-only outcome may only accompany an inner error, so a
    // successful read that carries one is rejected here.
    if (!inner.is<TovikBridgeResponse::Error>() || carried->route() != Outcome::Route::bridge || isConfirmed(*carried) ||
        !ResultSemantics::failureOutcomeMatchesContract(carried->outcome(), plan))
        mismatch("read-only action outcome semantics");
}

} // namespace

// Decides the one response accepted after the carriage itself failed validation: a projected
// invalidRequest error whose outcome is the canonical refusal.
void validateInvalidRequestCarriageRefusal(const TovikBridgeOperationReceiptPayload& receipt,
                                           const TovikBridgeRequest& request, const TovikBridgeResponse& response) {
    const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>();
    const auto* error = projected ? projected->value->response.as<TovikBridgeResponse::Error>() : nullptr;
    // The same outcome must appear in the error, the projection and the receipt, and the receipt
    // may hold no target, focus, attribution or leaf data. The error test comes before the
    // dereferences because a non-null error implies a non-null projected.
    const bool holds = request.is<TovikBridgeRequest::ProjectedAction>() && error &&
                       error->value.errorCode() == TovikBridgeErrorCode::invalidRequest &&
                       error->value.actionOutcome() && projected->value->outcome &&
                       error->value.actionOutcome() == projected->value->outcome &&
                       receipt.outcome() == projected->value->outcome && !receipt.target() &&
                       !receipt.focusedElement() && !receipt.targetAttributionFailure() &&
                       !receipt.targetAttributionEvidence() && !receipt.selectedLeafEvidence() &&
                       isCanonicalInvalidRequestRefusal(*projected->value->outcome);
    if (!holds) mismatch("attested request carriage");
}

// An unprojected response has nothing to compare and passes. Otherwise browser tool responses,
// carried outcomes and absent outcomes are handled in that order.
void validateResponseOutcomeConsistency(const TovikBridgeResponse& response, const TovikBridgeRequestPlan& plan) {
    const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>();
    if (!projected) return;
    const TovikBridgeResponse& inner = projected->value->response;
    const auto& carried = projected->value->outcome;
    if (const auto* tool = inner.as<TovikBridgeResponse::BrowserToolResponse>()) {
        const auto& connection = tool->value.connectionReceipt;
        // Applies to read-only plans too, since the browser branch returns before isMutating is
        // consulted. The test on carried also guards the dereference that follows.
        if (!connection || !connection->isCanonicalTarget() || !carried)
            mismatch("browser response progress and outcome");
        if (const auto kind = ResultSemantics::browserResponseProgressMismatch(tool->value, *carried, plan))
            mismatch(std::string(platform::rawValue(*kind)));
        // Without an actionFailure the response claims success, and deliveryAccepted is the only
        // evidence accepted for that.
        if (!tool->value.actionFailure && carried->evidence() != Outcome::Evidence::deliveryAccepted)
            mismatch("successful browser response outcome");
        return;
    }
    if (carried) {
        if (const auto* error = inner.as<TovikBridgeResponse::Error>()) {
            // carried is set here, so an error envelope without an outcome compares unequal and
            // fails.
            if (error->value.actionOutcome() != carried || isConfirmed(*carried) ||
                !ResultSemantics::failureOutcomeMatchesContract(carried->outcome(), plan))
                mismatch("projected error outcome");
            return;
        }
        // A non-error response can still carry a failure outcome, but only where the second
        // predicate allows it for this plan.
        if (!ResultSemantics::successfulOutcomeMatchesContract(carried->outcome(), inner, plan) &&
            !ResultSemantics::nonErrorResponseAllowsFailureOutcome(inner, carried->outcome(), plan))
            mismatch("successful projected response outcome");
        return;
    }
    // From here on no outcome was carried. A mutating plan must have one, and a read-only error
    // may not hold one that the projection left out.
    if (plan.isMutating()) mismatch("projected response outcome");
    if (const auto* error = inner.as<TovikBridgeResponse::Error>(); error && error->value.actionOutcome())
        mismatch("read-only projected response outcome");
}

void validateReceiptCarriage(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequestPlan& plan,
                             const TovikBridgeResponse& response) {
    const TovikBridgeRequest& carriage = plan.carriageRequest();
    // Only the carriage check is inside the try, so a mismatch raised by the later checks is not
    // taken for an invalid request.
    try {
        carriage.validateAttestedOperationCarriage(plan);
    } catch (const platform::Error&) {
        // An invalid carriage is acceptable if it was answered with the canonical refusal. The
        // remaining checks are skipped because they assume a valid carriage.
        validateInvalidRequestCarriageRefusal(receipt, carriage, response);
        return;
    }
    const TovikBridgeResponse& inner = innerResponse(response);
    const bool innerIsError = inner.is<TovikBridgeResponse::Error>();
    // Errors are exempt from the family check; their content is judged by the outcome rules below.
    if (!innerIsError && !plan.responseMatches(inner)) mismatch("operation response family");
    if (plan.isMutating()) {
        const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>();
        // Request and response must both be projected, and the outcome must be present, routed
        // through the bridge and equal to the receipt's.
        if (!carriage.is<TovikBridgeRequest::ProjectedAction>() || !projected || !projected->value->outcome ||
            projected->value->outcome->route() != Outcome::Route::bridge ||
            receipt.outcome() != projected->value->outcome)
            mismatch("mutating action outcome carriage");
    } else {
        // The rule runs one way: a projected request may get a plain read-only response, but a
        // plain request may not get a projected one.
        if (response.is<TovikBridgeResponse::ProjectedAction>() && !carriage.is<TovikBridgeRequest::ProjectedAction>())
            mismatch("read-only projected response carriage");
        validateReadOnlyOutcome(receipt, plan, response, inner);
    }
    if (carriage.operation() == TovikBridgeOperation::agentExecutionTrace && !innerIsError) {
        // The run must have been asked for by the very client generation the receipt names.
        const auto* trace = inner.as<TovikBridgeResponse::AgentExecutionTrace>();
        if (trace == nullptr || trace->value.requestingPeer != receipt.client())
            mismatch("Agent execution authenticated requesting peer");
    }
    validateTypedResponseSemantics(inner, response, plan);
    validateResponseOutcomeConsistency(response, plan);
    // Takes the unwrapped response, because the leaf check looks for an error at the top level and
    // would miss one inside a projection.
    validateSelectedLeafEvidence(receipt, carriage, inner);
}

void validateTargetAttribution(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequestPlan& plan,
                               const TovikBridgeResponse& response) {
    receipt.validateTargetState();
    validateReceiptCarriage(receipt, plan, response);
    // A recorded failure has its own rules, and the success checks below do not apply to it.
    if (const auto& failure = receipt.targetAttributionFailure()) {
        validateFailedTargetAttribution(receipt, *failure, plan, response);
        return;
    }
    const auto envelope = errorEnvelope(response);
    if (envelope && envelope->context() && envelope->context()->starts_with(failureContextPrefix))
        mismatch("target attribution success response context");
    validateSuccessfulTargetAttribution(receipt, plan, response);
}

} // namespace tovik::bridge::TovikBridgeOperationReceiptSemantics
