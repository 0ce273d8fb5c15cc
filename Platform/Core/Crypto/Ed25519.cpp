#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "Platform/Core/Crypto/Ed25519PrivateKey.hpp"
#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"
#include "Platform/Core/Crypto/OpenSslSupport.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform::crypto {

namespace {

using KeyHandle = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// OpenSSL's one-shot calls want a pointer even for empty input.
const unsigned char* dataPointer(std::span<const std::uint8_t> data) {
    static constexpr unsigned char none = 0;
    return data.empty() ? &none : data.data();
}

void requireSize(std::span<const std::uint8_t> raw, std::int64_t expected, const char* operation) {
    if (raw.size() != static_cast<std::size_t>(expected)) {
        throw CryptoError(CryptoError::Kind::incorrectKeySize, operation,
                          "expected " + std::to_string(expected) + " bytes, got " +
                              std::to_string(raw.size()));
    }
}

} // namespace

Ed25519PrivateKey Ed25519PrivateKey::generate() {
    detail::ensureInitialized();
    Bytes seed = randomBytes(rawByteCount);
    const ScopeExit wipe([&seed] { OPENSSL_cleanse(seed.data(), seed.size()); });
    return Ed25519PrivateKey(seed);
}

Ed25519PrivateKey::Ed25519PrivateKey(std::span<const std::uint8_t> rawRepresentation) {
    detail::ensureInitialized();
    requireSize(rawRepresentation, rawByteCount, "Importing an Ed25519 private key");
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, rawRepresentation.data(),
                                                 rawRepresentation.size());
    if (key == nullptr)
        detail::throwLibraryFailure("Importing an Ed25519 private key");
    key_ = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

Bytes Ed25519PrivateKey::rawRepresentation() const {
    Bytes raw(static_cast<std::size_t>(rawByteCount));
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_private_key(key_.get(), raw.data(), &length) != 1 || length != raw.size()) {
        detail::throwLibraryFailure("Exporting an Ed25519 private key");
    }
    return raw;
}

Ed25519PublicKey Ed25519PrivateKey::publicKey() const {
    Bytes raw(static_cast<std::size_t>(Ed25519PublicKey::rawByteCount));
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) != 1 || length != raw.size()) {
        detail::throwLibraryFailure("Deriving an Ed25519 public key");
    }
    return Ed25519PublicKey(raw);
}

Bytes Ed25519PrivateKey::signature(std::span<const std::uint8_t> data) const {
    detail::ensureInitialized();
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1) {
        detail::throwLibraryFailure("Signing with Ed25519");
    }
    Bytes signature(static_cast<std::size_t>(Ed25519PublicKey::signatureByteCount));
    std::size_t length = signature.size();
    if (EVP_DigestSign(context.get(), signature.data(), &length, dataPointer(data), data.size()) != 1 ||
        length != signature.size()) {
        detail::throwLibraryFailure("Signing with Ed25519");
    }
    return signature;
}

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t> rawRepresentation) {
    detail::ensureInitialized();
    requireSize(rawRepresentation, rawByteCount, "Importing an Ed25519 public key");
    raw_.assign(rawRepresentation.begin(), rawRepresentation.end());
}

bool Ed25519PublicKey::isValidSignature(std::span<const std::uint8_t> signature,
                                        std::span<const std::uint8_t> data) const noexcept {
    return isValidSignature(raw_, signature, data);
}

bool Ed25519PublicKey::isValidSignature(std::span<const std::uint8_t> rawPublicKey,
                                        std::span<const std::uint8_t> signature,
                                        std::span<const std::uint8_t> data) noexcept {
    if (rawPublicKey.size() != static_cast<std::size_t>(rawByteCount) ||
        signature.size() != static_cast<std::size_t>(signatureByteCount)) {
        return false;
    }
    detail::ensureInitialized();
    // A rejected signature leaves entries in the error queue; they describe this check only.
    const ScopeExit clearErrors([] { detail::clearOpenSslErrors(); });
    const KeyHandle key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawPublicKey.data(), rawPublicKey.size()),
        EVP_PKEY_free);
    if (!key)
        return false;
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), dataPointer(data),
                            data.size()) == 1;
}

} // namespace platform::crypto
