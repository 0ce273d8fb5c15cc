#include "Platform/Core/Crypto/OpenSslSupport.hpp"

#include <openssl/err.h>

namespace platform::crypto::detail {

std::string drainOpenSslErrors() {
    std::string text;
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? std::string("unknown error") : text;
}

void clearOpenSslErrors() noexcept { ERR_clear_error(); }

void throwLibraryFailure(std::string_view operation) {
    throw CryptoError(CryptoError::Kind::libraryFailure, std::string(operation), drainOpenSslErrors());
}

} // namespace platform::crypto::detail
