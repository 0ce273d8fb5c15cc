/*
 * Validates and repairs UTF-8, converts it to and from UTF-16, translates offsets between the two,
 * and trims whitespace. Its UTF-8 loops step with decodeScalar, which consumes at least one byte,
 * so they terminate on malformed input too. An invalid subsequence counts as one U+FFFD
 * throughout, which keeps lengths, offsets and converted text in agreement. substringUTF16 and the
 * trimming functions find byte ranges in the original text and repair just the slice they return.
 */
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Unicode.hpp"

#include <limits>

#include "Platform/Core/Text/Utf8Scalars.hpp"

namespace platform::text {

using detail::decodeScalar;

bool isValidUTF8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decodeScalar(text, i);
        if (!decoded.valid) return false;
        i += decoded.length;
    }
    return true;
}

// Replaces each invalid subsequence with one U+FFFD and copies the rest byte for byte. The result
// can outgrow the reservation: a, FF, b is three bytes and becomes five, as U+FFFD takes three.
std::string repairingUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decodeScalar(text, i);
        if (decoded.valid) {
            out.append(text.substr(i, decoded.length));
        } else {
            detail::appendUTF8(out, detail::replacementCharacter);
        }
        i += decoded.length;
    }
    return out;
}

std::string fromUTF16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const bool lowFollows = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
        if (high && lowFollows) {
            // Joins a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The added
            // increment skips the low half.
            detail::appendUTF8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            // A surrogate without its partner has no UTF-8 form and becomes U+FFFD. The unit after
            // a lone high half is still read on its own.
            detail::appendUTF8(out, detail::replacementCharacter);
        } else {
            detail::appendUTF8(out, unit);
        }
    }
    return out;
}

std::u16string toUTF16(std::string_view text) {
    std::u16string units;
    for (std::size_t index = 0; index < text.size();) {
        const auto decoded = detail::decodeScalar(text, index);
        index += decoded.length;
        const char32_t scalar = decoded.scalar;
        if (scalar >= 0x10000) {
            // Reverses the joining in fromUTF16: U+1F600 less 0x10000 is 0xF600, whose upper bits
            // 0x3D give D83D and whose low ten bits 0x200 give DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((scalar - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(scalar));
        }
    }
    return units;
}

// Gives the size that toUTF16 would produce, without building the string.
std::int64_t utf16Length(std::string_view text) noexcept {
    std::int64_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decodeScalar(text, i);
        units += static_cast<std::int64_t>(detail::utf16Width(decoded.scalar));
        i += decoded.length;
    }
    return units;
}

// Walks from the start, so the cost grows with the offset. In é😀x, offset 1 is byte 2, offset 3 is
// byte 6, and offset 2 falls inside the pair and gives nothing. The offset just past the last unit
// is accepted and gives the text's size.
std::optional<std::int64_t> utf8Offset(std::string_view text, std::int64_t utf16Offset) noexcept {
    if (utf16Offset < 0) return std::nullopt;
    std::int64_t units = 0;
    std::size_t i = 0;
    while (units < utf16Offset) {
        if (i >= text.size()) return std::nullopt;
        const auto decoded = decodeScalar(text, i);
        units += static_cast<std::int64_t>(detail::utf16Width(decoded.scalar));
        i += decoded.length;
    }
    // Overshooting means the offset named the low half of a surrogate pair.
    if (units != utf16Offset) return std::nullopt;
    return static_cast<std::int64_t>(i);
}

std::optional<std::int64_t> utf16Offset(std::string_view text, std::int64_t utf8Offset) noexcept {
    if (utf8Offset < 0 || static_cast<std::uint64_t>(utf8Offset) > text.size()) return std::nullopt;
    const auto target = static_cast<std::size_t>(utf8Offset);
    std::int64_t units = 0;
    std::size_t i = 0;
    while (i < target) {
        const auto decoded = decodeScalar(text, i);
        units += static_cast<std::int64_t>(detail::utf16Width(decoded.scalar));
        i += decoded.length;
    }
    // Overshooting means the byte offset lay inside a scalar or a multi-byte invalid subsequence,
    // which has no UTF-16 position.
    if (i != target) return std::nullopt;
    return units;
}

std::optional<std::string> substringUTF16(std::string_view text, std::int64_t location, std::int64_t length) {
    if (length < 0) return std::nullopt;
    // Checks the sum before it is formed, since signed overflow is undefined behaviour.
    if (location < 0 || length > std::numeric_limits<std::int64_t>::max() - location) return std::nullopt;
    const auto begin = utf8Offset(text, location);
    if (!begin) return std::nullopt;
    // Both ends must fall between scalars. In a😀b, location 1 with length 2 gives bytes 1 to 5,
    // while length 1 would split the pair and gives nothing.
    const auto end = utf8Offset(text, location + length);
    if (!end) return std::nullopt;
    const auto first = static_cast<std::size_t>(*begin);
    return repairingUTF8(text.substr(first, static_cast<std::size_t>(*end) - first));
}

bool isWhitespaceOrNewline(char32_t scalar) noexcept {
    switch (scalar) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
        case 0x0085: case 0x2028: case 0x2029:
            return true;
        default:
            // Adds the line breaks to isWhitespace, so a scalar accepted there is accepted here
            // too.
            return isWhitespace(scalar);
    }
}

bool isWhitespace(char32_t scalar) noexcept {
    switch (scalar) {
        case 0x0009: case 0x0020: case 0x00A0: case 0x1680:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // The range ends before U+200B, so the zero-width space is not trimmed.
            return scalar >= 0x2000 && scalar <= 0x200A;
    }
}

namespace {

// Finds the first and last scalars to keep in one forward pass; trimmed scalars between them stay.
// For a space, a, space, b, space, `begin` becomes 1 and `end` 4.
template <typename Predicate>
std::string trimming(std::string_view text, Predicate isTrimmed) {
    // The text's size marks that nothing has been kept yet; no scalar starts there, so it cannot
    // be mistaken for a real position.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decodeScalar(text, i);
        if (!isTrimmed(decoded.scalar)) {
            if (begin == text.size()) begin = i;
            end = i + decoded.length;
        }
        i += decoded.length;
    }
    // Covers empty text and text made up wholly of trimmed scalars, where `end` is still 0.
    if (begin >= end) return {};
    return repairingUTF8(text.substr(begin, end - begin));
}

} // namespace

std::string trimmingWhitespacesAndNewlines(std::string_view text) { return trimming(text, isWhitespaceOrNewline); }

std::string trimmingWhitespaces(std::string_view text) { return trimming(text, isWhitespace); }

} // namespace platform::text
