#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Crypto/CryptoError.hpp"

// Bridges OpenSSL's thread-local error queue into CryptoError (not part of the interface).
// Every failing path drains the queue, so no stale entry is blamed on a later, unrelated call.

namespace platform::crypto::detail {

// Initialises the library once, without the clean-up it would otherwise run at exit: threads
// that outlive main (the main queue's dispatcher, detached workers) may still hash, sign or draw
// random bytes while exit handlers run, and must not find the library torn down under them.
// Every entry point calls this before its first library call.
void ensureInitialized() noexcept;

// The queued OpenSSL messages joined with "; " (or "unknown error"); the queue is left empty.
std::string drainOpenSslErrors();

// Drops whatever the queue holds.
void clearOpenSslErrors() noexcept;

[[noreturn]] void throwLibraryFailure(std::string_view operation);

} // namespace platform::crypto::detail
