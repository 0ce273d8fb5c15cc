#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A clock that keeps advancing while the system sleeps (CLOCK_BOOTTIME): every span and
// deadline in the project is measured on it.
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

// A clock that stops while the system sleeps (CLOCK_MONOTONIC).
using MonotonicClock = std::chrono::steady_clock;

// Seconds between 1970-01-01 and the platform's reference date 2001-01-01 (UTC).
inline constexpr double kReferenceDateOffsetSeconds = 978307200.0;

// A wall-clock instant, held as the platform holds it: seconds (with fraction) since
// 2001-01-01 00:00:00 UTC.
class Date {
public:
    constexpr Date() = default;

    static constexpr Date fromReferenceDateSeconds(double seconds) { return Date(seconds); }
    static constexpr Date fromSecondsSince1970(double seconds) {
        return Date(seconds - kReferenceDateOffsetSeconds);
    }

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double timeIntervalSince1970() const { return seconds_ + kReferenceDateOffsetSeconds; }
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    // Milliseconds since 1970, rounded down; nothing when the value does not fit in int64.
    std::optional<std::int64_t> millisecondsSince1970Floor() const;

    // ISO-8601 internet date-time in UTC with whole seconds ("2024-03-01T12:00:00Z"); the
    // fraction is dropped (rounded down). Nothing for an instant that has no such text (not
    // finite, or outside the years 0000 to 9999), so it is never written as a wrong date.
    std::optional<std::string> iso8601() const;
    // The same text with the fraction kept to the millisecond, rounded down
    // ("2024-03-01T12:30:45.250Z"); nothing under the same conditions.
    std::optional<std::string> iso8601WithMilliseconds() const;

    // Parses ISO-8601 internet date-time ("YYYY-MM-DDTHH:MM:SS" then "Z" or "±HH:MM").
    // With `allowFraction`, a fraction of seconds after the seconds is accepted.
    static std::optional<Date> parseISO8601(std::string_view text, bool allowFraction = false);

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
    friend constexpr bool operator==(const Date&, const Date&) = default;

private:
    explicit constexpr Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

// Wall-clock time, injectable wherever logic depends on it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual Date now() const = 0;

    // The system's real-time clock.
    static std::shared_ptr<const WallClock> system();
};

// A wall clock that reads a set time (tests).
class FixedWallClock final : public WallClock {
public:
    explicit FixedWallClock(Date date) : date_(date) {}
    Date now() const override { return date_; }
    void set(Date date) { date_ = date; }

private:
    Date date_;
};

// Converts seconds to a duration; nothing for NaN, negative or unrepresentable values.
std::optional<std::chrono::nanoseconds> nanosecondsFromSeconds(double seconds) noexcept;

// Seconds as a real number from a duration.
constexpr double secondsFrom(std::chrono::nanoseconds duration) noexcept {
    return static_cast<double>(duration.count()) / 1e9;
}

} // namespace platform
