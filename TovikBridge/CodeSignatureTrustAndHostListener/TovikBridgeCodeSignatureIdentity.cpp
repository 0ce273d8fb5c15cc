/*
 * Turns the calling process's live code hash into hex text, answering nothing at the first check
 * that fails: the process id, then the backend's reading, then the hash's length and content.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCodeSignatureIdentity.hpp"

#include <unistd.h>

#include <algorithm>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"

namespace tovik::bridge {

namespace {

constexpr std::size_t kHashLength = 20;

} // namespace

std::optional<std::string> TovikBridgeCodeSignatureIdentity::hexString(std::span<const std::uint8_t> hash) {
    if (hash.size() != kHashLength) return std::nullopt;
    if (std::all_of(hash.begin(), hash.end(), [](std::uint8_t byte) { return byte == 0; })) return std::nullopt;
    return platform::crypto::hexEncode(hash);
}

std::optional<std::string> TovikBridgeCodeSignatureIdentity::codeSignatureHash(std::int32_t processIdentifier) {
    // Compared before the backend is reached, so a foreign id costs no reading and cannot yield a
    // hash.
    if (processIdentifier != static_cast<std::int32_t>(::getpid())) return std::nullopt;
    const auto hash = platform::codesign::backend()->liveHash(processIdentifier);
    if (!hash) return std::nullopt;
    return hexString(*hash);
}

} // namespace tovik::bridge
