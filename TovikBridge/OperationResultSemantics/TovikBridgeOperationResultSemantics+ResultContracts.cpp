#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+DeliveryRules.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+TypedResponseRules.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

namespace {

using Outcome = DesktopActionOutcome;
using State = Outcome::State;
using Route = Outcome::Route;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Policy = TovikBridgeRequestPlan::SuccessResponsePolicy;

bool hasNoDispatch(const Outcome& outcome) { return outcome.dispatchState().is<Outcome::DispatchState::None>(); }

bool isPlainNoChange(const Outcome& outcome) { return !outcome.delivery() && hasNoDispatch(outcome); }

std::optional<std::int64_t> countOf(const Outcome& outcome) {
    if (const auto count = outcome.dispatchState().unitCount())
        return count->rawValue();
    return std::nullopt;
}

bool stateIsOneOf(const Outcome& outcome, std::initializer_list<State> states) {
    return std::find(states.begin(), states.end(), outcome.state()) != states.end();
}

// The hotkeys guarded by a clipboard claim or prepared in the background may only fail in a
// state that says plainly whether input went out.
const TovikBridgeExactWindowHotkeyRequest* guardedHotkey(const TovikBridgeRequestPlan& plan) {
    const auto* hotkey = plan.request().as<TovikBridgeRequest::ExactWindowTargetedHotkey>();
    if (hotkey && (hotkey->value.clipboardClaim || hotkey->value.backgroundPreparation))
        return &hotkey->value;
    return nullptr;
}

bool deliveryAgnosticUnitsAccept(const std::optional<UnitPolicy>& units, std::int64_t count) {
    if (!units)
        return false;
    return units->visit(platform::Overloaded{
        [&](const UnitPolicy::Exact& exact) { return count == exact.count; },
        [&](const UnitPolicy::OneOf& oneOf) {
            return std::find(oneOf.counts.begin(), oneOf.counts.end(), count) != oneOf.counts.end();
        },
        [&](const UnitPolicy::Range& range) { return range.lowerBound <= count && count <= range.upperBound; },
        [](const UnitPolicy::Positive&) { return true; },
        [](const UnitPolicy::Variable&) { return true; },
    });
}

DesktopActionFailure unprovenSuccess(std::optional<Outcome::Delivery> delivery, std::string message,
                                     std::string hintText) {
    return DesktopActionFailure::indeterminate(Route::bridge, delivery, Outcome::IndeterminateEvidence::completionUnknown,
                                               std::nullopt, std::move(message), std::move(hintText), std::nullopt);
}

// The outcome a projection or an error envelope reports, the projection's own first.
std::optional<Outcome> reportedOutcome(const std::optional<Outcome::Projection>& projection,
                                       const TovikBridgeErrorEnvelope* envelope) {
    if (projection)
        return projection->outcome();
    if (envelope && envelope->actionOutcome())
        return envelope->actionOutcome()->outcome();
    return std::nullopt;
}

} // namespace

FailureStage preDispatchStage(TovikBridgeErrorCode code) {
    switch (code) {
    case TovikBridgeErrorCode::permissionDenied: return FailureStage::permissionDenied;
    case TovikBridgeErrorCode::notFound: return FailureStage::targetUnavailable;
    case TovikBridgeErrorCode::timeout: return FailureStage::requestCancelled;
    case TovikBridgeErrorCode::invalidRequest:
    case TovikBridgeErrorCode::decodingFailed: return FailureStage::invalidRequest;
    case TovikBridgeErrorCode::operationNotSupported: return FailureStage::operationUnsupported;
    case TovikBridgeErrorCode::serverBusy:
    case TovikBridgeErrorCode::unauthorizedClient: return FailureStage::transportSessionUnavailable;
    case TovikBridgeErrorCode::versionMismatch:
    case TovikBridgeErrorCode::internalError: return FailureStage::runtimeIncompatible;
    }
    return FailureStage::runtimeIncompatible;
}

std::string_view hint(FailureStage stage) {
    switch (stage) {
    case FailureStage::invalidRequest:
        return "Correct the request before retrying.";
    case FailureStage::permissionDenied:
        return "Grant the required permission before retrying.";
    case FailureStage::targetUnavailable:
        return "Refresh the exact target before retrying.";
    case FailureStage::transportSessionUnavailable:
        return "Reconnect the Bridge session before retrying.";
    case FailureStage::requestCancelled:
        return "Submit a new request only if the operation is still wanted.";
    case FailureStage::runtimeIncompatible:
        return "Update the Bridge runtime before retrying.";
    case FailureStage::foregroundConsentRequired:
        return "Retry only with explicit foreground consent.";
    case FailureStage::operationUnsupported:
        return "Use a host that supports this operation.";
    case FailureStage::completionUnknown:
        return "Observe the intended target before retrying this operation.";
    }
    return "";
}

std::optional<DesktopActionOutcome::RefusalReason> refusalReason(FailureStage stage) {
    using Reason = Outcome::RefusalReason;
    switch (stage) {
    case FailureStage::invalidRequest:
        return Reason::invalidRequest;
    case FailureStage::permissionDenied:
        return Reason::permissionDenied;
    case FailureStage::targetUnavailable:
        return Reason::targetUnavailable;
    case FailureStage::transportSessionUnavailable:
        return Reason::transportSessionUnavailable;
    case FailureStage::requestCancelled:
        return Reason::requestCancelled;
    case FailureStage::runtimeIncompatible:
        return Reason::runtimeIncompatible;
    case FailureStage::foregroundConsentRequired:
        return Reason::foregroundConsentRequired;
    case FailureStage::operationUnsupported:
        return Reason::operationUnsupported;
    case FailureStage::completionUnknown:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DesktopActionFailure> actionFailure(const TovikBridgeResponse& response) {
    if (const auto* attested = response.as<TovikBridgeResponse::AttestedOperation>())
        return actionFailure(attested->value->response);
    if (const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>())
        return actionFailure(projected->value->response);
    if (const auto* tool = response.as<TovikBridgeResponse::BrowserToolResponse>())
        return tool->value.actionFailure;
    if (const auto* error = response.as<TovikBridgeResponse::Error>())
        return error->value.desktopActionFailure();
    return std::nullopt;
}

bool isNoDispatchFailure(const TovikBridgeResponse& response) {
    if (const auto* error = response.as<TovikBridgeResponse::Error>()) {
        const auto outcome = reportedOutcome(std::nullopt, &error->value);
        return outcome && hasNoDispatch(*outcome);
    }
    if (const auto* tool = response.as<TovikBridgeResponse::BrowserToolResponse>())
        return tool->value.actionFailure && hasNoDispatch(tool->value.actionFailure->outcome());
    if (const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>()) {
        const TovikBridgeResponse& carried = projected->value->response;
        if (const auto* tool = carried.as<TovikBridgeResponse::BrowserToolResponse>()) {
            std::optional<Outcome> outcome;
            if (projected->value->outcome)
                outcome = projected->value->outcome->outcome();
            else if (tool->value.actionFailure)
                outcome = tool->value.actionFailure->outcome();
            return outcome && hasNoDispatch(*outcome);
        }
        const auto* inner = carried.as<TovikBridgeResponse::Error>();
        if (!inner)
            return false;
        const auto outcome = reportedOutcome(projected->value->outcome, &inner->value);
        return outcome && hasNoDispatch(*outcome);
    }
    return false;
}

bool isDispatchedFailure(const TovikBridgeResponse& response) {
    std::optional<Outcome> outcome;
    if (const auto* error = response.as<TovikBridgeResponse::Error>()) {
        outcome = reportedOutcome(std::nullopt, &error->value);
    } else if (const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>()) {
        if (const auto* inner = projected->value->response.as<TovikBridgeResponse::Error>())
            outcome = reportedOutcome(projected->value->outcome, &inner->value);
    }
    return outcome && !outcome->isConfirmed() && !hasNoDispatch(*outcome);
}

bool successResponseMatchesPolicy(const std::optional<TovikBridgeResponse>& response, const DesktopActionOutcome& outcome,
                                  const TovikBridgeRequestPlan& plan) {
    switch (plan.result().successResponsePolicy) {
    case Policy::ordinary:
        return true;
    case Policy::errorOnly:
        return false;
    case Policy::quitBoolean: {
        const auto* value = response ? response->as<TovikBridgeResponse::Bool>() : nullptr;
        if (!value)
            return false;
        return value->value ? stateIsOneOf(outcome, {State::confirmedChange, State::dispatchedUnverified})
                            : stateIsOneOf(outcome, {State::suspectedNoop, State::dispatchedUnverified});
    }
    case Policy::heldPointerTerminalReplay: {
        if (outcome.state() == State::dispatchedUnverified)
            return true;
        if (outcome.state() != State::confirmedNoChange || !response)
            return false;
        const auto* termination = response->as<TovikBridgeResponse::ExactWindowHeldPointerTermination>();
        if (!termination || !termination->value)
            return false;
        const auto& value = *termination->value;
        return value.reason == automation::ExactWindowHeldPointerTerminalReason::ownerDisconnected &&
               value.lifecycleDispatchedUnitCount == 0 && value.cleanupOutcome.state() == State::confirmedNoChange &&
               isPlainNoChange(value.cleanupOutcome);
    }
    }
    return false;
}

bool successfulOutcomeMatchesContract(const DesktopActionOutcome& outcome,
                                      const std::optional<TovikBridgeResponse>& response,
                                      const TovikBridgeRequestPlan& plan) {
    if (outcome.route() != Route::bridge || !plan.isMutating())
        return false;
    const auto& allowed = plan.result().allowedSuccessStates;
    if (std::find(allowed.begin(), allowed.end(), outcome.state()) == allowed.end())
        return false;
    if (!successResponseMatchesPolicy(response, outcome, plan))
        return false;
    if (outcome.state() == State::confirmedChange)
        if (const auto* typing = plan.result().typedResponseRule.as<TypedResponseRule::TypeActions>();
            typing && !typing->rule.allowsConfirmedChange)
            return false;
    if (outcome.state() == State::confirmedNoChange)
        return isPlainNoChange(outcome);
    const DeliveryRule* rule = plan.deliveryRule(outcome.delivery());
    return rule && rule->allowsSuccessfulOutcome && rule->units.acceptsSuccessful(outcome.dispatchState().unitCount());
}

bool failureOutcomeMatchesContract(const DesktopActionOutcome& outcome, const TovikBridgeRequestPlan& plan) {
    if (outcome.route() != Route::bridge || outcome.isConfirmed())
        return false;
    const TovikBridgeExactWindowHotkeyRequest* hotkey = guardedHotkey(plan);
    if ((plan.descriptor().operation == TovikBridgeOperation::exactWindowDrag || hotkey) &&
        !stateIsOneOf(outcome, {State::refused, State::dispatchedUnverified, State::indeterminate}))
        return false;
    if (outcome.state() == State::refused)
        return isPlainNoChange(outcome);
    const auto count = countOf(outcome);
    if (const auto& delivery = outcome.delivery()) {
        const DeliveryRule* rule = plan.deliveryRule(delivery);
        if (!rule)
            return false;
        // A prepared background chord takes between two and eight composite events.
        if (hotkey && hotkey->backgroundPreparation &&
            delivery->mechanism == Outcome::Delivery::Mechanism::composite && count && (*count < 2 || *count > 8))
            return false;
        if (const auto units = plan.result().typedResponseRule.typeActionDispatchUnits())
            return units->acceptsFailureProgress(outcome.dispatchState().unitCount());
        return rule->acceptsFailureProgress(outcome.dispatchState().unitCount());
    }
    if (outcome.state() != State::indeterminate)
        return false;
    if (!count)
        return true;
    return deliveryAgnosticUnitsAccept(plan.result().deliveryAgnosticFailureUnits, *count);
}

bool nonErrorResponseAllowsFailureOutcome(const TovikBridgeResponse& response, const DesktopActionOutcome& outcome,
                                          const TovikBridgeRequestPlan& plan) {
    const auto* value = response.as<TovikBridgeResponse::Bool>();
    return plan.result().successResponsePolicy == Policy::quitBoolean && value && !value->value &&
           outcome.state() == State::refused &&
           outcome.refusalReason() == Outcome::RefusalReason::targetUnavailable && hasNoDispatch(outcome) &&
           failureOutcomeMatchesContract(outcome, plan);
}

TovikBridgeHandledResponse finalizeSuccessful(const TovikBridgeRequestPlan& plan,
                                              const TovikBridgeHandledResponse& handled) {
    if (plan.vocabulary() == TovikBridgeRequestPlan::Vocabulary::legacy || !plan.isMutating())
        return handled;

    if (!handled.mutation) {
        if (const auto failure = actionFailure(handled.response))
            throw failure->routed(Route::bridge);
        if (!handled.response.is<TovikBridgeResponse::Error>() && !plan.responseMatches(handled.response))
            throw unprovenSuccess(std::nullopt,
                                  "Bridge operation returned a response that cannot prove successful completion.",
                                  "Observe the target before retrying and update the Bridge handler.");
        const std::vector<DeliveryRule> rules = plan.successfulDeliveryRules();
        std::optional<Outcome::Delivery> delivery;
        if (rules.size() == 1)
            delivery = rules.front().delivery;
        const auto count = delivery ? plan.defaultSuccessfulDispatchUnitCount(*delivery) : std::nullopt;
        if (!count)
            throw unprovenSuccess(
                delivery, "Bridge operation completed without one provable delivery route and exact dispatch count.",
                "Observe the target before retrying and update the Bridge handler to return a canonical result.");
        std::optional<Disposition> disposition;
        if (handled.readTargetIdentity) {
            disposition = Disposition::handlerResolved(*handled.readTargetIdentity);
        } else {
            switch (plan.target().policy) {
            case TargetPolicy::global:
                disposition = Disposition::global();
                break;
            case TargetPolicy::requestPinned:
                disposition = Disposition::requestPinned();
                break;
            case TargetPolicy::responseResolved:
                disposition = Disposition::responseResolved();
                break;
            case TargetPolicy::notApplicable:
            case TargetPolicy::requestDependent:
            case TargetPolicy::handlerRequired:
            case TargetPolicy::handlerResolvedOrGlobal:
            case TargetPolicy::external:
                break;
            }
        }
        // A plan whose target the handler must name cannot be proven without one; the two
        // policies no mutating plan carries are refused the same way rather than guessed.
        if (!disposition)
            throw unprovenSuccess(delivery, "Bridge operation completed without its required exact target result.",
                                  "Observe the intended target before retrying and update the Bridge host.");
        TovikBridgeHandledResponse result = handled;
        result.mutation = TovikBridgeHandledResponse::Mutation{
            Outcome::dispatchedUnverified(Route::bridge, *delivery, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                          count),
            *disposition};
        return result;
    }

    TovikBridgeHandledResponse result = handled;
    Outcome& outcome = result.mutation->outcome;
    if (!outcome.dispatchState().unitCount() && outcome.delivery())
        if (const auto count = plan.defaultSuccessfulDispatchUnitCount(*outcome.delivery()))
            outcome = outcome.fillingSuccessfulDispatchUnitCount(*count);
    if (actionFailure(result.response))
        return result;
    if (!stateIsOneOf(outcome, {State::partial, State::refused, State::indeterminate}))
        return result;
    const Outcome routed = outcome.routed(Route::bridge);
    if (!failureOutcomeMatchesContract(routed, plan))
        return result;
    auto failure = DesktopActionFailure::make(routed, "The desktop action provider returned a non-success result.",
                                              "Follow the canonical outcome metadata before deciding whether to retry.");
    if (!failure)
        return result;
    if (result.mutation->target.is<Disposition::ResponseResolved>() && !hasNoDispatch(outcome)) {
        // Input may have gone out: the failure must name what it went to, or not be reported at all.
        const auto identity =
            TovikBridgeOperationTargetAttribution::resolve(plan, result.response, result.readTargetIdentity);
        if (!identity)
            throw automation::DesktopTargetIdentityError::incompleteExactWindow();
        result.mutation->target = Disposition::handlerResolved(*identity);
        failure = failure->attributed(automation::actionTargetReceipt(*identity));
    }
    result.response = TovikBridgeResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, *failure));
    return result;
}

void validateSuccessfulTargetDisposition(const TovikBridgeRequestPlan& plan, const TovikBridgeHandledResponse& handled) {
    if (!plan.isMutating() || isNoDispatchFailure(handled.response))
        return;
    const TargetPolicy policy = plan.target().policy;
    const auto refuse = [] { throw automation::DesktopTargetIdentityError::incompleteExactWindow(); };

    if (handled.mutation) {
        const Disposition& target = handled.mutation->target;
        const bool handlerResolved = target.is<Disposition::HandlerResolved>();
        bool accepted = false;
        switch (policy) {
        case TargetPolicy::global:
            accepted = target.is<Disposition::Global>();
            break;
        case TargetPolicy::requestPinned:
            accepted = handlerResolved || target.is<Disposition::RequestPinned>();
            break;
        case TargetPolicy::handlerRequired:
            accepted = handlerResolved;
            break;
        case TargetPolicy::handlerResolvedOrGlobal:
            // The global desktop only when provably nothing happened to anything.
            accepted = handlerResolved || (target.is<Disposition::Global>() &&
                                           handled.mutation->outcome.state() == State::confirmedNoChange &&
                                           isPlainNoChange(handled.mutation->outcome));
            break;
        case TargetPolicy::responseResolved:
            accepted = handlerResolved || target.is<Disposition::ResponseResolved>();
            break;
        case TargetPolicy::external:
            accepted = handlerResolved || target.is<Disposition::ExternalBrowser>() ||
                       target.is<Disposition::ResponseResolved>();
            break;
        case TargetPolicy::notApplicable:
        case TargetPolicy::requestDependent:
            break;
        }
        if (!accepted)
            refuse();
        return;
    }

    if (!isDispatchedFailure(handled.response))
        refuse();
    switch (policy) {
    case TargetPolicy::global:
        return;
    case TargetPolicy::requestPinned:
        if (!TovikBridgeOperationTargetAttribution::resolveRequest(plan))
            refuse();
        return;
    case TargetPolicy::handlerRequired:
    case TargetPolicy::handlerResolvedOrGlobal:
    case TargetPolicy::responseResolved:
    case TargetPolicy::external: {
        const auto failure = actionFailure(handled.response);
        if (!failure || !failure->targetReceipt())
            refuse();
        return;
    }
    case TargetPolicy::notApplicable:
    case TargetPolicy::requestDependent:
        refuse();
        return;
    }
    refuse();
}

TovikBridgeErrorEnvelope removingReceiptOnlyFailureVocabulary(const TovikBridgeErrorEnvelope& envelope) {
    const auto& projection = envelope.actionOutcome();
    if (!projection)
        return envelope;
    const Outcome& outcome = projection->outcome();
    const auto reason = outcome.refusalReason();
    if (reason == Outcome::RefusalReason::transportSessionUnavailable ||
        reason == Outcome::RefusalReason::requestCancelled || outcome.escalation() == Outcome::Escalation::reconnectSession)
        return envelope.legacyCompatible();
    return envelope;
}

TovikBridgeErrorEnvelope canonicalFailure(const TovikBridgeErrorEnvelope& envelope, const TovikBridgeRequestPlan& plan,
                                          FailureStage stage) {
    TovikBridgeErrorEnvelope current = envelope;
    if (plan.vocabulary() == TovikBridgeRequestPlan::Vocabulary::legacy) {
        current = removingReceiptOnlyFailureVocabulary(envelope);
        if (stage == FailureStage::requestCancelled)
            return current;
        // Peers without the receipt vocabulary know no session refusal: theirs is a runtime
        // that cannot serve the request.
        if (stage == FailureStage::transportSessionUnavailable)
            stage = FailureStage::runtimeIncompatible;
    }
    if (!plan.isMutating() || current.actionOutcome())
        return current;
    const auto reason = refusalReason(stage);
    DesktopActionFailure failure =
        reason ? DesktopActionFailure::preDispatchRefusal(Route::bridge, *reason, current.message(),
                                                          std::string(hint(stage)), current.details(), std::nullopt)
               : DesktopActionFailure::indeterminate(Route::bridge, std::nullopt,
                                                     Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                                                     current.message(), std::string(hint(stage)), current.details());
    failure = failure.preservingScreenCaptureKitDiagnostic(current.screenCaptureKitOwnershipDiagnostic());
    return TovikBridgeErrorEnvelope(current.errorCode(), failure, current.details(), current.permission(),
                                    current.kind(), current.context());
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
