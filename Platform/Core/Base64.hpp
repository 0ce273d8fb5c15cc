#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"

namespace platform {

// Standard Base64 (alphabet A-Z a-z 0-9 + /) with "=" padding and no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict decoding: only the standard alphabet, a length that is a multiple of 4, padding only
// at the end, and unused bits of the last character zero (so every byte string has exactly one
// accepted text). Nothing for any other text, white space included.
[[nodiscard]] std::optional<Bytes> base64Decode(std::string_view text);

} // namespace platform
