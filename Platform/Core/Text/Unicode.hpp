#pragma once

#include <string>
#include <string_view>

// Scalar classes and code-unit conversions beside those of Text.hpp.
namespace platform::text {

// True for the general categories P (punctuation: Pc, Pd, Ps, Pe, Pi, Pf, Po): the platform's
// punctuation character set.
bool isPunctuation(char32_t scalar) noexcept;

// True for the general categories N (numbers: Nd, Nl, No), of any script.
bool isNumber(char32_t scalar) noexcept;

// The UTF-16 code units of a text, as platform events carry text (an invalid subsequence is one
// U+FFFD).
std::u16string toUTF16(std::string_view text);

} // namespace platform::text
