#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Whole-text number readers of the value parser and its scanner.

namespace ulmark {

// The whole text as a real number by the C library's grammar in the C locale: optional sign,
// decimal digits with optional fraction and exponent, hexadecimal forms, infinity and NaN. No
// leading white space, nothing left over; out-of-range magnitudes give infinity or zero as the
// library does.
std::optional<double> parseWholeDouble(const std::string& text);

// The whole text as a decimal integer: optional "+" or "-", then one or more digits, within the
// signed 64-bit range.
std::optional<std::int64_t> parseWholeInteger(const std::string& text);

} // namespace ulmark
