#include "ZefDesktopClient/RequestAndReplyVocabulary/ActionVocabulary.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace zef::client {

namespace {

using VocabularyOutcome = tovik::DesktopActionOutcome;

} // namespace

std::string actionOutcomeWord(const VocabularyOutcome& outcome) {
    // An agent reads "completed" as done, so it is said only of an effect that was seen: the change
    // verified, or found already made. A change handed over without a proof of its effect (accepted,
    // still running, suspected of doing nothing, done in part or lost) may or may not have happened.
    switch (outcome.state()) {
    case VocabularyOutcome::State::confirmedChange:
    case VocabularyOutcome::State::confirmedNoChange:
        return "completed";
    case VocabularyOutcome::State::refused:
        return "refused";
    case VocabularyOutcome::State::dispatchedUnverified:
    case VocabularyOutcome::State::suspectedNoop:
    case VocabularyOutcome::State::partial:
    case VocabularyOutcome::State::indeterminate:
        return "unknown";
    }
    return "unknown";
}

bool actionRequiresFreshObservation(const VocabularyOutcome& outcome) {
    return outcome.dispatchState().mutationDispatched();
}

ActionFailureTerms actionFailureTerms(const std::exception_ptr& error, MutationPhase phase) {
    ActionFailureTerms terms;
    if (const auto* failure = platform::errorAs<tovik::DesktopActionFailure>(error)) {
        const VocabularyOutcome& outcome = failure->outcome();
        const bool dispatched = outcome.dispatchState().mutationDispatched();
        terms.outcome = dispatched ? "unknown" : "refused";
        // A target that went away asks for a fresh look even though nothing was sent.
        terms.requiresFreshObservation =
            dispatched || outcome.escalation() == VocabularyOutcome::Escalation::refreshTarget;
        terms.error.code = failure->standardErrorCode()
                               ? std::string(platform::rawValue(*failure->standardErrorCode()))
                               : std::string(kActionFailedCode);
        terms.error.message = failure->message();
        terms.error.hint = failure->hint();
        terms.nativeOutcome = outcome;
        terms.selectedLeafEvidence = failure->selectedLeafEvidence();
        terms.leaseFlag = dispatched;
        return terms;
    }
    if (const auto* envelope = platform::errorAs<tovik::bridge::TovikBridgeErrorEnvelope>(error)) {
        terms.error.code = std::string(platform::rawValue(envelope->errorCode()));
        terms.error.message = envelope->message();
    } else {
        terms.error.code = std::string(kActionFailedCode);
        terms.error.message = platform::localizedDescriptionOf(error);
    }
    switch (phase) {
    case MutationPhase::requestValidation:
        terms.outcome = "refused";
        terms.requiresFreshObservation = false;
        break;
    case MutationPhase::preparation:
        terms.outcome = "refused";
        terms.requiresFreshObservation = true;
        break;
    case MutationPhase::handedOver:
        terms.outcome = "unknown";
        terms.error.hint = std::string(kActionHandedOverHint);
        terms.requiresFreshObservation = true;
        break;
    }
    return terms;
}

} // namespace zef::client
