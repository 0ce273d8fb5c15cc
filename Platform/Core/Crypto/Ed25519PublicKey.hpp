#pragma once

#include <cstdint>
#include <span>

#include "Platform/Core/Bytes.hpp"

namespace platform::crypto {

// An Ed25519 public key in its raw 32-byte form.
class Ed25519PublicKey {
public:
    static constexpr std::int64_t rawByteCount = 32;
    static constexpr std::int64_t signatureByteCount = 64;

    // Throws CryptoError (incorrectKeySize) unless `rawRepresentation` has 32 bytes.
    explicit Ed25519PublicKey(std::span<const std::uint8_t> rawRepresentation);

    const Bytes& rawRepresentation() const { return raw_; }

    // True only for a valid signature of `data` by this key. A signature of the wrong length,
    // a malformed one, or a key that is not a curve point gives false, never an error.
    bool isValidSignature(std::span<const std::uint8_t> signature,
                          std::span<const std::uint8_t> data) const noexcept;

    // The same check against a raw key; a key that is not 32 bytes gives false.
    static bool isValidSignature(std::span<const std::uint8_t> rawPublicKey,
                                 std::span<const std::uint8_t> signature,
                                 std::span<const std::uint8_t> data) noexcept;

    bool operator==(const Ed25519PublicKey&) const = default;

private:
    Bytes raw_;
};

} // namespace platform::crypto
