#include "Platform/Core/Crypto/OpenSslSupport.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>

namespace platform::crypto::detail {

void ensureInitialized() noexcept {
    static const bool initialized = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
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
