/*
 * Wraps OpenSSL's Ed25519 keys to generate, import, export, sign and verify. Private keys hold an
 * OpenSSL key object, while public keys hold just their raw bytes and build the OpenSSL object
 * when a signature is checked. Private-key operations and imports report failure by throwing;
 * verification answers false. A signature that verifies is remembered in a process-wide, bounded
 * store, which is asked before OpenSSL the next time.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <mutex>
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
    // Static, so the pointer handed out stays valid after the function returns. The length passed
    // with it is zero, so the byte is not part of the input.
    static constexpr unsigned char none = 0;
    return data.empty() ? &none : data.data();
}

// Checked before OpenSSL sees the bytes, so a wrong length is reported as `incorrectKeySize` with
// both sizes and not as a library failure.
void requireSize(std::span<const std::uint8_t> raw, std::int64_t expected, const char* operation) {
    if (raw.size() != static_cast<std::size_t>(expected)) {
        throw CryptoError(CryptoError::Kind::incorrectKeySize, operation,
                          "expected " + std::to_string(expected) + " bytes, got " +
                              std::to_string(raw.size()));
    }
}

// The signatures this process has found valid, each with the key and the exact bytes it signs.
// A verification is a function of those three alone, so the same three are answered as before
// without the curve arithmetic: a peer's attestations and certificates come back on every
// connection and in every response. Only a byte-for-byte equal triple matches; the oldest goes
// first once the bound is reached, and long messages are not kept.
class VerifiedEd25519Signatures {
public:
    // Created on first use, which C++ makes thread-safe, and not destroyed, so a check made while
    // the process is exiting still finds it.
    static VerifiedEd25519Signatures& shared() {
        static auto* const signatures = new VerifiedEd25519Signatures();
        return *signatures;
    }

    bool contains(std::span<const std::uint8_t> key, std::span<const std::uint8_t> signature,
                  std::span<const std::uint8_t> data) {
        // The lock is held for the whole scan, since `add` may remove the front entry. The scan is
        // linear but bounded by `maximumEntries`.
        const std::lock_guard guard(lock_);
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return std::ranges::equal(entry.key, key) && std::ranges::equal(entry.signature, signature) &&
                   std::ranges::equal(entry.data, data);
        });
    }

    void add(std::span<const std::uint8_t> key, std::span<const std::uint8_t> signature,
             std::span<const std::uint8_t> data) noexcept {
        // Turned away before anything is copied, so a long message costs no allocation here.
        if (data.size() > maximumDataBytes) return;
        try {
            // Filled before the lock is taken, so copying up to 64 KiB does not hold up other
            // checks.
            Entry entry;
            // The arrays have fixed sizes and the copies are not bounded by them, so the caller
            // must have checked both lengths, as `isValidSignature` does.
            std::copy(key.begin(), key.end(), entry.key.begin());
            std::copy(signature.begin(), signature.end(), entry.signature.begin());
            entry.data.assign(data.begin(), data.end());
            const std::lock_guard guard(lock_);
            // Making room first keeps the count at 64 or below. A hit does not move an entry, so
            // the order is that of insertion and not of last use.
            if (entries_.size() >= maximumEntries) entries_.pop_front();
            entries_.push_back(std::move(entry));
        } catch (...) {
            // Not kept: the next check of these bytes verifies them again.
        }
    }

private:
    static constexpr std::size_t maximumEntries = 64;
    // With 64 entries this limits the kept messages to 64 × 64 KiB = 4 MiB.
    static constexpr std::size_t maximumDataBytes = 64 * 1024;

    struct Entry {
        std::array<std::uint8_t, static_cast<std::size_t>(Ed25519PublicKey::rawByteCount)> key{};
        std::array<std::uint8_t, static_cast<std::size_t>(Ed25519PublicKey::signatureByteCount)> signature{};
        Bytes data;
    };

    std::mutex lock_;
    std::deque<Entry> entries_;
};

} // namespace

Ed25519PrivateKey Ed25519PrivateKey::generate() {
    detail::ensureInitialized();
    Bytes seed = randomBytes(rawByteCount);
    // Wipes the seed when the function is left, after the key has been built from it or when
    // building it throws.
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
    // Copies of the private key share this one OpenSSL object, which is freed with the last of
    // them.
    key_ = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

Bytes Ed25519PrivateKey::rawRepresentation() const {
    Bytes raw(static_cast<std::size_t>(rawByteCount));
    // Goes in as the buffer's capacity and comes back as the number of bytes written, which must
    // fill the buffer exactly.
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
    // Goes through the importing constructor, so the derived bytes pass the same size check as any
    // others.
    return Ed25519PublicKey(raw);
}

Bytes Ed25519PrivateKey::signature(std::span<const std::uint8_t> data) const {
    detail::ensureInitialized();
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1) {
        detail::throwLibraryFailure("Signing with Ed25519");
    }
    Bytes signature(static_cast<std::size_t>(Ed25519PublicKey::signatureByteCount));
    std::size_t length = signature.size();
    // Ed25519 signs the whole message in one call, with no incremental update, so `data` must be
    // complete.
    if (EVP_DigestSign(context.get(), signature.data(), &length, dataPointer(data), data.size()) != 1 ||
        length != signature.size()) {
        detail::throwLibraryFailure("Signing with Ed25519");
    }
    return signature;
}

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t> rawRepresentation) {
    detail::ensureInitialized();
    requireSize(rawRepresentation, rawByteCount, "Importing an Ed25519 public key");
    // Only the length has been checked. Bytes that OpenSSL does not accept as a key show up later,
    // as a false answer from `isValidSignature`.
    raw_.assign(rawRepresentation.begin(), rawRepresentation.end());
}

bool Ed25519PublicKey::isValidSignature(std::span<const std::uint8_t> signature,
                                        std::span<const std::uint8_t> data) const noexcept {
    return isValidSignature(raw_, signature, data);
}

bool Ed25519PublicKey::isValidSignature(std::span<const std::uint8_t> rawPublicKey,
                                        std::span<const std::uint8_t> signature,
                                        std::span<const std::uint8_t> data) noexcept {
    // Besides refusing malformed input early, this guarantees the lengths that the store's fixed
    // arrays rely on.
    if (rawPublicKey.size() != static_cast<std::size_t>(rawByteCount) ||
        signature.size() != static_cast<std::size_t>(signatureByteCount)) {
        return false;
    }
    auto& verified = VerifiedEd25519Signatures::shared();
    // A hit returns before any OpenSSL call, so it needs neither initialization nor clean-up of
    // the error queue.
    if (verified.contains(rawPublicKey, signature, data))
        return true;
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
    // OpenSSL answers 1 for a match, 0 for a mismatch and a negative value for some errors.
    // Comparing with 1 keeps a negative result from counting as true.
    if (EVP_DigestVerify(context.get(), signature.data(), signature.size(), dataPointer(data), data.size()) != 1)
        return false;
    // Reached only after a successful verification, so a refused signature is worked out anew each
    // time.
    verified.add(rawPublicKey, signature, data);
    return true;
}

} // namespace platform::crypto
