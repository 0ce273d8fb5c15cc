/*
 * Computes SHA-256 digests through OpenSSL's EVP interface. The one-shot functions build a hasher,
 * feed it and finalize it, so everything passes through the same update and finalize steps. A
 * non-null context marks a hasher as usable; finalizing or moving from it leaves null, which the
 * preconditions catch.
 */
#include "Platform/Core/Crypto/SHA256.hpp"

#include <openssl/evp.h>

#include <array>

#include "Platform/Core/Crypto/OpenSslSupport.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform::crypto {

void SHA256::ContextDeleter::operator()(evp_md_ctx_st* context) const noexcept {
    EVP_MD_CTX_free(context);
}

// The comma operator guarantees that the library is initialised before the context is allocated.
SHA256::SHA256() : context_((detail::ensureInitialized(), EVP_MD_CTX_new())) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        detail::throwLibraryFailure("Starting a SHA-256 digest");
    }
}

SHA256::~SHA256() = default;
SHA256::SHA256(SHA256&& other) noexcept = default;
SHA256& SHA256::operator=(SHA256&& other) noexcept = default;

void SHA256::update(std::span<const std::uint8_t> data) {
    PLATFORM_PRECONDITION(context_ != nullptr, "SHA-256 hasher used after finalize or move");
    // An empty span may carry a null pointer, which is therefore not handed to the library.
    if (data.empty())
        return;
    if (EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) {
        detail::throwLibraryFailure("Updating a SHA-256 digest");
    }
}

void SHA256::update(std::string_view data) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void SHA256::appendFramed(std::string_view text) {
    const auto length = static_cast<std::uint64_t>(text.size());
    std::array<std::uint8_t, 8> header{};
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Most significant byte first: a length of 300 puts 0x01 in header[6], 0x2C in header[7]
        // and zero elsewhere.
        header[i] = static_cast<std::uint8_t>(length >> (8 * (header.size() - 1 - i)));
    }
    // The header goes in even for an empty text, which is what makes that text count.
    update(header);
    update(text);
}

Bytes SHA256::finalize() {
    PLATFORM_PRECONDITION(context_ != nullptr, "SHA-256 hasher finalized twice or used after move");
    Bytes digest(static_cast<std::size_t>(byteCount));
    unsigned int written = 0;
    const bool ok = EVP_DigestFinal_ex(context_.get(), digest.data(), &written) == 1;
    // Released before the result is checked, so the hasher is spent even when this throws.
    context_.reset();
    if (!ok || written != digest.size())
        detail::throwLibraryFailure("Finishing a SHA-256 digest");
    return digest;
}

Bytes SHA256::hash(std::span<const std::uint8_t> data) {
    SHA256 hasher;
    hasher.update(data);
    return hasher.finalize();
}

Bytes SHA256::hash(std::string_view data) {
    SHA256 hasher;
    hasher.update(data);
    return hasher.finalize();
}

Bytes SHA256::framed(const std::vector<std::string>& texts) {
    SHA256 hasher;
    for (const auto& text : texts)
        hasher.appendFramed(text);
    return hasher.finalize();
}

} // namespace platform::crypto
