#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

// Checked integer conversions and arithmetic. A value that does not fit is reported, never
// truncated or wrapped: `narrow` yields nothing, `checkedAdd`/`checkedMultiply` yield nothing
// on overflow. `exactInteger` converts a real only when it is finite, whole and in range.

namespace platform {

template <std::integral To, std::integral From>
[[nodiscard]] constexpr std::optional<To> narrow(From value) noexcept {
    if (std::in_range<To>(value)) return static_cast<To>(value);
    return std::nullopt;
}

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checkedAdd(T a, T b) noexcept {
    T result{};
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checkedSubtract(T a, T b) noexcept {
    T result{};
    if (__builtin_sub_overflow(a, b, &result)) return std::nullopt;
    return result;
}

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checkedMultiply(T a, T b) noexcept {
    T result{};
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

// The integer part of a real number (rounding toward zero), when that part is in range.
// NaN and infinities yield nothing. The range test is done in the real domain, where both
// bounds are exact powers of two, so 2^63 is refused for int64 rather than wrapped.
template <std::integral To>
[[nodiscard]] std::optional<To> truncatingInteger(double value) noexcept {
    if (!std::isfinite(value)) return std::nullopt;
    const double truncated = std::trunc(value);
    constexpr double lowest = static_cast<double>(std::numeric_limits<To>::min());
    const double upperExclusive = std::ldexp(1.0, std::numeric_limits<To>::digits);
    if (truncated < lowest || truncated >= upperExclusive) return std::nullopt;
    return static_cast<To>(truncated);
}

// The integer a real number denotes exactly: finite, without a fraction and in range.
template <std::integral To>
[[nodiscard]] std::optional<To> exactInteger(double value) noexcept {
    if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
    return truncatingInteger<To>(value);
}

// A real as single precision, rounded to nearest (ties to even). Beyond single precision's
// range, where a plain conversion is undefined, the result is the infinity of the value's sign
// once the value lies at or past the midpoint between the largest float and 2^128, and the
// largest float below it; NaN stays NaN.
[[nodiscard]] inline float nearestFloat(double value) noexcept {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    // 2^128 - 2^103: halfway between the largest float and the next power of two; the largest
    // float's last digit is odd, so the tie goes up.
    const double overflowMidpoint = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    const double magnitude = std::fabs(value);
    if (magnitude > largest) {
        const float bounded = magnitude >= overflowMidpoint ? std::numeric_limits<float>::infinity()
                                                            : std::numeric_limits<float>::max();
        return std::signbit(value) ? -bounded : bounded;
    }
    return static_cast<float>(value);
}

} // namespace platform
