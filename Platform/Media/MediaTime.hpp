#pragma once

#include <compare>
#include <cstdint>

namespace platform::media {

// A media time as a rational number of seconds (value / timescale), or no number at all. Sums
// are exact or, where they would overflow, not numeric; times compare by their value, a time
// that is no number after every numeric one.
class MediaTime {
public:
    constexpr MediaTime() = default;
    // `value` / `timescale` seconds; a timescale of 0 or less gives no number.
    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) {
        return timescale > 0 ? MediaTime(value, timescale, true) : MediaTime();
    }
    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime zero() { return make(0, 1); }

    constexpr std::int64_t value() const { return value_; }
    constexpr std::int32_t timescale() const { return timescale_; }
    constexpr bool isNumeric() const { return numeric_; }

    double seconds() const;
    // Whole nanoseconds, truncated toward zero; nothing when not numeric or out of range.
    bool nanoseconds(std::int64_t& out) const;

    // Exact over the product of the timescales (reduced when it does not fit 32 bits); not
    // numeric when either is not, or when the exact sum does not fit.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    // `time` × `count` exactly; not numeric on overflow.
    friend MediaTime operator*(const MediaTime& time, std::int64_t count);

    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }

private:
    constexpr MediaTime(std::int64_t value, std::int32_t timescale, bool numeric)
        : value_(value), timescale_(timescale), numeric_(numeric) {}

    std::int64_t value_ = 0;
    std::int32_t timescale_ = 0;
    bool numeric_ = false;
};

} // namespace platform::media
