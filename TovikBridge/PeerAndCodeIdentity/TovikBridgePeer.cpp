#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace {

bool qualifiesAsBrowserSessionCaller(const TovikBridgePeer& peer,
                                     const TovikBridgeBrowserHandoffCallerTrust& trust) {
    const auto& live = peer.liveIdentity;
    if (!live)
        return false;
    if (peer.processIdentifier < 1 || peer.processIdentifier != live->processIdentifier)
        return false;
    if (peer.auditTokenProcessIdentifierVersion != live->processIdentifierVersion)
        return false;
    if (peer.processStartIdentity != live->processStartIdentity)
        return false;
    if (peer.userIdentifier != live->effectiveUserIdentifier)
        return false;
    if (live->effectiveUserIdentifier != trust.hostEffectiveUserIdentifier)
        return false;
    if (!peer.codeSignatureHash || peer.codeSignatureHash->empty() ||
        live->codeSignatureHash != peer.codeSignatureHash)
        return false;
    if (peer.bundleIdentifier != TovikBridgeConstants::cliBundleIdentifier)
        return false;
    return peer.teamIdentifier && trust.releaseTeamIDs.contains(*peer.teamIdentifier);
}

} // namespace

TovikBridgeBrowserSessionCaller
TovikBridgePeer::browserSessionCaller(const platform::UUID& clientInstanceID) const {
    return browserSessionCaller(clientInstanceID, TovikBridgeBrowserHandoffCallerTrust::current());
}

TovikBridgeBrowserSessionCaller
TovikBridgePeer::browserSessionCaller(const platform::UUID& clientInstanceID,
                                      const TovikBridgeBrowserHandoffCallerTrust& trust) const {
    if (!qualifiesAsBrowserSessionCaller(*this, trust))
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::unauthorizedClient,
                                       "Browser handoff requires an authenticated release-signed Tovik CLI");
    return TovikBridgeBrowserSessionCaller{
        clientInstanceID,
        TovikBridgeOperationProcessIdentity{liveIdentity->processIdentifier,
                                            liveIdentity->processStartIdentity, *codeSignatureHash},
        liveIdentity->processIdentifierVersion,
        liveIdentity->effectiveUserIdentifier,
        *bundleIdentifier,
        *teamIdentifier};
}

bool TovikBridgePeer::isApprovedBrowserHandoffCaller() const {
    return isApprovedBrowserHandoffCaller(TovikBridgeBrowserHandoffCallerTrust::current());
}

bool TovikBridgePeer::isApprovedBrowserHandoffCaller(
    const TovikBridgeBrowserHandoffCallerTrust& trust) const {
    try {
        (void)browserSessionCaller(platform::UUID::random(), trust);
        return true;
    } catch (const TovikBridgeErrorEnvelope&) {
        return false;
    }
}

} // namespace tovik::bridge
