#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"

struct evp_md_ctx_st;

namespace platform::crypto {

// SHA-256, fed incrementally and finalized once. The length-framed form hashes a list of texts
// so that no two different lists share a byte stream: each text is preceded by its UTF-8 byte
// count as an 8-byte big-endian integer (["ab", "c"] and ["a", "bc"] differ, and one empty text
// differs from no text).
class SHA256 {
public:
    static constexpr std::int64_t byteCount = 32;

    // Throws CryptoError when the library cannot set up a digest.
    SHA256();
    ~SHA256();
    SHA256(SHA256&& other) noexcept;
    SHA256& operator=(SHA256&& other) noexcept;
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;

    void update(std::span<const std::uint8_t> data);
    void update(std::string_view data);

    // The 8-byte big-endian length of `text`, then its bytes.
    void appendFramed(std::string_view text);

    // The 32-byte digest. The hasher is spent afterwards: feeding or finalizing it again is a
    // programming error.
    Bytes finalize();

    static Bytes hash(std::span<const std::uint8_t> data);
    static Bytes hash(std::string_view data);

    // The digest of the texts framed in order.
    static Bytes framed(const std::vector<std::string>& texts);

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

} // namespace platform::crypto
