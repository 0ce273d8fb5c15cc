/*
 * Turns the result of a desktop action into the handled response, or throws a DesktopActionFailure
 * when the result cannot be vouched for. A result without an outcome is a read; one with an
 * outcome becomes a mutation with a single target. Both methods take the attested setting from
 * TovikBridgeRequestContext, not from a parameter, so they must run while the request's value is
 * in force.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

TovikBridgeHandledResponse
TovikBridgeServer::handledOutcomeResponse(const TovikBridgeResponse& response,
                                          const std::optional<DesktopActionOutcome>& outcome,
                                          const std::optional<automation::DesktopTargetIdentity>& targetIdentity,
                                          const std::optional<TargetDisposition>& fallbackTarget) {
    // Without an outcome the action only read the desktop.
    if (!outcome) return TovikBridgeHandledResponse{response, std::nullopt, std::nullopt, targetIdentity};

    using DispatchState = DesktopActionOutcome::DispatchState;
    const bool attested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
    // Both conditions count: a confirmed outcome that dispatched nothing passes on. Without
    // attested semantics a refusal is recorded as a mutation.
    if (attested && outcome->state() == DesktopActionOutcome::State::refused &&
        outcome->dispatchState().is<DispatchState::None>()) {
        // Never empty: only a confirmed outcome makes no failure, and this one is refused.
        throw *DesktopActionFailure::make(*outcome, "The desktop action was refused before dispatch.",
                                          "Follow the canonical refusal metadata before retrying.");
    }

    const auto mutation = [&](TargetDisposition target) {
        return TovikBridgeHandledResponse{response, TovikBridgeHandledResponse::Mutation{*outcome, std::move(target)},
                                          std::nullopt, std::nullopt};
    };
    // The order is the rule: the target the handler resolved beats the fallback, and external is
    // used only without attested semantics.
    if (targetIdentity) return mutation(TargetDisposition::handlerResolved(*targetIdentity));
    if (fallbackTarget) return mutation(*fallbackTarget);
    if (!attested) return mutation(TargetDisposition::external());

    // The action may have run, and nothing says where: never report that nothing happened.
    const std::optional<DesktopActionOutcome::DispatchUnitCount> unitCount =
        outcome->dispatchState().is<DispatchState::None>() ? std::nullopt : outcome->dispatchState().unitCount();
    // Keeps the delivery and unit count of the outcome it replaces: a confirmed change of 3 units
    // is reported as indeterminate with 3 units.
    throw DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, outcome->delivery(), DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        unitCount, "The desktop action completed without its required exact target receipt.",
        "Observe the intended target before retrying and update the runtime host.", std::nullopt);
}

// May return null when attested semantics are off, so callers must check. With them on, a missing
// provider throws before any action starts.
std::shared_ptr<automation::UIAutomationActionOutcomeProviding> TovikBridgeServer::automationOutcomeService() const {
    auto provider = std::dynamic_pointer_cast<automation::UIAutomationActionOutcomeProviding>(services_->automation());
    if (!provider && TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get())
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
            "The Bridge automation provider cannot attest mutation outcomes.",
            "Update the runtime host before retrying this operation.", std::nullopt, std::nullopt);
    return provider;
}

} // namespace tovik::bridge
