#pragma once

#include <memory>

#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// The clock a detection deadline reads and its timer sleeps on: the continuous clock, or a clock
// of a test's own, so that "at the deadline" and "after the deadline, before the timer" can be
// set up without waiting.
class ElementDetectionClock {
public:
    using Instant = platform::ContinuousClock::time_point;

    // The largest time-out, in seconds, that a deadline counts: the whole seconds of 2^64
    // nanoseconds. Longer time-outs are held to it.
    static constexpr double kMaximumSeconds = 18446744073.0;

    virtual ~ElementDetectionClock() = default;

    virtual Instant now() const = 0;

    // Suspends the calling task until `instant` has come (`Instant::max()` never comes). Throws
    // CancellationError when the task is cancelled first.
    virtual void sleepUntil(Instant instant) const = 0;

    // The continuous clock; never destroyed.
    static const std::shared_ptr<const ElementDetectionClock>& continuous();

    // `from` plus `seconds` (held to `kMaximumSeconds`), saturating at `Instant::max()` where
    // the clock cannot hold the sum. `seconds` must be greater than zero and finite.
    static Instant instantAfter(Instant from, double seconds) noexcept;
};

} // namespace tovik::automation
