#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"

struct evp_pkey_st;

namespace platform::crypto {

// An Ed25519 signing key. Its raw form is the 32-byte seed of RFC 8032. Copies share the
// underlying key, which is never modified after creation.
class Ed25519PrivateKey {
public:
    static constexpr std::int64_t rawByteCount = 32;

    // A fresh key from the secure random generator. Throws CryptoError on failure.
    static Ed25519PrivateKey generate();

    // Imports a 32-byte seed; throws CryptoError (incorrectKeySize) for any other length.
    explicit Ed25519PrivateKey(std::span<const std::uint8_t> rawRepresentation);

    // The 32-byte seed.
    Bytes rawRepresentation() const;

    Ed25519PublicKey publicKey() const;

    // The 64-byte signature of `data`. Throws CryptoError on a library failure.
    Bytes signature(std::span<const std::uint8_t> data) const;

private:
    std::shared_ptr<evp_pkey_st> key_;
};

} // namespace platform::crypto
