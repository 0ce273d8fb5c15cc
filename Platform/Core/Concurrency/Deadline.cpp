/*
 * Builds deadlines from time-outs in several units and measures the time left until them. The
 * other units are converted and passed on to the signed nanosecond form, whose range check
 * precedes the addition, so each conversion has to refuse only what 64-bit signed nanoseconds
 * cannot hold.
 */
#include "Platform/Core/Concurrency/Deadline.hpp"

#include <cmath>
#include <limits>

namespace platform {

namespace {

using Nanoseconds = std::chrono::nanoseconds;
constexpr std::int64_t kMaxTicks = std::numeric_limits<std::int64_t>::max();

} // namespace

Deadline Deadline::after(Nanoseconds timeout, TimePoint from) noexcept {
    if (timeout.count() <= 0)
        return at(from);
    const std::int64_t base = from.time_since_epoch().count();
    // Compared by subtraction because base + timeout is the very sum that could overflow. With a
    // base of zero or less it cannot exceed the maximum.
    if (base > 0 && timeout.count() > kMaxTicks - base)
        return never();
    return at(from + timeout);
}

Deadline Deadline::afterNanoseconds(std::uint64_t timeout, TimePoint from) noexcept {
    if (timeout > static_cast<std::uint64_t>(kMaxTicks))
        return never();
    return after(Nanoseconds(static_cast<std::int64_t>(timeout)), from);
}

Deadline Deadline::afterSeconds(double seconds, TimePoint from) noexcept {
    if (std::isnan(seconds))
        return never();
    if (seconds <= 0)
        return at(from);
    // 2^63 ns as a double; anything at or beyond it cannot be held.
    constexpr double kLimit = 9223372036854775808.0;
    const double nanoseconds = seconds * 1e9;
    // Must precede the cast, which is undefined for a value out of range: 1e10 seconds make 1e19
    // ns, beyond 2^63, and become "never".
    if (!(nanoseconds < kLimit))
        return never();
    return after(Nanoseconds(static_cast<std::int64_t>(nanoseconds)), from);
}

std::optional<Deadline> Deadline::make(double seconds, TimePoint from) noexcept {
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    Deadline deadline = afterSeconds(seconds, from);
    // A finite time-out can still saturate, as 1e10 seconds does, and is refused here.
    if (deadline.isNever())
        return std::nullopt;
    return deadline;
}

bool Deadline::hasPassed(TimePoint now) const noexcept {
    return instant_.has_value() && *instant_ <= now;
}

Nanoseconds Deadline::remaining(TimePoint now) const noexcept {
    if (!instant_)
        return Nanoseconds::max();
    if (*instant_ <= now)
        return Nanoseconds::zero();
    return *instant_ - now;
}

} // namespace platform
