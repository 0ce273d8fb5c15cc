#include "Platform/Core/Text/Describe.hpp"

#include <charconv>
#include <concepts>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "Platform/Core/Precondition.hpp"

namespace platform::text {

namespace {

// Both widths share one layout: the shortest round-trip digits, written out in decimal unless
// the magnitude reaches `exponentThreshold` or the value is nonzero and below 1e-4.
template <std::floating_point F>
std::string describeFloating(F value, F exponentThreshold) {
    // The plain text of a NaN carries neither its sign nor its payload.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // The shortest round-trip digits, in the form d[.ddd]e±XX.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    PLATFORM_PRECONDITION(result.ec == std::errc(), "shortest floating-point text did not fit");
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

    const std::size_t exponentMark = scientific.find('e');
    const int exponent = std::atoi(std::string(scientific.substr(exponentMark + 1)).c_str());
    if (exponent < -4 || std::fabs(value) >= exponentThreshold) return std::string(scientific);

    const bool negative = scientific.front() == '-';
    std::string digits;
    for (const char c : scientific.substr(negative ? 1 : 0, exponentMark - (negative ? 1 : 0))) {
        if (c != '.') digits.push_back(c);
    }

    std::string out = negative ? "-" : "";
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
        out += digits;
        out.append(integerDigits - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, integerDigits);
        out += '.';
        out += digits.substr(integerDigits);
    }
    return out;
}

} // namespace

std::string describe(double value) {
    constexpr double twoToThe53 = 9007199254740992.0;
    return describeFloating(value, twoToThe53);
}

std::string describe(float value) {
    constexpr float twoToThe24 = 16777216.0F;
    return describeFloating(value, twoToThe24);
}

std::string describe(std::int64_t value) { return std::to_string(value); }

std::string describe(std::uint64_t value) { return std::to_string(value); }

std::string describe(bool value) { return value ? "true" : "false"; }

std::string fixed(double value, int fractionDigits) {
    PLATFORM_PRECONDITION(fractionDigits >= 0 && fractionDigits <= 17, "fraction digits must be 0 to 17");
    // The largest finite double has 309 integer digits.
    char buffer[352];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits);
    PLATFORM_PRECONDITION(result.ec == std::errc{}, "fixed text of a double fits its buffer");
    return std::string(buffer, result.ptr);
}

} // namespace platform::text
