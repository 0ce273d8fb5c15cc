// What a focus run's word proves, and by which read:
// - "confirmed_no_change": nothing was sent, and the focus proof held (the owner frontmost, its
//   focused window this one, not minimized; with an attached dialog, the dialog holding it). A
//   run that finds the proof holding before its first dispatch stops there, so a window that was
//   already focused is never reported as changed by the writes that would follow.
// - "confirmed_change": something was sent, each dispatch accepted, and the same proof was read
//   after the last of them. The proof names one window, so no other window passes it.
// - "confirmed_change" too when something was only possibly sent (a write the application
//   answered with an error, or did not answer in time) and the proof was read after it: the run
//   went past the check that finds the window already focused, so the proof read afterwards is
//   the change. A run whose records give no outcome is indeterminate.
#include "TovikAutomationKit/WindowManagementAndFocus/FocusDispatchAccounting.hpp"

#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;

// The count of a dispatch that happened or may have happened; nothing otherwise.
std::optional<Outcome::DispatchUnitCount> focusDispatchedUnits(const Outcome& outcome) {
    return outcome.dispatchState().mutationDispatched() ? outcome.dispatchState().unitCount() : std::nullopt;
}

} // namespace

void FocusDispatchAccounting::recordStep(DesktopActionSequenceAccumulator& accumulator,
                                         const FocusDispatchRecord& record) {
    using Step = DesktopActionSequenceAccumulator::Step;
    if (const auto* accepted = record.as<FocusDispatchRecord::Accepted>()) {
        accumulator.record(
            Step::dispatched(Outcome::Route::local, accepted->delivery, Outcome::DispatchUnitCount::one()));
    } else if (const auto* possible = record.as<FocusDispatchRecord::MayHaveDispatched>()) {
        accumulator.record(Step::mayHaveDispatched(Outcome::Route::local, possible->delivery,
                                                   Outcome::DispatchUnitCount::one()));
    }
}

void FocusDispatchAccounting::report(const DesktopActionOutcome& outcome, const OnDispatch& onDispatch) {
    if (!outcome.delivery() || !onDispatch)
        return;
    const Outcome::Delivery delivery = *outcome.delivery();
    const auto count = outcome.dispatchState().unitCount();
    const std::int64_t units = count ? count->rawValue() : 1;
    const auto& state = outcome.dispatchState();
    if (state.is<Outcome::DispatchState::None>())
        return;
    const bool accepted = state.is<Outcome::DispatchState::Dispatched>();
    for (std::int64_t unit = 0; unit < units; ++unit)
        onDispatch(accepted ? FocusDispatchRecord::accepted(delivery)
                            : FocusDispatchRecord::mayHaveDispatched(delivery));
}

DesktopActionOutcome FocusDispatchAccounting::verifiedFocusOutcome(
    const DesktopActionSequenceAccumulator::Resolution& resolution) {
    const auto& disposition = resolution.mutationDisposition;
    if (disposition.is<DesktopActionMutationDisposition::None>()) {
        if (resolution.outcome && resolution.outcome->state() == Outcome::State::confirmedNoChange)
            return *resolution.outcome;
        return Outcome::confirmedNoChange(Outcome::Route::local);
    }
    if (!resolution.outcome) {
        return Outcome::indeterminate(Outcome::Route::local, std::nullopt,
                                      Outcome::IndeterminateEvidence::completionUnknown,
                                      disposition.unitCount());
    }
    const Outcome& outcome = *resolution.outcome;
    const bool definiteUnverified = disposition.is<DesktopActionMutationDisposition::Definite>() &&
                                    outcome.state() == Outcome::State::dispatchedUnverified;
    const bool possiblySent = disposition.is<DesktopActionMutationDisposition::Possible>() &&
                              outcome.state() == Outcome::State::indeterminate;
    if ((definiteUnverified || possiblySent) && outcome.delivery()) {
        const auto units = outcome.dispatchState().unitCount();
        return Outcome::confirmedChange(outcome.route(), *outcome.delivery(),
                                        units ? units : disposition.unitCount());
    }
    return outcome;
}

DesktopActionOutcome FocusDispatchAccounting::requirePinnedSpaceOutcome(
    const UIAutomationActionResult<>& result, const WindowMutationIdentity& expectedIdentity,
    DesktopActionOutcome::Delivery::Mode requiredDeliveryMode, const std::string& operation) {
    const DesktopActionTargetReceipt receipt{expectedIdentity.ownerProcessIdentifier,
                                             expectedIdentity.ownerProcessStartIdentity,
                                             expectedIdentity.windowID};
    std::optional<DesktopTargetIdentity> expected;
    try {
        if (!expectedIdentity.capturedBounds)
            throw TovikError::snapshotStale("Exact-window Space focus identity has no captured bounds");
        expected.emplace(UIAutomationTarget::ExactWindow(expectedIdentity, *expectedIdentity.capturedBounds,
                                                         std::nullopt));
    } catch (const platform::Error& error) {
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
            operation + " received an incomplete exact-window identity.",
            FreshObservationHint::windowsChanged(), error.localizedDescription(), std::nullopt)
            .attributed(receipt);
    }
    if (!result.outcome) {
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::local,
            Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework, requiredDeliveryMode},
            Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::one(),
            operation + " returned without its required canonical outcome.",
            "Observe the exact window and active Space before retrying.", std::nullopt)
            .attributed(receipt);
    }
    const Outcome& outcome = *result.outcome;
    const bool undispatchedRefusal = outcome.state() == Outcome::State::refused &&
                                     outcome.dispatchState().is<Outcome::DispatchState::None>();
    if (!undispatchedRefusal && result.targetIdentity != expected) {
        throw DesktopActionFailure::indeterminate(
            outcome.route(), outcome.delivery(), Outcome::IndeterminateEvidence::completionUnknown,
            focusDispatchedUnits(outcome),
            operation + " returned a missing or mismatched exact-window target.",
            "Observe the target before retrying and update the runtime host.", std::nullopt)
            .attributed(receipt);
    }
    if (outcome.isAccepted(Outcome::SuccessPolicy(true, false, requiredDeliveryMode)))
        return outcome;
    const std::string hint = "Follow the canonical escalation metadata before deciding whether to retry.";
    if (!outcome.isConfirmed()) {
        if (auto failure =
                DesktopActionFailure::make(outcome, operation + " did not return an accepted outcome.", hint,
                                           std::nullopt, std::nullopt, receipt))
            throw *failure;
    }
    throw DesktopActionFailure::indeterminate(
        outcome.route(), outcome.delivery(), Outcome::IndeterminateEvidence::completionUnknown,
        focusDispatchedUnits(outcome),
        operation + " returned a confirmed outcome with disallowed delivery semantics.", hint, std::nullopt)
        .attributed(receipt);
}

} // namespace tovik::automation
