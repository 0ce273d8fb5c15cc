#pragma once

#include <cstdint>

namespace tovik::automation {

// The time source of a watch capture, in unsigned 64-bit nanoseconds. Every reading and wait of
// a session goes through one, so that a test can move time by hand.
class WatchCaptureMonotonicClock {
public:
    virtual ~WatchCaptureMonotonicClock() = default;

    virtual std::uint64_t nowNanoseconds() const = 0;
    // Suspends the calling task; throws CancellationError when it is cancelled.
    virtual void sleep(std::uint64_t nanoseconds) const = 0;

    // The two ways session times are combined: a sum held at 2^64 - 1, a difference held at 0.
    static std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) noexcept;
    static std::uint64_t flooredDifference(std::uint64_t later, std::uint64_t earlier) noexcept;
};

// Reads the continuous clock, the clock of every other deadline here, and sleeps on it with the
// task runtime's cancellable sleep.
class SystemWatchCaptureMonotonicClock final : public WatchCaptureMonotonicClock {
public:
    std::uint64_t nowNanoseconds() const override;
    void sleep(std::uint64_t nanoseconds) const override;
};

} // namespace tovik::automation
