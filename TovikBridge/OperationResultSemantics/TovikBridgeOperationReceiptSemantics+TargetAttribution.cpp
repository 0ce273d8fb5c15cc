/*
 * Decides whether the target claimed by an operation receipt is the one that the request plan and
 * the response support, and throws a receipt mismatch when it is not. For a success the target is
 * derived afresh through Attribution::resolve and compared with the receipt. For a claimed
 * attribution failure the receipt's evidence is replayed, and it must raise the very error code
 * that was claimed. The failure path also checks that the response envelope tells the client
 * correctly whether a retry is safe. A normal return is the only sign of acceptance.
 */
#include <algorithm>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeResolvedOperationTarget.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptSemantics {

namespace {

using automation::DesktopTargetIdentity;
using automation::DesktopTargetIdentityError;
using Evidence = DesktopTargetIdentity::Evidence;
using TargetPolicy = TovikBridgeOperationResultSemantics::TargetPolicy;
using Stage = TovikBridgeTargetAttributionFailure::Stage;
using Outcome = DesktopActionOutcome;
namespace Attribution = TovikBridgeOperationTargetAttribution;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;
namespace Coalescer = automation::DesktopTargetPlanning::DesktopTargetIdentityCoalescer;

// The failure envelope's context must equal this prefix plus the raw code, for example
// bridge_target_attribution:incomplete_exact_window. The comparison is exact, so host and client
// must spell both parts alike.
constexpr std::string_view attributionFailureContextPrefix = "bridge_target_attribution:";

using detail::mismatch;

// Puts a request claim into the receipt's form so that the two lists can be compared entry by
// entry. The initialisers are positional, so their order must follow the members.
TovikBridgeOperationTargetEvidence receiptEvidence(const Evidence& evidence) {
    return TovikBridgeOperationTargetEvidence{evidence.processIdentifier, evidence.processIdentity, evidence.windowID,
                                              evidence.windowIdentity,    evidence.windowBounds,    evidence.focusedElement};
}

// The reverse of receiptEvidence, needed because the coalescer takes only the Evidence form.
Evidence targetEvidence(const TovikBridgeOperationTargetEvidence& evidence) {
    return Evidence(evidence.processIdentifier, evidence.processIdentity, evidence.windowID, evidence.windowIdentity,
                    evidence.windowBounds, evidence.focusedElement);
}

bool isBrowserExecution(TovikBridgeOperation operation) {
    return operation == TovikBridgeOperation::browserConnect || operation == TovikBridgeOperation::browserExecute;
}

// Only the code is compared; the failure's message plays no part in the verdict.
void requireFailureCode(const DesktopTargetIdentityError& found, const TovikBridgeTargetAttributionFailure& failure) {
    if (TovikBridgeTargetAttributionFailure::codeFor(found) != failure.code) mismatch("target attribution failure code");
}

// The target identity error the receipt's evidence proves after execution; nothing when it
// proves a target.
std::optional<DesktopTargetIdentityError> postExecutionError(const std::vector<TovikBridgeOperationTargetEvidence>& claims,
                                                             const TovikBridgeRequestPlan& plan) {
    std::vector<Evidence> evidence;
    std::transform(claims.begin(), claims.end(), std::back_inserter(evidence), targetEvidence);
    std::optional<DesktopTargetIdentity> identity;
    // Claims that contradict each other make resolve throw, and that error is the result. Claims
    // for windows 42 and 43 in one list, for instance, give the contradictory window identifier
    // error.
    try {
        identity = Coalescer::resolve(evidence);
    } catch (const DesktopTargetIdentityError& error) {
        return error;
    }
    // Claims can agree and still identify nothing. That is an error only under a policy that
    // requires a target; otherwise the empty identity goes on to the next check.
    if (!identity && Attribution::requiresTarget(plan.target().policy)) return DesktopTargetIdentityError::incompleteExactWindow();
    try {
        Attribution::validateResolvedOperationTarget(plan.carriageRequest(), identity);
    } catch (const DesktopTargetIdentityError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Accepts one envelope form for read-only plans and two for mutating ones: an indeterminate
// outcome after dispatch, or a refusal when nothing was dispatched.
void validateFailureResponseSemantics(const TovikBridgeTargetAttributionFailure& failure,
                                      const TovikBridgeRequestPlan& plan, const TovikBridgeErrorEnvelope& envelope) {
    const auto& outcome = envelope.actionOutcome();
    // A read-only plan changes nothing, so its envelope must carry no action outcome at all, not
    // even a refusal.
    if (!plan.isMutating()) {
        if (envelope.errorCode() != TovikBridgeErrorCode::invalidRequest || outcome)
            mismatch("read-only target attribution failure semantics");
        return;
    }
    // This must come before the lines below, which all dereference the outcome.
    if (!outcome || outcome->route() != Outcome::Route::bridge)
        mismatch("mutating target attribution failure outcome");
    // Taken from the outcome and not from the claimed stage. A post-execution failure with nothing
    // dispatched therefore has to take the refusal form below.
    const bool dispatched = !outcome->dispatchState().is<Outcome::DispatchState::None>();
    if (failure.stage == Stage::postExecution && dispatched) {
        // Once something was dispatched the action may have taken effect, so the envelope has to
        // say that completion is unknown and a retry unsafe.
        if (envelope.errorCode() != TovikBridgeErrorCode::internalError ||
            outcome->state() != Outcome::State::indeterminate ||
            outcome->evidence() != Outcome::Evidence::completionUnknown ||
            outcome->retrySafety() != Outcome::RetrySafety::unsafe ||
            !ResultSemantics::failureOutcomeMatchesContract(outcome->outcome(), plan))
            mismatch("retry-unsafe target attribution failure");
        return;
    }
    // Here dispatched can be true only with a pre-dispatch claim, which contradicts itself and is
    // rejected.
    if (envelope.errorCode() != TovikBridgeErrorCode::invalidRequest || outcome->state() != Outcome::State::refused ||
        outcome->evidence() != Outcome::Evidence::requestRefused || dispatched ||
        outcome->retrySafety() != Outcome::RetrySafety::safe ||
        outcome->refusalReason() != Outcome::RefusalReason::invalidRequest)
        mismatch("retry-safe target attribution refusal");
}

// Works from the outside in: the envelope's context, its semantics, the request's share of the
// evidence, and last the error which that evidence proves.
void validateFailedTargetAttribution(const TovikBridgeOperationReceiptPayload& receipt,
                                     const TovikBridgeTargetAttributionFailure& failure,
                                     const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response) {
    const auto envelope = errorEnvelope(response);
    if (!envelope || envelope->context() != std::string(attributionFailureContextPrefix) + std::string(platform::rawValue(failure.code)))
        mismatch("target attribution failure response");
    validateFailureResponseSemantics(failure, plan, *envelope);
    const auto& claims = receipt.targetAttributionEvidence();
    if (!claims) mismatch("target attribution failure evidence");
    std::vector<TovikBridgeOperationTargetEvidence> requestEvidence;
    for (const auto& evidence : plan.carriageRequest().operationTargetEvidence())
        requestEvidence.push_back(receiptEvidence(evidence));
    // The request's claims must open the list, in order. The size test comes first because
    // std::equal reads as many claims as the request has.
    if (claims->size() < requestEvidence.size() ||
        !std::equal(requestEvidence.begin(), requestEvidence.end(), claims->begin()))
        mismatch("target attribution request evidence");

    if (failure.stage == Stage::postExecution) {
        // A failure after execution presupposes a request that resolved by itself. If it throws
        // here, the failure belonged before dispatch.
        try {
            (void)Attribution::resolveRequest(plan);
        } catch (const platform::Error&) {
            mismatch("post-execution request target evidence");
        }
        const auto found = postExecutionError(*claims, plan);
        if (!found) mismatch("claimed target attribution failure");
        requireFailureCode(*found, failure);
        return;
    }
    // Before dispatch no handler has run, so the evidence must be the request's claims and nothing
    // more.
    if (*claims != requestEvidence) mismatch("pre-dispatch target evidence");
    // Resolving has to throw for the claim to hold; a request that resolves falls through to the
    // mismatch at the end.
    try {
        (void)Attribution::resolveRequest(plan);
    } catch (const DesktopTargetIdentityError& error) {
        requireFailureCode(error, failure);
        return;
    }
    mismatch("claimed pre-dispatch target attribution failure");
}

// Also handles responses that failed without dispatch, since those receipts claim no attribution
// failure either.
void validateSuccessfulTargetAttribution(const TovikBridgeOperationReceiptPayload& receipt,
                                         const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response) {
    const bool noDispatch = ResultSemantics::isNoDispatchFailure(response);
    // This failure form identifies no target, so the receipt must not name one, not even the
    // global target.
    if (noDispatch && TovikBridgeOperationReceiptPayload::isCanonicalTargetlessFailureOutcome(outcome(response))) {
        if (receipt.target()) mismatch("no-dispatch failure target");
        return;
    }
    const auto& target = receipt.target();
    if (!target) mismatch("targetless successful attribution");
    try {
        (void)Attribution::resolveRequest(plan);
    } catch (const platform::Error&) {
        mismatch("successful request target contract");
    }
    const TovikBridgeOperation operation = plan.carriageRequest().operation();
    if (isBrowserExecution(operation) && plan.isMutating() && !noDispatch) {
        const auto connection = response.browserExecutionConnectionReceipt();
        if (!connection || !connection->isCanonicalTarget())
            mismatch("browser connection target attribution");
        const TovikBridgeRequest& unwrapped = plan.request().unwrappedOperationRequest();
        if (operation == TovikBridgeOperation::browserConnect) {
            const auto* connect = unwrapped.as<TovikBridgeRequest::BrowserConnect>();
            if (!connect || !connection->matchesConnectRequest(connect->value))
                mismatch("browser connection request attribution");
        } else {
            // A request that names no channel accepts the connection's channel as it is.
            if (const auto channel = plan.request().browserRequestedChannel();
                channel && connection->channel() != channel)
                mismatch("browser connection channel attribution");
            const auto* execute = unwrapped.as<TovikBridgeRequest::BrowserExecute>();
            if (!execute || !execute->value.expectedConnectionReceipt())
                mismatch("browser request connection attribution");
            if (*execute->value.expectedConnectionReceipt() != *connection)
                mismatch("browser connection request attribution");
        }
        // An external browser is identified by the connection receipt itself, so the comparison
        // ends here and never reaches the general resolution.
        if (connection->isCanonicalExternalTarget()) {
            if (receipt.target() != TovikBridgeOperationTargetReceipt::browser(*connection) ||
                receipt.focusedElement())
                mismatch("external browser connection target attribution");
            return;
        }
    }
    if (target->is<TovikBridgeOperationTargetReceipt::Browser>() && !isBrowserExecution(operation))
        mismatch("browser target used outside external browser execution");
    const auto resolved = receipt.resolvedTargetIdentity();
    std::optional<DesktopTargetIdentity> handled;
    // Chooses whether the receipt's own identity is passed to resolve as the handler's result.
    // Where handled stays empty, the identity must come from the plan and response alone.
    switch (plan.target().policy) {
    case TargetPolicy::handlerRequired:
    case TargetPolicy::handlerResolvedOrGlobal:
    case TargetPolicy::external:
        handled = resolved;
        break;
    // The receipt's identity counts only when an error envelope carries a target receipt;
    // otherwise the response has to supply the target.
    case TargetPolicy::responseResolved: {
        const auto envelope = errorEnvelope(response);
        if (envelope && envelope->actionTargetReceipt()) handled = resolved;
        break;
    }
    case TargetPolicy::notApplicable:
    case TargetPolicy::requestDependent:
    case TargetPolicy::global:
    case TargetPolicy::requestPinned:
        break;
    }
    std::optional<DesktopTargetIdentity> identity;
    try {
        identity = Attribution::resolve(plan, response, handled);
    } catch (const platform::Error&) {
        mismatch("canonical target attribution evidence");
    }
    // The focused element sits beside the target in the receipt, so equal targets alone are not
    // enough.
    const TovikBridgeResolvedOperationTarget expected(identity);
    if (*target != expected.target || receipt.focusedElement() != expected.focusedElement)
        mismatch("canonical target attribution");
}

} // namespace tovik::bridge::TovikBridgeOperationReceiptSemantics
