#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"

namespace platform::detail {

enum class WakeReason { ready, timedOut, cancelled };

// The one place where the concurrency primitives block. Waits on `signal` (guarded by `mutex`)
// until `ready()` holds, `deadline` passes or, when `cancellable`, the current task is
// cancelled. `ready` runs under `mutex` and may take what it finds when it answers true. When
// the wait is needed at all, the caller's domain is released around it and entered again after
// `mutex` is left. Producers change the guarded state and notify `signal` under `mutex`.
template <typename Ready>
WakeReason suspendUntil(std::mutex& mutex, std::condition_variable& signal, const Deadline& deadline, bool cancellable,
                        Ready&& ready) {
    const std::stop_token token = cancellable ? currentTaskContext().cancellation : std::stop_token();
    {
        std::lock_guard lock(mutex);
        if (ready()) return WakeReason::ready;
    }
    if (token.stop_requested()) return WakeReason::cancelled;
    if (deadline.hasPassed()) return WakeReason::timedOut;

    // Declared in this order so that the lock is left first, then the cancellation hook (which
    // itself takes the lock), and the domain is entered last.
    DomainSuspension suspension;
    std::stop_callback wakeOnCancel(token, [&mutex, &signal] {
        std::lock_guard lock(mutex);
        signal.notify_all();
    });
    std::unique_lock lock(mutex);
    // Bounded slices keep the conversion to the condition variable's clock far from overflow
    // and follow the continuous clock across system sleep.
    constexpr std::chrono::nanoseconds kSlice = std::chrono::hours(1);
    for (;;) {
        if (ready()) return WakeReason::ready;
        if (token.stop_requested()) return WakeReason::cancelled;
        if (deadline.isNever()) {
            signal.wait(lock);
            continue;
        }
        const std::chrono::nanoseconds left = deadline.remaining();
        if (left <= std::chrono::nanoseconds::zero()) return WakeReason::timedOut;
        signal.wait_for(lock, left < kSlice ? left : kSlice);
    }
}

} // namespace platform::detail
