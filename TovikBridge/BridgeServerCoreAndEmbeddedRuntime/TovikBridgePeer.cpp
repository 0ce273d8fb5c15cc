/*
 * Decides whether a peer may own browser handoff grants by one rule: the caller lookup refuses
 * with an unauthorized-client envelope, and the yes-or-no check runs that lookup and turns the
 * refusal into false.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgePeer.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

TovikBridgeBrowserSessionCaller TovikBridgePeer::browserSessionCaller(const platform::UUID&) const {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::unauthorizedClient,
                                   "Browser handoff requires an authenticated release-signed Tovik CLI");
}

bool TovikBridgePeer::isApprovedBrowserHandoffCaller() const {
    try {
        browserSessionCaller(platform::UUID::random());
        return true;
    } catch (const TovikBridgeErrorEnvelope&) {
        return false;
    }
}

} // namespace tovik::bridge
