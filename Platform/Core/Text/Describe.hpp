#pragma once

#include <concepts>
#include <cstdint>
#include <string>

// The platform's default text of numbers and booleans, as string interpolation writes them.

namespace platform::text {

// Shortest text that reads back as the same value. Whole values keep ".0" ("30.0"); values of
// magnitude 2^53 and above, and nonzero values below 1e-4, use exponent form ("1e+16",
// "1e-05", "1.5e+300"); "inf", "-inf", "-0.0", and "nan" for every NaN.
std::string describe(double value);

// Decimal, with a minus sign only when negative.
std::string describe(std::int64_t value);
std::string describe(std::uint64_t value);

// "true" or "false".
std::string describe(bool value);

// printf's "%.Nf" with N = `fractionDigits` (0 to 17) as the C locale writes it, whatever the process
// locale: "0.87", "3.0", "-0.00", "inf", "nan".
std::string fixed(double value, int fractionDigits);

// Single precision by its own shortest digits, laid out as for doubles except that exponent form
// starts at magnitude 2^24 ("16777215.0", "1.6777216e+07", "0.1" for the float nearest 0.1).
std::string describe(float value);

// Other integer widths print as their value.
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> && !std::same_as<T, std::uint64_t> &&
             !std::same_as<T, char>)
std::string describe(T value) {
    if constexpr (std::signed_integral<T>) {
        return describe(static_cast<std::int64_t>(value));
    } else {
        return describe(static_cast<std::uint64_t>(value));
    }
}

} // namespace platform::text
