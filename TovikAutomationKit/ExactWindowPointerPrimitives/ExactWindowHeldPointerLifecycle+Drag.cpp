/*
 * Carries out an exact-window drag as a held pointer that is pressed, moved step by step and let
 * go, all in the main domain. `drag` makes a temporary owner, calls `begin` for the press, `move`
 * for each step and `terminate` for the mouse-up, then disconnects the owner however the drag
 * went. The hold's record in `holds_` carries the dispatch and the unit count from one call to the
 * next, and its terminal signal is how a cancellation, an expiry or a lost owner stops the drag
 * between steps. Failures met once the owner exists are held back until it has been disconnected,
 * then leave through `throwDragFailure`.
 */
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycle.hpp"

namespace tovik::automation {

namespace {

using DragOutcome = DesktopActionOutcome;

DragOutcome::Delivery dragDelivery() {
    return DragOutcome::Delivery{DragOutcome::Delivery::Mechanism::windowTargetedEvents,
                                 DragOutcome::Delivery::Mode::background};
}

// Used only after the press, with a count taken from the hold's termination, so `unitCount`
// already includes the mouse-up.
DesktopActionFailure dragStoppedAfterPrefix(std::int64_t unitCount, std::string cause) {
    return DesktopActionFailure::indeterminate(
        DragOutcome::Route::local, dragDelivery(), DragOutcome::IndeterminateEvidence::completionUnknown,
        DragOutcome::DispatchUnitCount::make(unitCount),
        "Exact-window drag stopped after an accepted prefix; its effect is unknown.",
        "Observe the exact target before another action; mouse-up does not prove the requested drop.",
        std::move(cause));
}

// A failure that claims a dispatch becomes indeterminate (a drag's effect is never known), and
// every desktop failure names the dragged window.
[[noreturn]] void throwDragFailure(const std::exception_ptr& failure, const ExactWindowDragRequest& request) {
    const auto* action = platform::errorAs<DesktopActionFailure>(failure);
    // Errors of other types, such as a lifecycle error from `begin`, pass through unchanged and
    // name no window.
    if (!action)
        std::rethrow_exception(failure);
    DesktopActionFailure mapped = *action;
    const DragOutcome& outcome = action->outcome();
    // A failure with nothing dispatched keeps its state, because its effect is known to be none.
    // One that is already indeterminate keeps its own message and hint.
    if (!outcome.dispatchState().is<DragOutcome::DispatchState::None>() &&
        outcome.state() != DragOutcome::State::indeterminate)
        mapped = DesktopActionFailure::indeterminate(
            outcome.route(), outcome.delivery(), DragOutcome::IndeterminateEvidence::completionUnknown,
            outcome.dispatchState().unitCount(), action->message(),
            "Observe the exact target before retrying; the drag effect is unknown.",
            action->causeDescription());
    const WindowMutationIdentity& identity = request.target.identity();
    throw mapped.attributed(DesktopActionTargetReceipt{
        identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity, identity.windowID});
}

} // namespace

// Sends one move for a live hold. A check that fails because of cancellation, a lost owner or
// expiry signals the hold before it throws, which wakes `holdButton` to send the mouse-up even if
// the caller does nothing more.
void ExactWindowHeldPointerLifecycle::move(const ExactWindowHeldPointerOwner& owner,
                                           const ExactWindowHeldPointerReceipt& receipt, platform::Point to) {
    platform::MainActor::run([&] {
        const auto found = holds_.find(receipt.token);
        const auto ownerEntry = owners_.find(owner);
        // Moves are accepted only between the press and the first request to end: `holdButton`
        // stores the dispatch after the mouse-down, and `completeHold` clears it and sets
        // `completedAt`. A receipt that differs in any field is refused without touching the hold.
        const bool movable = found != holds_.end() && found->second.owner == owner &&
                             found->second.receipt == receipt && ownerEntry != owners_.end() &&
                             ownerEntry->second.activeToken == receipt.token &&
                             !found->second.terminalSignal->value() && !found->second.completedAt &&
                             found->second.dispatch.has_value();
        if (!movable)
            throw ExactWindowHeldPointerLifecycleError::receiptMismatch();
        HoldState& hold = found->second;
        if (platform::isCancelled()) {
            signalTerminal(receipt.token, ExactWindowHeldPointerTerminalReason::callerCancelled);
            throw platform::CancellationError();
        }
        if (!ownerBindingIsCurrent(owner)) {
            signalTerminal(receipt.token, ExactWindowHeldPointerTerminalReason::ownerDisconnected);
            throw ExactWindowHeldPointerLifecycleError::operationFailed("Held pointer is already terminal");
        }
        // Tested here as well as in the watchdog, which looks only between its sleeps. Reaching
        // the deadline exactly already counts as expired.
        if (monotonicNow_() >= hold.expirationDeadline) {
            signalTerminal(receipt.token, ExactWindowHeldPointerTerminalReason::expired);
            throw ExactWindowHeldPointerLifecycleError::operationFailed("Held pointer is already terminal");
        }
        // Posting does not suspend, so the hold stays in place meanwhile.
        hold.dispatch = pointerDriver_.postHeldMove(*hold.dispatch, to);
        // Counted only after the post has returned, so a move that threw is missing from the total
        // that `drag` checks at its end.
        hold.dispatchedUnitCount += 1;
    });
}

// Errors from the first three steps (cancellation, validation, owner capacity) leave as they are,
// since there is no owner to clean up yet.
UIAutomationActionResult<>
ExactWindowHeldPointerLifecycle::drag(const ExactWindowDragRequest& request,
                                      const std::optional<ApplicationProcessIdentity>& boundTo,
                                      const ValidateTarget& validateTarget) {
    return platform::MainActor::run([&]() -> UIAutomationActionResult<> {
        platform::checkCancellation();
        request.validate();
        const ExactWindowHeldPointerOwner owner = createOwner(boundTo);
        const double durationSeconds = static_cast<double>(request.durationMilliseconds) / 1000.0;
        // The two extra seconds let the hold outlast the planned moves. `begin` accepts at most 30
        // seconds, so a drag of 28000 ms just fits.
        const ExactWindowHeldPointerRequest holdRequest{request.from, request.target.identity(),
                                                        request.target.bounds(), request.button,
                                                        durationSeconds + 2};

        std::exception_ptr failure;
        std::optional<ExactWindowHeldPointerTermination> released;
        std::optional<ExactWindowHeldPointerReceipt> receipt;
        try {
            receipt = begin(owner, holdRequest, validateTarget).payload;
        } catch (...) {
            failure = std::current_exception();
        }
        if (receipt) {
            std::exception_ptr bodyError;
            try {
                // The callback holds no strong reference, so a pending cancellation does not keep
                // the lifecycle alive. It is registered only while the steps and the normal
                // release run.
                const std::weak_ptr<ExactWindowHeldPointerLifecycle> weakSelf = weak_from_this();
                const std::stop_callback onCancel(platform::detail::currentTaskContext().cancellation,
                                                  std::function<void()>([weakSelf, token = receipt->token] {
                                                      if (const auto self = weakSelf.lock())
                                                          self->signalCallerCancelledLater(token);
                                                  }));
                // A drag of 500 ms in 10 steps pauses 50 ms before each move. A value that cannot
                // be converted gives no pause at all.
                const auto pause =
                    platform::nanosecondsFromSeconds(durationSeconds / static_cast<double>(request.steps))
                        .value_or(std::chrono::nanoseconds(0));
                // Counting starts at 1 because the press already happened at `from`, and the last
                // fraction is 1, which lands on `to`. From x 100 to x 200 in 4 steps the moves go
                // to 125, 150, 175 and 200.
                for (std::int64_t step = 1; step <= request.steps; ++step) {
                    dragSleeper_(pause);
                    const double fraction = static_cast<double>(step) / static_cast<double>(request.steps);
                    move(owner, *receipt,
                         platform::Point{request.from.x + fraction * (request.to.x - request.from.x),
                                         request.from.y + fraction * (request.to.y - request.from.y)});
                }
                platform::checkCancellation();
                // Looked up again, since the hold may have ended during the last pause. A lost
                // process or route is signalled ahead of `released`, so that `terminate` reports
                // that reason and the drag does not pass as complete.
                const auto hold = holds_.find(receipt->token);
                if (hold != holds_.end() && hold->second.dispatch) {
                    const auto& routed = hold->second.dispatch->receipt;
                    if (!pointerDriver_.processGenerationIsCurrent(routed))
                        signalTerminal(receipt->token,
                                       ExactWindowHeldPointerTerminalReason::processGenerationChanged);
                    else if (!pointerDriver_.routeIsCurrent(routed))
                        signalTerminal(receipt->token, ExactWindowHeldPointerTerminalReason::windowChanged);
                }
                released = terminate(owner, *receipt, ExactWindowHeldPointerTerminalReason::released);
            } catch (...) {
                bodyError = std::current_exception();
            }
            // The steps threw while the button may still be down, so the hold is revoked here. If
            // the hold's own ending is a failure, that failure replaces the error of the steps, as
            // it tells what became of the button.
            if (bodyError) {
                try {
                    const ExactWindowHeldPointerTermination revoked =
                        terminate(owner, *receipt, ExactWindowHeldPointerTerminalReason::revoked);
                    failure = std::make_exception_ptr(dragStoppedAfterPrefix(
                        revoked.lifecycleDispatchedUnitCount, platform::localizedDescriptionOf(bodyError)));
                } catch (...) {
                    failure = std::current_exception();
                }
            } else if (released->reason != ExactWindowHeldPointerTerminalReason::released ||
                       released->lifecycleDispatchedUnitCount != request.dispatchedUnitCount()) {
                // Reached when the hold ended for another reason or the totals differ. A
                // mouse-down counted as 1, four moves and the mouse-up make 6; a hold that ended
                // after two moves reports 4.
                failure = std::make_exception_ptr(
                    dragStoppedAfterPrefix(released->lifecycleDispatchedUnitCount,
                                           std::string(platform::rawValue(released->reason))));
            }
        }

        // The drag's owner never outlives it.
        if (failure) {
            // The owner may be gone already, as when the hold ended by `ownerDisconnected`; that
            // error must not hide the failure already found.
            try {
                disconnect(owner);
            } catch (...) {
            }
        } else {
            // After a good release a failing disconnect becomes the drag's failure, and a second
            // try is made so the owner does not keep using up capacity.
            try {
                disconnect(owner);
            } catch (...) {
                failure = std::current_exception();
                try {
                    disconnect(owner);
                } catch (...) {
                }
            }
        }
        if (failure)
            throwDragFailure(failure, request);
        // `released` has a value here: without a receipt, or with an error in the steps, `failure`
        // was set and thrown above.
        return UIAutomationActionResult<>(
            std::monostate{},
            DragOutcome::dispatchedUnverified(
                DragOutcome::Route::local, dragDelivery(),
                DragOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DragOutcome::DispatchUnitCount::make(released->lifecycleDispatchedUnitCount)),
            DesktopTargetIdentity(request.target));
    });
}

} // namespace tovik::automation
