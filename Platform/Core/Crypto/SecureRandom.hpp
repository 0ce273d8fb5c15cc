#pragma once

#include <cstdint>

#include "Platform/Core/Bytes.hpp"

// The system's cryptographically secure random number generator.

namespace platform::crypto {

// `count` random bytes (count must not be negative). Throws CryptoError when the generator
// cannot deliver.
Bytes randomBytes(std::int64_t count);

// A uniformly distributed 64-bit random value.
std::uint64_t randomUInt64();

} // namespace platform::crypto
