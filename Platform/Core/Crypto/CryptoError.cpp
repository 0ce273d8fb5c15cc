/*
 * Builds a cryptographic error from its parts and words its description.
 */
#include "Platform/Core/Crypto/CryptoError.hpp"

#include <utility>

namespace platform::crypto {

CryptoError::CryptoError(Kind kind, std::string operation, std::string detail)
    : kind_(kind), operation_(std::move(operation)), detail_(std::move(detail)) {}

std::optional<std::string> CryptoError::errorDescription() const {
    std::string text = operation_ + " failed";
    // With no detail the text ends at "failed", without a dangling colon.
    if (!detail_.empty())
        text += ": " + detail_;
    return text;
}

} // namespace platform::crypto
