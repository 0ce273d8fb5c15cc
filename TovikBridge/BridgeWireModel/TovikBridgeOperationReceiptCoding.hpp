#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

class TovikBridgeOperationSessionSequence;

// The one byte form that is signed and hashed, its digest text, and the request id both ends
// derive from a session and a sequence. Client and host call these same functions.
namespace TovikBridgeOperationReceiptCoding {

// The domain label in front of every request id derivation: 36 printable ASCII characters and
// one zero byte. Changing it changes every request id, so it is part of the protocol.
inline constexpr std::array<std::uint8_t, 37> requestIDDomain = [] {
    constexpr std::string_view label = "tovik.bridge.operation-request-id.v1";
    static_assert(label.size() == 36);
    std::array<std::uint8_t, 37> bytes{};
    for (std::size_t index = 0; index < label.size(); ++index) bytes[index] = static_cast<std::uint8_t>(label[index]);
    bytes[36] = 0;
    return bytes;
}();

// Compact JSON with keys sorted at every depth and "/" unescaped; the encoder's error (a
// non-finite real, say) passes through.
template <typename T>
platform::Bytes canonicalData(const T& value) {
    return platform::bytesOf(platform::json::encode(value, platform::json::CoderOptions::canonical()));
}

// 64 lower-case hexadecimal digits.
std::string sha256(std::span<const std::uint8_t> bytes);

// SHA-256 over the domain, the session's 16 bytes and the sequence big-endian; the first 16
// digest bytes with the version-8 and RFC-variant bits set.
platform::UUID deterministicRequestID(const platform::UUID& sessionID,
                                      const TovikBridgeOperationSessionSequence& sequence);

// The value of canonical unsigned decimal text ("0" included), nothing for any other text.
[[nodiscard]] std::optional<std::uint64_t> uint64(std::string_view decimal) noexcept;

} // namespace TovikBridgeOperationReceiptCoding

} // namespace tovik::bridge
