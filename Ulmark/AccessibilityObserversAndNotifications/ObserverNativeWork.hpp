#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/FirstResultGate.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWorkerAdmission.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWaitClock.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace ulmark {

// Native observer calls that may hang, each run on a thread of its own and raced against a
// time-out. The caller waits (a suspension point) for whichever comes first; a native result
// that comes later goes to `onLateResult`. The worker place is given back by the worker thread
// when the native call returns, never by the time-out. Time-outs are measured on `clock`.
struct ObserverNativeWork {
    // The first outcome of a native add or clean-up: the platform's code, or the time-out code
    // -25204 with `timedOut` set when the time-out won the race.
    struct PendingNativeFirstResult {
        AXError error = AXError::success;
        bool timedOut = false;
        friend bool operator==(const PendingNativeFirstResult&, const PendingNativeFirstResult&) = default;
    };

    // Takes an ordinary place (none: `timeoutValue` at once, nothing started) and races
    // `operation` against `timeout`.
    template <typename T, typename Operation>
    static T firstResult(std::chrono::nanoseconds timeout, T timeoutValue,
                         const std::shared_ptr<ObserverNativeWorkerAdmission>& admission,
                         const std::function<void()>& onAdmitted, std::function<void(bool)> onFirstResult,
                         std::function<void(T)> onLateResult, Operation operation,
                         const ObserverWaitClock& clock = *ObserverWaitClock::continuous()) {
        if (!admission->tryAcquire()) return timeoutValue;
        if (onAdmitted) onAdmitted();
        return race(timeout, std::move(timeoutValue), admission, std::move(onFirstResult), std::move(onLateResult),
                    std::move(operation), clock);
    }

    // The same race for a caller that already holds a clean-up place.
    template <typename T, typename Operation>
    static T performCleanup(const std::shared_ptr<ObserverNativeWorkerAdmission>& admission, T timeoutValue,
                            std::chrono::nanoseconds timeout, std::function<void(bool)> onFirstResult,
                            std::function<void(T)> onLateResult, Operation operation,
                            const ObserverWaitClock& clock = *ObserverWaitClock::continuous()) {
        return race(timeout, std::move(timeoutValue), admission, std::move(onFirstResult), std::move(onLateResult),
                    std::move(operation), clock);
    }

    // A native add in an ordinary place raced against `timeout`. Without a place: (-25204, false)
    // at once and nothing runs. When the time-out wins, `onFinished` gets the native code on the
    // worker thread once the call returns (never while it hangs).
    static PendingNativeFirstResult runPendingAdd(const std::shared_ptr<ObserverNativeWorkerAdmission>& admission,
                                                  std::chrono::nanoseconds timeout,
                                                  std::function<AXError()> operation,
                                                  std::function<void(AXError)> onFinished,
                                                  const ObserverWaitClock& clock = *ObserverWaitClock::continuous());

    // A native clean-up in a clean-up place (waited for up to `timeout`) raced against
    // `timeout`. `onFinished` runs exactly once: with -25204 when no place came, otherwise with
    // the native code, at once when it came in time, from the worker thread when it came late.
    static void runPendingCleanup(const std::shared_ptr<ObserverNativeWorkerAdmission>& admission,
                                  std::chrono::nanoseconds timeout, std::function<AXError()> operation,
                                  std::function<void(AXError)> onFinished,
                                  const ObserverWaitClock& clock = *ObserverWaitClock::continuous());

    // The process's generation, the identity the kernel never gives another process, read from
    // the process seam on a worker thread within 100 ms. Nothing for a pid below 1, a process
    // that is gone, an identity of 0, a read that takes too long or no free ordinary place.
    static std::optional<std::uint64_t> boundedProcessUniqueIdentity(
        std::int32_t pid, const std::shared_ptr<ObserverNativeWorkerAdmission>& admission,
        const ObserverWaitClock& clock = *ObserverWaitClock::continuous());

private:
    // Whether the time-out answered first; written by whichever side finishes first.
    struct NativeAddTokenBox {
        std::mutex lock;
        bool timedOutFirst = false;

        void markIfTimedOut(bool fromTimeout) {
            if (!fromTimeout) return;
            std::lock_guard guard(lock);
            timedOutFirst = true;
        }
        bool timedOut() {
            std::lock_guard guard(lock);
            return timedOutFirst;
        }
    };

    template <typename T, typename Operation>
    static T race(std::chrono::nanoseconds timeout, T timeoutValue,
                  const std::shared_ptr<ObserverNativeWorkerAdmission>& admission,
                  std::function<void(bool)> onFirstResult, std::function<void(T)> onLateResult, Operation operation,
                  const ObserverWaitClock& clock) {
        const platform::Deadline deadline = clock.deadlineAfter(timeout);
        auto continuation = platform::OneShot<T>::make();
        auto gate = std::make_shared<FirstResultGate<T>>(continuation, std::move(onFirstResult), std::move(onLateResult));
        const std::function<void()> release = [admission] { admission->release(); };
        try {
            platform::Task<void>::detached([gate, release, operation = std::move(operation), timeoutValue]() mutable {
                // An operation that throws has no result of its own; it ends like one that
                // answered the time-out value, so its place is still given back.
                T result = timeoutValue;
                try {
                    result = operation();
                } catch (...) {
                }
                gate->finish(std::move(result), false, release);
            });
        } catch (const platform::Error&) {
            // No thread for the call: nothing runs, so the place goes back at once.
            admission->release();
            return timeoutValue;
        }
        // The caller's own wait is the timer: when the deadline passes first, the time-out is
        // offered to the gate like any racer's result (by the alarm, on a test's clock).
        const ObserverWaitClock::Alarm alarm =
            clock.arm(deadline, [gate, timeoutValue] { gate->finish(timeoutValue, true); });
        if (std::optional<T> first = continuation->wait(clock.waitDeadline(deadline))) return std::move(*first);
        gate->finish(timeoutValue, true);
        return continuation->wait();
    }
};

} // namespace ulmark
