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

// Condition variables time their waits on the monotonic clock, which stops while the system
// sleeps; deadlines are on the continuous clock. Timed waits therefore run in slices of at most
// this length and look at the continuous clock between them, so a deadline that passed during
// sleep is noticed within a slice of waking. Slices also keep the conversion between the two
// clocks far from overflow.
inline constexpr std::chrono::nanoseconds kWaitSlice = std::chrono::seconds(1);

// Waits on `signal` with `lock` held until notified or the next slice towards `deadline` ends.
inline void waitSlice(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                      const Deadline& deadline) {
    if (deadline.isNever()) {
        signal.wait(lock);
        return;
    }
    const std::chrono::nanoseconds left = deadline.remaining();
    signal.wait_for(lock, left < kWaitSlice ? left : kWaitSlice);
}

// The one place where the concurrency primitives block. Waits on `signal` (guarded by `mutex`)
// until `ready()` holds, `deadline` passes or, when `cancellable`, the current task is
// cancelled. `ready` runs under `mutex` and may take what it finds when it answers true. When
// the wait is needed at all, the caller's domain is released around it and entered again after
// `mutex` is left. Producers change the guarded state and notify `signal` under `mutex`.
template <typename Ready>
WakeReason suspendUntil(std::mutex& mutex, std::condition_variable& signal, const Deadline& deadline,
                        bool cancellable, Ready&& ready) {
    const std::stop_token token = cancellable ? currentTaskContext().cancellation : std::stop_token();
    {
        std::lock_guard lock(mutex);
        if (ready())
            return WakeReason::ready;
    }
    if (token.stop_requested())
        return WakeReason::cancelled;
    if (deadline.hasPassed())
        return WakeReason::timedOut;

    // Declared in this order so that the lock is left first, then the cancellation hook (which
    // itself takes the lock), and the domain is entered last.
    DomainSuspension suspension;
    std::stop_callback wakeOnCancel(token, [&mutex, &signal] {
        std::lock_guard lock(mutex);
        signal.notify_all();
    });
    std::unique_lock lock(mutex);
    for (;;) {
        if (ready())
            return WakeReason::ready;
        if (token.stop_requested())
            return WakeReason::cancelled;
        if (deadline.hasPassed())
            return WakeReason::timedOut;
        waitSlice(signal, lock, deadline);
    }
}

} // namespace platform::detail
