#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHostAuthentication.hpp"

#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge {

const TovikBridgeClientHostAuthentication& TovikBridgeClientHostAuthentication::live() {
    // The host reads its peers the same way, so both ends share one reading of the kernel.
    static const auto* authentication = new TovikBridgeClientHostAuthentication{
        [](std::int32_t fd) { return TovikBridgeHostAuthentication::live().liveIdentity(fd); },
        &TovikBridgeHost::liveSigningIdentity};
    return *authentication;
}

} // namespace tovik::bridge
