#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "Platform/Core/Time.hpp"

namespace platform {

// An instant on the continuous clock by which something must have happened, or "never".
// Arithmetic saturates: a time-out too large for the clock, infinite or NaN means "never", a
// negative one means "already passed", so no caller can overflow a wait by passing a huge
// value. Callers that must refuse such values instead use `make`.
class Deadline {
public:
    using TimePoint = ContinuousClock::time_point;

    // A deadline that never passes.
    static constexpr Deadline never() noexcept { return Deadline(); }
    static constexpr Deadline at(TimePoint instant) noexcept { return Deadline(instant); }

    // `from` + `timeout`, saturating as described above.
    static Deadline after(std::chrono::nanoseconds timeout, TimePoint from = ContinuousClock::now()) noexcept;
    static Deadline afterNanoseconds(std::uint64_t timeout, TimePoint from = ContinuousClock::now()) noexcept;
    static Deadline afterSeconds(double seconds, TimePoint from = ContinuousClock::now()) noexcept;

    // `from` + `seconds` for a finite, non-negative time-out whose instant the clock can hold;
    // nothing otherwise.
    [[nodiscard]] static std::optional<Deadline> make(double seconds,
                                                      TimePoint from = ContinuousClock::now()) noexcept;

    constexpr bool isNever() const noexcept { return !instant_.has_value(); }
    constexpr std::optional<TimePoint> instant() const noexcept { return instant_; }

    bool hasPassed(TimePoint now = ContinuousClock::now()) const noexcept;

    // Time left (zero once passed); the largest duration for "never".
    std::chrono::nanoseconds remaining(TimePoint now = ContinuousClock::now()) const noexcept;

    // The earlier of two deadlines.
    static constexpr Deadline earliest(const Deadline& a, const Deadline& b) noexcept {
        if (a.isNever())
            return b;
        if (b.isNever())
            return a;
        return *a.instant_ <= *b.instant_ ? a : b;
    }

    friend constexpr bool operator==(const Deadline&, const Deadline&) = default;

private:
    constexpr Deadline() = default;
    explicit constexpr Deadline(TimePoint instant) : instant_(instant) {}

    std::optional<TimePoint> instant_;
};

} // namespace platform
