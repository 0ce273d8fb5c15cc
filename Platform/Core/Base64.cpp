/*
 * Converts between raw bytes and Base64 text, carrying six bits in each character. Both directions
 * rest on one alphabet string: the encoder indexes it directly, while the decoder uses its
 * inverse, a table computed at compile time. Decoding makes a single pass with a bit accumulator
 * and returns nothing at the first character it cannot map, so a caller never receives partial
 * output.
 */
#include "Platform/Core/Base64.hpp"

#include <array>

namespace platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries start at -1 because 0 is a real value, that of 'A'; the decoder takes a negative entry
// as a refusal.
constexpr std::array<int, 256> makeDecodeTable() {
    std::array<int, 256> table{};
    for (int& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<int, 256> kDecodeTable = makeDecodeTable();

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += '=';
    }
    return text;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Counts two '=' at most. A third one stays in the data part, where the table refuses it, as
    // in "====".
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t dataLength = text.size() - padding;
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    // Low bits of the accumulator not yet written out. "Zg==" supplies 12 bits: 8 become the byte
    // 'f' and 4 zero bits remain.
    int bits = 0;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const int value = kDecodeTable[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt; // outside the alphabet, or "=" before the end
        // The accumulator is not cleared between bytes: written bits drop off the top of the
        // unsigned value, and at most 12 low bits are pending.
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    // The bits left over after the last whole byte must be zero.
    if ((accumulator & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

} // namespace platform
