#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHostAuthentication.hpp"

#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCodeSignatureIdentity.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge {

const TovikBridgeClientHostAuthentication& TovikBridgeClientHostAuthentication::live() {
    // The host reads its peers the same way, so both ends share one reading of the kernel.
    static const auto* authentication = new TovikBridgeClientHostAuthentication{
        [](std::int32_t fd) { return TovikBridgeHostAuthentication::live().liveIdentity(fd); },
        &TovikBridgeClientHostAuthentication::liveSigningIdentity};
    return *authentication;
}

std::optional<TovikBridgeHost::PeerSigningIdentity> TovikBridgeClientHostAuthentication::liveSigningIdentity(
    const TovikBridgePeerAuditIdentity& audit) {
    const auto information = TovikBridgeCodeSignatureIdentity::signingInformation(audit);
    if (!information) return std::nullopt;
    return TovikBridgeHost::signingIdentity(*information);
}

} // namespace tovik::bridge
