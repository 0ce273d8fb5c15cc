#pragma once

#include <chrono>
#include <memory>

#include "Platform/Core/Time.hpp"

namespace platform {

// The clock a deadline is read on and its timer sleeps on: the continuous clock, or one that
// stands still until it is moved (a simulated desktop's reads, a test's time-outs), so that "at
// the deadline" and "after the deadline, before the timer" can be set up without waiting.
//
// Two kinds of deadline take one: a budget on an answer from the platform takes
// ReadBudgetClock (Platform/Desktop), which a simulated desktop holds still; a wait for the
// desktop to change state takes StateWaitClock, which always keeps real time.
class DeadlineClock {
public:
    using Instant = ContinuousClock::time_point;

    // The largest time-out, in seconds, that a deadline counts: the whole seconds of 2^64
    // nanoseconds. Longer time-outs are held to it.
    static constexpr double kMaximumSeconds = 18446744073.0;

    virtual ~DeadlineClock() = default;

    virtual Instant now() const = 0;

    // Suspends the calling task until `instant` has come (`Instant::max()` never comes). Throws
    // CancellationError when the task is cancelled first.
    virtual void sleepUntil(Instant instant) const = 0;

    // A pause between two looks at something another party holds: suspends until `instant` has
    // come on this clock or `atMost` has passed in real time, whichever is first, so that it
    // passes on a clock that stands still as well. Throws CancellationError when the task is
    // cancelled first. By default the sleep runs on a task of its own that the real time-out
    // cancels.
    virtual void pauseUntil(Instant instant, std::chrono::nanoseconds atMost) const;

    // The continuous clock; never destroyed.
    static const std::shared_ptr<const DeadlineClock>& continuous();

    // `from` plus `seconds` (held to `kMaximumSeconds`), saturating at `Instant::max()` where
    // the clock cannot hold the sum. `seconds` must be greater than zero and finite.
    static Instant instantAfter(Instant from, double seconds) noexcept;

    // `clock` cut short at `limit`, an instant of `limitClock`: it reads as `clock` until the
    // limit has come on `limitClock`, and from then on as `Instant::max()`, past every deadline
    // counted on it; a sleep on it ends at its instant on `clock` or at the limit, whichever
    // comes first. So a budget counted on it passes at its own deadline or at the limit, each
    // on the clock it was counted on: a read budget that a held clock keeps from passing still
    // ends with the operation it serves. For deadlines only: a span read across the limit is
    // the longest there is.
    static std::shared_ptr<const DeadlineClock> limitedBy(std::shared_ptr<const DeadlineClock> clock,
                                                          std::shared_ptr<const DeadlineClock> limitClock,
                                                          Instant limit);
};

} // namespace platform
