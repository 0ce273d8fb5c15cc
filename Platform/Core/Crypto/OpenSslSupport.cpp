#include "Platform/Core/Crypto/OpenSslSupport.hpp"
#include "Platform/Core/Crypto/SoleUse.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>

namespace platform::crypto::detail {

void ensureInitialized() noexcept {
    // Without the system's configuration file: what this code uses (SHA-256, Ed25519 and the
    // random generator) comes from the built-in default provider, which no setting of that file
    // is needed to reach, and the file's loading and parsing was a quarter of the library's
    // set-up at every run of the client (about two million instructions, its includes with it).
    static const bool initialized =
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    static_cast<void>(initialized);
}

namespace {
// Runs before main in any program that links the crypto code, so the library is set up without
// its exit clean-up even if some other initialiser reaches it first through an entry point.
const bool initializedAtStart = (ensureInitialized(), true);
} // namespace

std::string drainOpenSslErrors() {
    std::string text;
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? std::string("unknown error") : text;
}

void clearOpenSslErrors() noexcept {
    ERR_clear_error();
}

void throwLibraryFailure(std::string_view operation) {
    throw CryptoError(CryptoError::Kind::libraryFailure, std::string(operation), drainOpenSslErrors());
}

} // namespace platform::crypto::detail

namespace platform::crypto {

void setUpForSoleUse() noexcept {
    detail::ensureInitialized();
    // Each of the two tables is filled at most once, by whichever request comes first: asking
    // not to fill them now settles it for the rest of the process.
    static_cast<void>(
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS, nullptr));
}

} // namespace platform::crypto
