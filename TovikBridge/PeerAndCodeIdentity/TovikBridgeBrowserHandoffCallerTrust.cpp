#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeBrowserHandoffCallerTrust.hpp"

#include "Platform/Core/Files/UserDirectories.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge {

TovikBridgeBrowserHandoffCallerTrust TovikBridgeBrowserHandoffCallerTrust::current() {
    return {TovikBridgeConstants::trustedReleaseTeamIDs(), platform::fs::effectiveUserID()};
}

} // namespace tovik::bridge
