#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Crypto/CryptoError.hpp"

// Bridges OpenSSL's thread-local error queue into CryptoError (not part of the interface).
// Every failing path drains the queue, so no stale entry is blamed on a later, unrelated call.

namespace platform::crypto::detail {

// The queued OpenSSL messages joined with "; " (or "unknown error"); the queue is left empty.
std::string drainOpenSslErrors();

// Drops whatever the queue holds.
void clearOpenSslErrors() noexcept;

[[noreturn]] void throwLibraryFailure(std::string_view operation);

} // namespace platform::crypto::detail
