#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSemantics.hpp"

#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::UIAutomationActionResultSemantics {

namespace {

using Outcome = DesktopActionOutcome;
using Evidence = DesktopTargetIdentity::Evidence;
using MaybeText = std::optional<std::string>;
using Receipt = std::optional<DesktopActionTargetReceipt>;

std::string orDefault(const MaybeText& message, std::string_view operation, std::string_view suffix) {
    if (message)
        return *message;
    return std::string(operation) + std::string(suffix);
}

bool refusedBeforeDispatch(const std::optional<Outcome>& outcome) {
    return outcome && outcome->state() == Outcome::State::refused &&
           outcome->dispatchState().is<Outcome::DispatchState::None>();
}

std::optional<DispatchUnitCount> unitCount(const std::optional<Outcome>& outcome) {
    return outcome ? outcome->dispatchState().unitCount() : std::nullopt;
}

// May have been dispatched, completion unknown: the agent must observe before retrying.
DesktopActionFailure indeterminate(Route route, const std::optional<Delivery>& delivery,
                                   const std::optional<DispatchUnitCount>& count, std::string message,
                                   std::string hint, MaybeText cause = std::nullopt) {
    return DesktopActionFailure::indeterminate(route, delivery,
                                               Outcome::IndeterminateEvidence::completionUnknown, count,
                                               std::move(message), std::move(hint), std::move(cause));
}

// F1: nothing came back to judge.
DesktopActionFailure missingOutcome(std::string_view operation, const MaybeText& message,
                                    const std::string& hint, Route route,
                                    const std::optional<Delivery>& delivery,
                                    const std::optional<DispatchUnitCount>& count, const Receipt& receipt) {
    return indeterminate(route, delivery, count,
                         orDefault(message, operation, " returned without a canonical outcome."), hint)
        .attributed(receipt);
}

// F2 for a confirmed outcome the policy refused, F3 (the outcome itself) for any other.
DesktopActionOutcome acceptOrThrow(const Outcome& outcome, const SuccessPolicy& policy,
                                   std::string_view operation, const Receipt& receipt,
                                   const MaybeText& rejectedOutcomeMessage,
                                   const std::string& rejectedOutcomeHint,
                                   const MaybeText& disallowedDeliveryMessage,
                                   const MaybeText& disallowedDeliveryHint) {
    if (policy.accepts(outcome))
        return outcome;
    if (outcome.isConfirmed()) {
        throw indeterminate(
            outcome.route(), outcome.delivery(), outcome.dispatchState().unitCount(),
            disallowedDeliveryMessage
                ? *disallowedDeliveryMessage
                : orDefault(rejectedOutcomeMessage, operation,
                            " returned a confirmed outcome with disallowed delivery semantics."),
            disallowedDeliveryHint.value_or(rejectedOutcomeHint))
            .attributed(receipt);
    }
    std::optional<DesktopActionFailure> failure = DesktopActionFailure::make(
        outcome, orDefault(rejectedOutcomeMessage, operation, " did not return an accepted outcome."),
        rejectedOutcomeHint, std::nullopt, std::nullopt, receipt);
    PLATFORM_PRECONDITION(failure.has_value(), "An unconfirmed outcome always makes a failure");
    throw *failure;
}

// F6 and F7: the outcome's coordinates, never attributed.
DesktopActionFailure processTargetFailure(const Outcome& outcome, std::string message,
                                          const std::string& hint) {
    return indeterminate(outcome.route(), outcome.delivery(), outcome.dispatchState().unitCount(),
                         std::move(message), hint);
}

} // namespace

std::optional<DesktopActionTargetReceipt> TargetRequirement::expectedReceipt() const {
    if (const Exact* exact = as<Exact>())
        return automation::actionTargetReceipt(exact->expected);
    if (const Compatible* compatible = as<Compatible>())
        return automation::actionTargetReceipt(compatible->expected);
    return std::nullopt;
}

DesktopActionOutcome
requireAcceptedOutcome(const std::optional<DesktopActionOutcome>& outcome, const SuccessPolicy& policy,
                       std::string_view operation,
                       const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                       const MaybeText& missingOutcomeMessage, const MaybeText& rejectedOutcomeMessage,
                       const std::string& missingOutcomeHint, const std::string& rejectedOutcomeHint,
                       const MaybeText& disallowedDeliveryMessage, const MaybeText& disallowedDeliveryHint,
                       Route missingOutcomeRoute, const std::optional<Delivery>& missingOutcomeDelivery,
                       const std::optional<DispatchUnitCount>& missingOutcomeUnitCount) {
    if (!outcome)
        throw missingOutcome(operation, missingOutcomeMessage, missingOutcomeHint, missingOutcomeRoute,
                             missingOutcomeDelivery, missingOutcomeUnitCount, targetReceipt);
    return acceptOrThrow(*outcome, policy, operation, targetReceipt, rejectedOutcomeMessage,
                         rejectedOutcomeHint, disallowedDeliveryMessage, disallowedDeliveryHint);
}

std::optional<DesktopTargetIdentity>
validateTarget(const std::optional<DesktopTargetIdentity>& returned,
               const std::optional<DesktopActionOutcome>& outcome, const TargetRequirement& requirement,
               std::string_view operation, const MaybeText& message, const std::string& hint,
               const MaybeText& contradictoryMessage, const std::string& contradictoryHint,
               const std::optional<Delivery>& fallbackDelivery) {
    // A request that dispatched nothing needs no target.
    if (!returned && refusedBeforeDispatch(outcome))
        return std::nullopt;

    const Route route = outcome ? outcome->route() : Route::local;
    const std::optional<Delivery> delivery =
        outcome && outcome->delivery() ? outcome->delivery() : fallbackDelivery;
    const auto missingTarget = [&](const std::optional<DispatchUnitCount>& count, const Receipt& receipt) {
        return indeterminate(route, delivery, count,
                             orDefault(message, operation, " returned without its required target identity."),
                             hint)
            .attributed(receipt);
    };

    if (const auto* compatible = requirement.as<TargetRequirement::Compatible>()) {
        const DispatchUnitCount count = unitCount(outcome).value_or(DispatchUnitCount::one());
        const Receipt expectedReceipt = automation::actionTargetReceipt(compatible->expected);
        if (!returned)
            throw missingTarget(count, expectedReceipt);
        try {
            return DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve(
                {Evidence(compatible->expected), Evidence(*returned)});
        } catch (const DesktopTargetIdentityError& error) {
            throw indeterminate(
                route, delivery, count,
                orDefault(contradictoryMessage, operation, " returned a contradictory target identity."),
                contradictoryHint, error.localizedDescription())
                .attributed(expectedReceipt);
        }
    }
    if (const auto* exact = requirement.as<TargetRequirement::Exact>()) {
        if (returned && *returned == exact->expected)
            return returned;
        // A different identity is reported as a missing one, not a contradictory one.
        if (refusedBeforeDispatch(outcome))
            return returned;
        throw missingTarget(unitCount(outcome), automation::actionTargetReceipt(exact->expected));
    }
    if (requirement.is<TargetRequirement::Required>() && !returned)
        throw missingTarget(unitCount(outcome), std::nullopt);
    return returned;
}

namespace detail {

DesktopActionOutcome
requireAcceptedResult(const std::optional<DesktopActionOutcome>& outcome,
                      const std::optional<DesktopTargetIdentity>& targetIdentity, const SuccessPolicy& policy,
                      const TargetRequirement& targetRequirement, std::string_view operation,
                      const MaybeText& missingOutcomeMessage, const MaybeText& missingTargetMessage,
                      const MaybeText& rejectedOutcomeMessage, const std::string& missingOutcomeHint,
                      const std::string& missingTargetHint, const MaybeText& contradictoryTargetMessage,
                      const std::string& contradictoryTargetHint, const std::string& rejectedOutcomeHint,
                      const MaybeText& disallowedDeliveryMessage, const MaybeText& disallowedDeliveryHint,
                      Route missingOutcomeRoute, const std::optional<Delivery>& missingOutcomeDelivery,
                      const std::optional<DispatchUnitCount>& missingOutcomeUnitCount) {
    // Without an outcome only what was asked for can be named, not what came back.
    if (!outcome)
        throw missingOutcome(operation, missingOutcomeMessage, missingOutcomeHint, missingOutcomeRoute,
                             missingOutcomeDelivery, missingOutcomeUnitCount,
                             targetRequirement.expectedReceipt());
    validateTarget(targetIdentity, outcome, targetRequirement, operation, missingTargetMessage,
                   missingTargetHint, contradictoryTargetMessage, contradictoryTargetHint,
                   missingOutcomeDelivery);
    const Receipt receipt = targetIdentity ? Receipt(automation::actionTargetReceipt(*targetIdentity))
                                           : targetRequirement.expectedReceipt();
    return acceptOrThrow(*outcome, policy, operation, receipt, rejectedOutcomeMessage, rejectedOutcomeHint,
                         disallowedDeliveryMessage, disallowedDeliveryHint);
}

DesktopActionOutcome requireAcceptedExactProcessResult(
    const std::optional<DesktopActionOutcome>& outcome,
    const std::optional<DesktopTargetIdentity>& targetIdentity,
    const ApplicationProcessIdentity& expectedIdentity, const SuccessPolicy& policy,
    std::string_view operation, const MaybeText& missingOutcomeMessage, const MaybeText& missingTargetMessage,
    const MaybeText& contradictoryTargetMessage, const MaybeText& rejectedOutcomeMessage,
    const std::string& missingOutcomeHint, const std::string& targetHint,
    const std::string& rejectedOutcomeHint) {
    if (!outcome)
        throw missingOutcome(operation, missingOutcomeMessage, missingOutcomeHint, Route::local, std::nullopt,
                             std::nullopt, std::nullopt);
    // Nothing was dispatched, so no target can be wrong.
    if (refusedBeforeDispatch(outcome))
        return acceptOrThrow(*outcome, policy, operation, std::nullopt, rejectedOutcomeMessage,
                             rejectedOutcomeHint, std::nullopt, std::nullopt);
    if (targetIdentity && targetIdentity->processIdentity() != expectedIdentity)
        throw processTargetFailure(
            *outcome,
            orDefault(contradictoryTargetMessage, operation, " returned a contradictory process target."),
            targetHint);
    const DesktopActionOutcome accepted =
        acceptOrThrow(*outcome, policy, operation, automation::actionTargetReceipt(expectedIdentity),
                      rejectedOutcomeMessage, rejectedOutcomeHint, std::nullopt, std::nullopt);
    if (!targetIdentity)
        throw processTargetFailure(
            *outcome,
            orDefault(missingTargetMessage, operation, " returned without its exact process target."),
            targetHint);
    return accepted;
}

DesktopActionOutcome requireConfirmedChange(const std::optional<DesktopActionOutcome>& outcome,
                                            const std::optional<DesktopTargetIdentity>& targetIdentity,
                                            Delivery::Mode deliveryMode,
                                            const TargetRequirement& targetRequirement,
                                            std::string_view operation) {
    const std::string observeHint = "Observe the target before retrying and update the runtime host.";
    const DesktopActionOutcome accepted = requireAcceptedResult(
        outcome, targetIdentity, SuccessPolicy::confirmed(deliveryMode), targetRequirement, operation,
        std::nullopt, std::nullopt, std::nullopt, observeHint, observeHint, std::nullopt,
        "Observe both targets before retrying and update the runtime host.",
        "Follow the canonical escalation metadata before deciding whether to retry.", std::nullopt,
        std::nullopt, Route::local, std::nullopt, std::nullopt);
    if (accepted.state() == Outcome::State::confirmedChange)
        return accepted;
    // An accepted no-change delivered nothing: the destination did not change.
    const Receipt receipt = targetIdentity ? Receipt(automation::actionTargetReceipt(*targetIdentity))
                                           : targetRequirement.expectedReceipt();
    throw DesktopActionFailure::preDispatchRefusal(
        accepted.route(), Outcome::RefusalReason::targetUnavailable,
        std::string(operation) + " did not confirm any change at its destination.",
        "Observe the target before deciding whether to retry.", std::nullopt, std::nullopt)
        .attributed(receipt);
}

} // namespace detail

std::optional<DesktopTargetIdentity> targetIdentity(const UIAutomationTarget& target) {
    return target.visit(platform::Overloaded{
        [](const UIAutomationTarget::Process& process) -> std::optional<DesktopTargetIdentity> {
            // The receipt's pid is used; the target's own pid field is not consulted.
            if (!process.identity())
                return std::nullopt;
            return DesktopTargetIdentity(*process.identity());
        },
        [](const UIAutomationTarget::ExactWindow& window) -> std::optional<DesktopTargetIdentity> {
            return DesktopTargetIdentity(window);
        },
        [](const UIAutomationTarget::Foreground&) -> std::optional<DesktopTargetIdentity> {
            return std::nullopt;
        },
    });
}

std::optional<DesktopActionTargetReceipt> actionTargetReceipt(const UIAutomationTarget& target) {
    const std::optional<DesktopTargetIdentity> identity = targetIdentity(target);
    if (!identity)
        return std::nullopt;
    return automation::actionTargetReceipt(*identity);
}

Delivery keyboardDelivery(const UIAutomationTarget& target) {
    using Mechanism = Delivery::Mechanism;
    using Mode = Delivery::Mode;
    return target.visit(platform::Overloaded{
        [](const UIAutomationTarget::Process&) {
            return Delivery{Mechanism::processTargetedEvents, Mode::background};
        },
        [](const UIAutomationTarget::ExactWindow&) {
            return Delivery{Mechanism::windowTargetedEvents, Mode::background};
        },
        [](const UIAutomationTarget::Foreground&) {
            return Delivery{Mechanism::globalEvents, Mode::foreground};
        },
    });
}

} // namespace tovik::automation::UIAutomationActionResultSemantics
