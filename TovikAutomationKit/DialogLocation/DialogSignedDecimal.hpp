#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace tovik::automation {

// The whole text as a decimal of type T: one optional "+" or "-", then digits only, within T's
// range; nothing for anything else (a blank, a fraction, too many digits, a second sign).
template <typename T> std::optional<T> dialogSignedDecimal(std::string_view text) {
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    const bool minus = !plus && text.starts_with('-');
    const std::string_view digits = minus ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace tovik::automation
