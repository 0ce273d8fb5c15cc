#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Enum.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeAddResolutionOwner.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeWorkCompletion.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWork.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWaitClock.hpp"

namespace ulmark {

// Where one native add meets its resolver. Two sides may resolve it: a caller in the main
// domain that waits synchronously for a short while, and the task launched with the add, which
// carries on when nobody waits. The first native outcome is recorded once; the resolution state
// says which side then resolves, and `resolved` carries the final verdict to every asynchronous
// waiter. Shared between the main domain, the launched task and the worker thread; the state
// is guarded by one lock, always taken before `resolved`'s own.
class NativeAddCompletion {
public:
    using PendingNativeFirstResult = ObserverNativeWork::PendingNativeFirstResult;

#define ULMARK_NATIVE_ADD_RESOLUTION_STATE_CASES(X)                                                          \
    X(waitingForNative, "waitingForNative")                                                                  \
    X(queuedAsynchronous, "queuedAsynchronous")                                                              \
    X(synchronous, "synchronous")                                                                            \
    X(resolvingAsynchronously, "resolvingAsynchronously")                                                    \
    X(resolved, "resolved")
    PLATFORM_NESTED_ENUM(ResolutionState, ULMARK_NATIVE_ADD_RESOLUTION_STATE_CASES)
#undef ULMARK_NATIVE_ADD_RESOLUTION_STATE_CASES

    NativeAddCompletion();
    NativeAddCompletion(const NativeAddCompletion&) = delete;
    NativeAddCompletion& operator=(const NativeAddCompletion&) = delete;

    // Claims the synchronous-waiter role; true when granted. Granted while the native outcome is
    // awaited and nobody holds the role, or when an outcome is queued for the launched task,
    // which the caller then takes over.
    bool beginSynchronousWait();

    // Records the first native outcome and says who resolves; a second outcome changes nothing.
    NativeAddResolutionOwner finishNative(const PendingNativeFirstResult& outcome);

    // For the synchronous waiter: waits until an outcome is recorded or `deadline` passes, then
    // gives up the role and answers the outcome, if any. A suspension point: other work of the
    // caller's domain may run meanwhile, so the caller reads again what it relies on afterwards.
    // An outcome not there by the deadline (of `clock`) stays for the launched task or the late
    // result.
    std::optional<PendingNativeFirstResult> waitForNativeResult(
        const platform::Deadline& deadline, const ObserverWaitClock& clock = *ObserverWaitClock::continuous());

    // For the launched task: takes the resolution over when the outcome is queued for it; false
    // when somebody else resolves (or has resolved) the add.
    bool beginAsynchronousResolution();

    // Ends the add: the state becomes final and `verdict` goes to every waiter of `resolved`.
    void resolve(const PendingNativeFirstResult& verdict);

    // The final verdict for asynchronous waiters; its time-out value is (-25204, timed out).
    const std::shared_ptr<NativeWorkCompletion<PendingNativeFirstResult>>& resolved() const { return resolved_; }

    std::optional<PendingNativeFirstResult> nativeResult() const;
    bool synchronousWaiterActive() const;
    // The waiters present when the native outcome was recorded: those of `resolved` plus one
    // for an active synchronous waiter.
    std::int64_t waiterCountWhenNativeFinished() const;
    ResolutionState resolutionState() const;

private:
    mutable std::mutex lock_;
    std::condition_variable condition_;
    const std::shared_ptr<NativeWorkCompletion<PendingNativeFirstResult>> resolved_;
    std::optional<PendingNativeFirstResult> nativeResult_;
    bool synchronousWaiterActive_ = false;
    std::int64_t waiterCountWhenNativeFinished_ = 0;
    ResolutionState resolutionState_ = ResolutionState::waitingForNative;
};

} // namespace ulmark
