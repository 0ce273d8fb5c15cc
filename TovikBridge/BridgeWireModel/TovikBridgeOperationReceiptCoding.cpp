/*
 * Provides the digest text, the derived request id and the strict number parser that the signed
 * records share. The id depends on nothing but its two arguments and the fixed domain, so two ends
 * holding the same session and sequence reach the same id without exchanging it.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Json/CanonicalDecimal.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptCoding {

std::string sha256(std::span<const std::uint8_t> bytes) {
    return platform::crypto::hexEncode(platform::crypto::SHA256::hash(bytes));
}

platform::UUID deterministicRequestID(const platform::UUID& sessionID,
                                      const TovikBridgeOperationSessionSequence& sequence) {
    platform::crypto::SHA256 hasher;
    hasher.update(requestIDDomain);
    hasher.update(sessionID.bytes());
    std::array<std::uint8_t, 8> sequenceBytes{};
    const std::uint64_t value = sequence.value();
    for (std::size_t index = 0; index < sequenceBytes.size(); ++index) {
        // Most significant byte first, whatever the machine's own byte order: 258 becomes 00 00 00
        // 00 00 00 01 02.
        sequenceBytes[index] = static_cast<std::uint8_t>(value >> (8 * (7 - index)));
    }
    hasher.update(sequenceBytes);
    const platform::Bytes digest = hasher.finalize();
    platform::UUID::ByteArray bytes{};
    for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = digest[index];
    // The masks keep the low four bits of byte 6 and the low six of byte 8, so 0xFF becomes 0x8F
    // and 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return platform::UUID(bytes);
}

std::optional<std::uint64_t> uint64(std::string_view decimal) noexcept {
    return platform::json::parseCanonicalUInt64(decimal);
}

} // namespace tovik::bridge::TovikBridgeOperationReceiptCoding
