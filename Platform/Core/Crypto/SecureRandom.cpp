#include "Platform/Core/Crypto/SecureRandom.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "Platform/Core/Crypto/CryptoError.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform::crypto {

namespace {

// Straight from the kernel's generator, which also seeds the crypto library's: that library's
// own generator is set up on its first draw (a cipher fetched and instantiated), which cost a
// client run, whose only draw is one identifier, about three million instructions. A call may
// return fewer bytes than asked (a large draw interrupted by a signal); the rest is drawn again.
void fill(std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t drawn = ::getrandom(data, count, 0);
        if (drawn < 0) {
            if (errno == EINTR)
                continue;
            throw CryptoError(CryptoError::Kind::libraryFailure, "Generating random bytes", std::strerror(errno));
        }
        data += drawn;
        count -= static_cast<std::size_t>(drawn);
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
