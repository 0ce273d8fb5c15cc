/*
 * Does exact arithmetic and ordering on rational times, using 128-bit intermediates or checked
 * 64-bit steps so that overflow is detected instead of wrapping. A numeric time has a positive
 * timescale, because only make() sets the flag, so the divisions here rely on the numeric check
 * before them. A non-numeric operand or a result out of range gives a non-numeric time.
 */
#include "Platform/Media/MediaTime.hpp"

#include <limits>
#include <numeric>

#include "Platform/Core/Checked.hpp"

namespace platform::media {

namespace {

__extension__ typedef __int128 MediaWideInteger;

bool mediaFitsInt64(MediaWideInteger value) {
    return value >= std::numeric_limits<std::int64_t>::min() &&
           value <= std::numeric_limits<std::int64_t>::max();
}

} // namespace

double MediaTime::seconds() const {
    if (!numeric_)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value_) / static_cast<double>(timescale_);
}

bool MediaTime::nanoseconds(std::int64_t& out) const {
    if (!numeric_)
        return false;
    // Multiplying before dividing keeps the fraction: 1/3 s gives 333333333, and -1/3 s gives
    // -333333333.
    const MediaWideInteger ns = static_cast<MediaWideInteger>(value_) * 1000000000 / timescale_;
    if (!mediaFitsInt64(ns))
        return false;
    out = static_cast<std::int64_t>(ns);
    return true;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    if (!a.numeric_ || !b.numeric_)
        return MediaTime::invalid();
    const std::int64_t divisor = std::gcd(std::int64_t{a.timescale_}, std::int64_t{b.timescale_});
    // Both timescales fit 32 bits, so their least common multiple fits 64.
    const std::int64_t scale = std::int64_t{a.timescale_} / divisor * b.timescale_;
    // Both quotients are whole: for 1/30 + 1/25 the scale is 150, and 5 + 6 gives 11/150.
    const auto left = checkedMultiply(a.value_, scale / a.timescale_);
    const auto right = checkedMultiply(b.value_, scale / b.timescale_);
    const auto sum = left && right ? checkedAdd(*left, *right) : std::nullopt;
    if (!sum)
        return MediaTime::invalid();
    std::int64_t value = *sum;
    std::int64_t reducedScale = scale;
    // The magnitude of the smallest int64 has no int64 form, which std::gcd requires, so that
    // value stays unreduced. A zero sum reduces to 0/1.
    const std::int64_t common =
        value == std::numeric_limits<std::int64_t>::min() ? 1 : std::gcd(value, reducedScale);
    if (common > 1) {
        value /= common;
        reducedScale /= common;
    }
    const auto timescale = narrow<std::int32_t>(reducedScale);
    return timescale ? MediaTime::make(value, *timescale) : MediaTime::invalid();
}

MediaTime operator*(const MediaTime& time, std::int64_t count) {
    if (!time.numeric_)
        return MediaTime::invalid();
    const MediaWideInteger product = static_cast<MediaWideInteger>(time.value_) * count;
    return mediaFitsInt64(product) ? MediaTime::make(static_cast<std::int64_t>(product), time.timescale_)
                                   : MediaTime::invalid();
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    // Two non-numeric times compare equal, unlike NaN, which keeps the order total for sorting.
    if (!a.numeric_ || !b.numeric_) {
        if (a.numeric_ == b.numeric_)
            return std::strong_ordering::equal;
        return a.numeric_ ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Cross-multiplying keeps the order because both timescales are positive; 1/2 and 2/4 both
    // give 4, hence equal.
    const MediaWideInteger left = static_cast<MediaWideInteger>(a.value_) * b.timescale_;
    const MediaWideInteger right = static_cast<MediaWideInteger>(b.value_) * a.timescale_;
    return left <=> right;
}

} // namespace platform::media
