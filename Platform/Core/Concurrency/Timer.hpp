#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/Executor.hpp"

namespace platform {

// Fires a handler on an executor after a delay, once or repeatedly, until cancelled. Timing runs
// on a thread of the timer's own; the handler always runs on the executor, which must outlive
// the timer. A firing the executor refuses for want of memory or a thread (its `async` throws
// `std::bad_alloc` or `PosixError`) stays pending on a one-shot timer, since its one firing is
// what its caller waits for, and is sent again after a pause that grows up to a second, until
// the executor takes it or the timer is cancelled; any other refusal ends the one-shot timer
// unfired. A repeating timer misses a refused firing and fires at its next time.
// Move-only; destroying a timer cancels it and joins its thread.
class Timer {
public:
    static Timer once(Executor& executor, std::chrono::nanoseconds delay, std::function<void()> handler);

    // Fires every `interval` (which must be positive); a firing missed while the system was busy
    // is skipped rather than made up in a burst.
    static Timer repeating(Executor& executor, std::chrono::nanoseconds interval,
                           std::function<void()> handler);

    Timer(Timer&&) noexcept;
    Timer& operator=(Timer&&) noexcept;
    ~Timer();

    // Stops the timer: no handler call starts after this returns, except one whose firing was
    // already past its check on the executor; a call made from inside the handler lets that
    // handler finish normally.
    void cancel();
    bool isCancelled() const;

private:
    struct State;

    Timer(std::shared_ptr<State> state, Thread thread);
    static Timer make(Executor& executor, std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                      bool repeats, std::function<void()> handler);
    void stop() noexcept;
    static void run(const std::shared_ptr<State>& state, Executor& executor, std::chrono::nanoseconds delay,
                    std::chrono::nanoseconds interval, bool repeats);

    std::shared_ptr<State> state_;
    Thread thread_;
};

} // namespace platform
