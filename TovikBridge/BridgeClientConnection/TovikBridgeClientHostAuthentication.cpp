#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHostAuthentication.hpp"

#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge {

const TovikBridgeClientHostAuthentication& TovikBridgeClientHostAuthentication::live() {
    // The host reads its peers the same way, so both ends share one reading of the kernel; the
    // cold check against allowed Team IDs is the host's alone.
    static const auto* authentication = new TovikBridgeClientHostAuthentication{
        &TovikBridgeHostAuthentication::liveIdentityOfPeer, &TovikBridgeHost::liveSigningIdentity};
    return *authentication;
}

} // namespace tovik::bridge
