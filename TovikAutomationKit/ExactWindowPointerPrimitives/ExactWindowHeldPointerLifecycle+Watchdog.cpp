/*
 * Watches a pressed hold and lets its button go. The watchdog task wakes at intervals, tests the
 * hold's owner, deadline, process and route, and at the first loss only signals a reason; it posts
 * no input itself. That signal wakes `holdButton`, which calls `releaseButton` for the mouse-up
 * and then `cleanUp` to turn the result into the hold's recorded ending. The shared state is the
 * hold's record in `holds_`, read in the main domain and looked up again after each sleep.
 */
#include <memory>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycle.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Called by `holdButton` once the dispatch is stored, because `watch` gives up on a hold without
// one. The task refers to the lifecycle weakly until it starts, then keeps it alive until `watch`
// returns.
void ExactWindowHeldPointerLifecycle::startWatchdog(const platform::UUID& token) {
    const auto found = holds_.find(token);
    if (found == holds_.end())
        return;
    const std::weak_ptr<ExactWindowHeldPointerLifecycle> weakSelf = weak_from_this();
    found->second.watchdogTask = platform::Task<void>::unstructured([weakSelf, token] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        platform::MainActor::run([&] { self->watch(token); });
    });
}

void ExactWindowHeldPointerLifecycle::watch(const platform::UUID& token) {
    // A check that throws decides nothing at this tick: the next one asks again, and the checks
    // after it still run, so a failing read never keeps a hold from expiring.
    const auto holds = [](const auto& check) {
        try {
            return check();
        } catch (...) {
            return false;
        }
    };
    for (;;) {
        // Tested before the sleep and again after the checks, as `holdButton` and `completeHold`
        // cancel this task when the hold ends.
        if (platform::isCancelled())
            return;
        try {
            // A sleeper that throws ends the watch, which covers a sleep broken off by
            // cancellation.
            watchdogSleeper_();
        } catch (...) {
            return;
        }
        // The hold may have ended or been pruned during the sleep, so no iterator or reference is
        // kept from one round to the next.
        const auto found = holds_.find(token);
        if (found == holds_.end())
            return;
        const HoldState& hold = found->second;
        if (hold.terminalSignal->value() || !hold.dispatch)
            return;
        const auto& routed = hold.dispatch->receipt;
        // The first that holds, in this order, is the reason.
        std::optional<ExactWindowHeldPointerTerminalReason> reason;
        if (holds([&] { return !ownerBindingIsCurrent(hold.owner); }))
            reason = ExactWindowHeldPointerTerminalReason::ownerDisconnected;
        else if (holds([&] { return monotonicNow_() >= hold.expirationDeadline; }))
            reason = ExactWindowHeldPointerTerminalReason::expired;
        else if (holds([&] { return !pointerDriver_.processGenerationIsCurrent(routed); }))
            reason = ExactWindowHeldPointerTerminalReason::processGenerationChanged;
        else if (holds([&] { return !pointerDriver_.routeIsCurrent(routed); }))
            reason = ExactWindowHeldPointerTerminalReason::windowChanged;
        if (reason) {
            // One signal is enough: the hold now ends by itself, and further rounds could add
            // nothing.
            signalTerminal(token, *reason);
            return;
        }
        if (platform::isCancelled())
            return;
    }
}

// Tries the mouse-up at most twice and reports the result as a value, since `holdButton` must go
// on to record an ending whatever happens. The three fields are: posted, generation gone, and the
// error if there was one. The generation is checked again on the second try, because the process
// may have gone in between.
ExactWindowHeldPointerLifecycle::ButtonRelease ExactWindowHeldPointerLifecycle::releaseButton(
    const WindowRoutedPointerDriver::HeldPointerDispatch& dispatch) const noexcept {
    ButtonRelease release;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool handedOver = false;
        try {
            // A process id that another generation now holds never gets the button back.
            if (!pointerDriver_.processGenerationIsCurrent(dispatch.receipt))
                return ButtonRelease{false, true, nullptr};
            pointerDriver_.postHeldUp(dispatch, &handedOver);
            return ButtonRelease{true, false, nullptr};
        } catch (const TovikError&) {
            // The driver's own refusal: asking again gets the same answer.
            return ButtonRelease{false, false, std::current_exception()};
        } catch (...) {
            release = ButtonRelease{false, false, std::current_exception()};
            // A mouse-up that was handed over is never sent twice; one that a failing step kept
            // back (a read, memory) is tried once more.
            if (handedOver)
                return release;
        }
    }
    return release;
}

// Only builds the answer; the button has been dealt with by now. The outcome covers one unit, the
// mouse-up, while the last field is the total for the hold: 7 units before the release become 8.
ExactWindowHeldPointerLifecycle::TerminalResolution
ExactWindowHeldPointerLifecycle::cleanUp(const ExactWindowHeldPointerReceipt& receipt,
                                         ExactWindowHeldPointerTerminalReason reason,
                                         const ButtonRelease& release, std::int64_t dispatchedUnitCount) {
    if (release.generationGone)
        return cleanupFailure(
            dispatchedUnitCount,
            "The original process generation disappeared; mouse-up was not sent to a recycled PID");
    if (!release.posted)
        return cleanupFailure(dispatchedUnitCount, platform::localizedDescriptionOf(release.failure));
    return ExactWindowHeldPointerTermination{
        receipt, reason,
        DesktopActionOutcome::dispatchedUnverified(
            DesktopActionOutcome::Route::local,
            DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                                           DesktopActionOutcome::Delivery::Mode::background},
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::one()),
        dispatchedUnitCount + 1};
}

// `unitCount` holds what was dispatched before the release and leaves the mouse-up out, as its
// delivery is not established.
DesktopActionFailure ExactWindowHeldPointerLifecycle::cleanupFailure(std::int64_t unitCount,
                                                                     std::string cause) {
    return DesktopActionFailure::partial(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                                       DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::DispatchUnitCount::make(unitCount), "Held pointer cleanup did not complete",
        "The original target generation must be inspected before any further pointer input.",
        std::move(cause));
}

} // namespace tovik::automation
