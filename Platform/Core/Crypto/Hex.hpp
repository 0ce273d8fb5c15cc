#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"

// Hexadecimal text of byte strings.

namespace platform::crypto {

// Two lower-case hexadecimal digits per byte, no separators.
std::string hexEncode(std::span<const std::uint8_t> bytes);

// The bytes of a text made only of hexadecimal digit pairs (either case). Nothing for an odd
// length or any other character: no prefix, sign, separator or white space is accepted.
std::optional<Bytes> hexDecode(std::string_view text);

} // namespace platform::crypto
