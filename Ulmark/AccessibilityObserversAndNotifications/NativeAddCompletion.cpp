/*
 * Keeps the outcome of a native add and settles whether a synchronous waiter or a launched task
 * resolves it. `finishNative` records the outcome and names the owner, `beginSynchronousWait` and
 * `beginAsynchronousResolution` claim the work, and `resolve` publishes the verdict through
 * `resolved_`. The state, the waiter flag and the outcome change together under `lock_`.
 */
#include "Ulmark/AccessibilityObserversAndNotifications/NativeAddCompletion.hpp"

#include "Platform/Core/Concurrency/Suspension.hpp"

namespace ulmark {

NativeAddCompletion::NativeAddCompletion()
    : resolved_(std::make_shared<NativeWorkCompletion<PendingNativeFirstResult>>(
          PendingNativeFirstResult{AXError::cannotComplete, true})) {}

bool NativeAddCompletion::beginSynchronousWait() {
    std::lock_guard guard(lock_);
    switch (resolutionState_) {
    case ResolutionState::resolvingAsynchronously:
    case ResolutionState::resolved:
    case ResolutionState::synchronous:
        return false;
    // The outcome is in but the task has not begun, so the waiter takes over; the task's
    // `beginAsynchronousResolution` then returns false.
    case ResolutionState::queuedAsynchronous:
        resolutionState_ = ResolutionState::synchronous;
        synchronousWaiterActive_ = true;
        return true;
    // Only the flag is set here; `finishNative` reads it later to choose the owner. A second
    // synchronous waiter is refused.
    case ResolutionState::waitingForNative:
        if (synchronousWaiterActive_) return false;
        synchronousWaiterActive_ = true;
        return true;
    }
    return false;
}

NativeAddResolutionOwner NativeAddCompletion::finishNative(const PendingNativeFirstResult& outcome) {
    std::lock_guard guard(lock_);
    // The first outcome stays; a repeated finish changes nothing.
    if (nativeResult_) return NativeAddResolutionOwner::alreadyFinished;
    nativeResult_ = outcome;
    // Two waiters on `resolved_` plus an active synchronous one are recorded as 3.
    waiterCountWhenNativeFinished_ = resolved_->waiterCount() + (synchronousWaiterActive_ ? 1 : 0);
    resolutionState_ =
        synchronousWaiterActive_ ? ResolutionState::synchronous : ResolutionState::queuedAsynchronous;
    condition_.notify_all();
    return synchronousWaiterActive_ ? NativeAddResolutionOwner::synchronousWaiter
                                    : NativeAddResolutionOwner::launchedTask;
}

std::optional<NativeAddCompletion::PendingNativeFirstResult> NativeAddCompletion::waitForNativeResult(
    const platform::Deadline& deadline, const ObserverWaitClock& clock) {
    // Set by the alarm of a test's clock, under the lock; the alarm is dropped before this call
    // returns, so it never outlives the completion.
    bool timedOut = false;
    // Armed without holding `lock_`, because a clock may run the callback at once on this thread
    // when the deadline has already passed.
    const ObserverWaitClock::Alarm alarm = clock.arm(deadline, [this, &timedOut] {
        std::lock_guard guard(lock_);
        timedOut = true;
        condition_.notify_all();
    });
    platform::detail::suspendUntil(lock_, condition_, clock.waitDeadline(deadline), false,
                                   [this, &timedOut] { return nativeResult_.has_value() || timedOut; });
    // Declared after `alarm`, so the lock is released before the alarm is dropped; dropping it can
    // wait for a running callback that needs this lock.
    std::lock_guard guard(lock_);
    // Cleared in the same locked section that reads the outcome: a result that arrives just after
    // the time-out is either returned here or finds no waiter and goes to the launched task.
    synchronousWaiterActive_ = false;
    return nativeResult_;
}

bool NativeAddCompletion::beginAsynchronousResolution() {
    std::lock_guard guard(lock_);
    // Succeeds at most once, since the claim leaves the queued state.
    if (resolutionState_ != ResolutionState::queuedAsynchronous) return false;
    resolutionState_ = ResolutionState::resolvingAsynchronously;
    return true;
}

void NativeAddCompletion::resolve(const PendingNativeFirstResult& verdict) {
    {
        std::lock_guard guard(lock_);
        resolutionState_ = ResolutionState::resolved;
        synchronousWaiterActive_ = false;
        condition_.notify_all();
    }
    // Called after `lock_` is left, with the state already `resolved`, so a resumed waiter can
    // query this object.
    resolved_->finish(verdict);
}

std::optional<NativeAddCompletion::PendingNativeFirstResult> NativeAddCompletion::nativeResult() const {
    std::lock_guard guard(lock_);
    return nativeResult_;
}

bool NativeAddCompletion::synchronousWaiterActive() const {
    std::lock_guard guard(lock_);
    return synchronousWaiterActive_;
}

std::int64_t NativeAddCompletion::waiterCountWhenNativeFinished() const {
    std::lock_guard guard(lock_);
    return waiterCountWhenNativeFinished_;
}

NativeAddCompletion::ResolutionState NativeAddCompletion::resolutionState() const {
    std::lock_guard guard(lock_);
    return resolutionState_;
}

} // namespace ulmark
