#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Scalar-by-scalar UTF-8 decoding shared by the text functions (not part of the interface).

namespace platform::text::detail {

inline constexpr char32_t replacementCharacter = 0xFFFD;

struct DecodedScalar {
    char32_t scalar;     // U+FFFD for an invalid subsequence
    std::size_t length;  // bytes consumed from the input
    bool valid;
};

// Decodes the scalar at `index` (which must be inside `text`). An invalid sequence consumes
// its maximal subpart: the longest prefix that could still have begun a well-formed sequence,
// or the single offending byte.
inline DecodedScalar decodeScalar(std::string_view text, std::size_t index) noexcept {
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byteAt(index);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t trailing = 0;
    char32_t scalar = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        scalar = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        scalar = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        scalar = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return {replacementCharacter, 1, false};
    }

    for (std::size_t k = 1; k <= trailing; ++k) {
        if (index + k >= text.size()) return {replacementCharacter, k, false};
        const std::uint8_t next = byteAt(index + k);
        if (next < low || next > high) return {replacementCharacter, k, false};
        scalar = (scalar << 6) | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {scalar, trailing + 1, true};
}

inline void appendUTF8(std::string& out, char32_t scalar) {
    const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    const auto value = static_cast<std::uint32_t>(scalar);
    if (value < 0x80) {
        put(value);
    } else if (value < 0x800) {
        put(0xC0 | (value >> 6));
        put(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    }
}

inline std::size_t utf16Width(char32_t scalar) noexcept { return scalar >= 0x10000 ? 2 : 1; }

} // namespace platform::text::detail
