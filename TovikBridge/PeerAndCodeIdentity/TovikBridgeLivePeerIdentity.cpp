#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"

#include <algorithm>

#include "Platform/Core/Hash.hpp"

namespace tovik::bridge {

TovikBridgeLivePeerIdentity::TovikBridgeLivePeerIdentity(const TovikBridgePeerAuditIdentity& auditIdentity,
                                                         std::uint64_t startIdentity,
                                                         std::optional<std::string> hash)
    : auditToken(auditIdentity.token.begin(), auditIdentity.token.end()),
      processIdentifier(auditIdentity.processIdentifier),
      processIdentifierVersion(auditIdentity.processIdentifierVersion),
      effectiveUserIdentifier(auditIdentity.effectiveUserIdentifier), processStartIdentity(startIdentity),
      codeSignatureHash(std::move(hash)) {}

std::optional<TovikBridgePeerAuditIdentity> TovikBridgeLivePeerIdentity::auditIdentity() const {
    const auto token = platform::linux_::PeerToken::decode(auditToken);
    if (!token || token->pid != processIdentifier || token->pidVersion != processIdentifierVersion ||
        token->euid != effectiveUserIdentifier)
        return std::nullopt;
    TovikBridgePeerAuditIdentity identity;
    std::copy(auditToken.begin(), auditToken.end(), identity.token.begin());
    identity.processIdentifier = token->pid;
    identity.processIdentifierVersion = token->pidVersion;
    identity.effectiveUserIdentifier = token->euid;
    return identity;
}

std::size_t TovikBridgeLivePeerIdentity::hash() const noexcept {
    std::size_t result = 0;
    const auto mix = [&result](std::size_t value) { platform::hashMix(result, value); };
    mix(std::hash<std::string>{}(platform::stringOf(auditToken)));
    mix(std::hash<std::int32_t>{}(processIdentifier));
    mix(std::hash<std::int32_t>{}(processIdentifierVersion));
    mix(std::hash<std::uint32_t>{}(effectiveUserIdentifier));
    mix(std::hash<std::uint64_t>{}(processStartIdentity));
    mix(codeSignatureHash ? 1 : 0);
    if (codeSignatureHash) mix(std::hash<std::string>{}(*codeSignatureHash));
    return result;
}

} // namespace tovik::bridge
