#include "Platform/Core/Crypto/SecureRandom.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "Platform/Core/Crypto/OpenSslSupport.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform::crypto {

namespace {

void fill(std::uint8_t* data, std::size_t count) {
    detail::ensureInitialized();
    while (count > 0) {
        const std::size_t chunk = std::min<std::size_t>(count, INT_MAX);
        if (RAND_bytes(data, static_cast<int>(chunk)) != 1)
            detail::throwLibraryFailure("Generating random bytes");
        data += chunk;
        count -= chunk;
    }
}

} // namespace

Bytes randomBytes(std::int64_t count) {
    PLATFORM_PRECONDITION(count >= 0, "negative random byte count");
    Bytes bytes(static_cast<std::size_t>(count));
    fill(bytes.data(), bytes.size());
    return bytes;
}

std::uint64_t randomUInt64() {
    std::uint8_t raw[sizeof(std::uint64_t)];
    fill(raw, sizeof raw);
    std::uint64_t value = 0;
    std::memcpy(&value, raw, sizeof value);
    return value;
}

} // namespace platform::crypto
