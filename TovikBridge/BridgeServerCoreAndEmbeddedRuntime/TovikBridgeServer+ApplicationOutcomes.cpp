#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "TovikAutomationKit/ApplicationLifecycle/ApplicationActionResultSemantics.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace application_outcomes {

using Outcome = DesktopActionOutcome;

bool outcomeRefusedBeforeDispatch(const Outcome& outcome) {
    return outcome.state() == Outcome::State::refused && !outcome.dispatchState().mutationDispatched();
}

} // namespace application_outcomes

using namespace application_outcomes;

DesktopActionOutcome
TovikBridgeServer::requireCanonicalMutationOutcome(const std::optional<DesktopActionOutcome>& outcome,
                                                   std::string_view operation) {
    const std::string label(operation);
    if (!outcome)
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
            std::nullopt, "The " + label + " provider returned without a canonical action outcome.",
            "Observe the target before retrying and update the runtime host.", std::nullopt);
    if (outcomeRefusedBeforeDispatch(*outcome)) {
        if (auto failure = DesktopActionFailure::make(
                *outcome, "The " + label + " provider refused the request before dispatch.",
                "Follow the canonical refusal metadata before retrying."))
            throw *failure;
    }
    // Whether anything else counts as success is the handler's to judge.
    return *outcome;
}

automation::DesktopTargetIdentity
TovikBridgeServer::requireActionTarget(const std::optional<automation::DesktopTargetIdentity>& target,
                                       const std::optional<DesktopActionOutcome>& outcome,
                                       std::string_view operation) {
    const std::string label(operation);
    if (outcome && outcomeRefusedBeforeDispatch(*outcome)) {
        // The refusal wins over any target the service also named.
        if (auto failure = DesktopActionFailure::make(
                *outcome, "The " + label + " service refused the request before dispatch.",
                "Follow the refusal escalation before retrying."))
            throw *failure;
    }
    if (!target)
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
            std::nullopt, "The " + label + " service completed without an exact target identity.",
            "Observe the intended target before retrying and update the runtime host.", std::nullopt);
    return *target;
}

DesktopActionOutcome
TovikBridgeServer::applicationFallbackOutcome(DesktopActionOutcome::Delivery::Mode mode) {
    return Outcome::dispatchedUnverified(
        Outcome::Route::local, Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework, mode},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::one());
}

DesktopActionOutcome
TovikBridgeServer::requireApplicationOutcome(const std::optional<DesktopActionOutcome>& outcome,
                                             std::string_view operation, bool resultAware,
                                             DesktopActionOutcome::Delivery::Mode fallbackMode,
                                             const std::optional<DesktopActionTargetReceipt>& targetReceipt) {
    if (!outcome) {
        // A service that can report an outcome and did not may have done anything.
        if (resultAware)
            throw DesktopActionFailure::indeterminate(
                Outcome::Route::bridge, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
                std::nullopt,
                std::string(operation) + " result provider returned without a canonical outcome.",
                "Observe the application before retrying and update the runtime host.", std::nullopt)
                .attributed(targetReceipt);
        return applicationFallbackOutcome(fallbackMode);
    }
    if (TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get()) {
        try {
            automation::ApplicationActionResultSemantics::requireSuccessfulOutcome(outcome, operation);
        } catch (const DesktopActionFailure& failure) {
            throw failure.attributed(targetReceipt);
        }
    }
    return *outcome;
}

DesktopActionTargetReceipt
TovikBridgeServer::applicationTargetReceipt(const automation::ApplicationProcessIdentity& identity) {
    return DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity,
                                      std::nullopt};
}

std::optional<DesktopActionTargetReceipt>
TovikBridgeServer::applicationTargetReceipt(const automation::ServiceApplicationInfo& application) {
    if (!application.processStartIdentity)
        return std::nullopt;
    return DesktopActionTargetReceipt{application.processIdentifier, *application.processStartIdentity,
                                      std::nullopt};
}

std::optional<DesktopActionTargetReceipt>
TovikBridgeServer::applicationTargetReceipt(const std::optional<automation::DesktopTargetIdentity>& target) {
    if (!target)
        return std::nullopt;
    return applicationTargetReceipt(target->processIdentity());
}

} // namespace tovik::bridge
