#include "TovikAutomationKit/ApplicationLifecycle/ApplicationActionResultSemantics.hpp"

#include <string>

#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"

namespace tovik::automation::ApplicationActionResultSemantics {

namespace {

const char* const kEscalationHint =
    "Follow the canonical escalation metadata before deciding whether to retry.";
const char* const kPinnedHint = "Observe the pinned application before retrying and update the runtime host.";

std::string unsuccessfulMessage(std::string_view operation) {
    return std::string(operation) + " did not return a successful application outcome.";
}

// A failure whose completion cannot be known, on the outcome's own route and delivery.
DesktopActionFailure completionUnknown(const DesktopActionOutcome& outcome, std::string message,
                                       std::string hint) {
    return DesktopActionFailure::indeterminate(
        outcome.route(), outcome.delivery(), DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        outcome.dispatchState().unitCount(), std::move(message), std::move(hint), std::nullopt);
}

} // namespace

void requireSuccessfulOutcome(const std::optional<DesktopActionOutcome>& outcome,
                              std::string_view operation) {
    if (!outcome)
        return;
    if (outcome->isAccepted(DesktopActionOutcome::SuccessPolicy::confirmedOrDispatched()))
        return;
    if (outcome->isConfirmed())
        throw completionUnknown(*outcome, unsuccessfulMessage(operation), kEscalationHint);
    const auto failure =
        DesktopActionFailure::make(*outcome, unsuccessfulMessage(operation), kEscalationHint);
    PLATFORM_PRECONDITION(failure.has_value(), "an unconfirmed outcome always makes a failure");
    throw *failure;
}

void detail::requireSuccessfulExactProcessResult(const std::optional<DesktopActionOutcome>& outcome,
                                                 const std::optional<DesktopTargetIdentity>& targetIdentity,
                                                 const ApplicationProcessIdentity& expectedIdentity,
                                                 std::string_view operation) {
    const std::string name(operation);
    const std::string observeHint =
        "Observe the selected application before retrying and update the runtime host.";
    UIAutomationActionResultSemantics::detail::requireAcceptedExactProcessResult(
        outcome, targetIdentity, expectedIdentity,
        DesktopActionOutcome::SuccessPolicy::confirmedOrDispatched(), operation,
        name + " returned without a canonical outcome.",
        name + " returned without the exact process-generation target.",
        name + " returned a different process-generation target.", unsuccessfulMessage(operation),
        observeHint, observeHint, kEscalationHint);
}

void requireConsistentQuitResult(const DesktopActionResult<bool>& result,
                                 const ApplicationProcessIdentity& expectedIdentity,
                                 std::string_view operation, bool requiresCanonicalOutcome,
                                 DesktopActionOutcome::Route missingOutcomeRoute) {
    const DesktopActionTargetReceipt receipt{expectedIdentity.processIdentifier,
                                             expectedIdentity.processStartIdentity, std::nullopt};
    const std::string name(operation);
    if (!result.outcome) {
        if (!requiresCanonicalOutcome)
            return;
        throw DesktopActionFailure::indeterminate(
            missingOutcomeRoute, std::nullopt, DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            std::nullopt, name + " returned without a canonical outcome.", kPinnedHint, std::nullopt)
            .attributed(receipt);
    }
    const DesktopActionOutcome& outcome = *result.outcome;
    if (!result.payload) {
        // Still quitting: the application may terminate after this answer.
        if (outcome.state() == DesktopActionOutcome::State::dispatchedUnverified &&
            outcome.evidence() == DesktopActionOutcome::Evidence::operationStillRunning)
            return;
        if (outcome.isAccepted(DesktopActionOutcome::SuccessPolicy::confirmedOrDispatched()))
            throw completionUnknown(outcome, name + " returned false with a successful canonical outcome.",
                                    kPinnedHint)
                .attributed(receipt);
    }
    try {
        requireSuccessfulOutcome(outcome, operation);
    } catch (const DesktopActionFailure& failure) {
        throw failure.attributed(receipt);
    }
}

} // namespace tovik::automation::ApplicationActionResultSemantics
