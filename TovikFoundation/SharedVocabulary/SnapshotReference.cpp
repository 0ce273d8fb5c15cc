/*
 * Makes snapshot references from random bytes or from text, with make as the one gate: generate
 * and decode both go through it, so the format is checked in a single place. A failed check yields
 * nothing from make, a precondition failure in generate and a decoding error in decode.
 */
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik {

SnapshotReference SnapshotReference::generate() {
    platform::Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(randomByteCount));
    for (std::int64_t i = 0; i < randomByteCount; ++i) {
        // Keeps the low byte of each 64-bit draw, so one reference takes 16 draws.
        bytes.push_back(static_cast<std::uint8_t>(platform::crypto::randomUInt64() & 0xff));
    }
    std::optional<SnapshotReference> reference =
        make(std::string(prefix) + platform::crypto::hexEncode(bytes));
    // Holds as long as hexEncode writes two lower-case digits per byte, giving the 32 that make
    // demands.
    PLATFORM_PRECONDITION(reference.has_value(), "a generated snapshot reference must be valid");
    return std::move(*reference);
}

std::optional<SnapshotReference> SnapshotReference::make(std::string_view rawValue) {
    // Every accepted string is ASCII, so its length in bytes is its length in characters.
    if (rawValue.size() != static_cast<std::size_t>(encodedLength))
        return std::nullopt;
    if (!rawValue.starts_with(prefix))
        return std::nullopt;
    for (char c : rawValue.substr(prefix.size())) {
        const bool digit = c >= '0' && c <= '9';
        const bool lowerHex = c >= 'a' && c <= 'f';
        if (!digit && !lowerHex)
            return std::nullopt;
    }
    return SnapshotReference(std::string(rawValue));
}

void SnapshotReference::encode(platform::json::Encoder& encoder) const {
    encoder.encode(rawValue_);
}

SnapshotReference SnapshotReference::decode(const platform::json::Decoder& decoder) {
    const std::string text = decoder.decode<std::string>();
    if (std::optional<SnapshotReference> reference = make(text))
        return std::move(*reference);
    // No return follows, so this call must leave by throwing.
    decoder.corrupted("Snapshot reference must use ps1_ followed by 32 lowercase hexadecimal digits");
}

} // namespace tovik
