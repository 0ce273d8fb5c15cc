/*
 * Reads a text as one number or refuses it whole, without partial results. Reals go to strtod_l,
 * and the place where it stopped is compared with the end of the text. Integers are checked digit
 * by digit, read as an unsigned magnitude and given their sign last.
 */
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace ulmark {

namespace {

// Made once and kept for the life of the process: parsing may run while the process exits.
locale_t cLocale() {
    // A locale of its own keeps "." as the decimal point whatever locale the process has set.
    // newlocale can fail and give null, which the caller checks.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<double> parseWholeDouble(const std::string& text) {
    // The library would skip leading white space and stop at an embedded NUL; both are refused.
    if (text.empty() || isCSpace(text.front()))
        return std::nullopt;
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr))
        return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, locale);
    // For "1.5x" the library stops after three of four characters, so the text is refused. With no
    // number at all, end stays at begin.
    if (end != begin + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseWholeInteger(const std::string& text) {
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        position = 1;
    }
    // Refuses the empty text as well as a lone "+" or "-".
    if (position == text.size())
        return std::nullopt;
    for (std::size_t i = position; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const char* first = text.data() + position;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, magnitude);
    if (error != std::errc() || end != last)
        return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= largest ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude)) : std::nullopt;
    if (magnitude > largest + 1)
        return std::nullopt;
    // The negative side reaches one further: "-9223372036854775808" has a magnitude that does not
    // fit std::int64_t, so it cannot be cast first and negated afterwards.
    if (magnitude == largest + 1)
        return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

} // namespace ulmark
