/*
 * Checks that a peer with its identity fields all filled in is still refused as a browser handoff
 * caller, both by the yes-or-no check and by the envelope that the lookup throws.
 */
#include <gtest/gtest.h>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgePeer.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

// Browser handoff is not carried yet, so even a peer with every identity fact of the command-line
// program is no handoff caller.
TEST(TovikBridgePeer, NoPeerQualifiesAsABrowserHandoffCaller) {
    // The audit identity repeats the peer's process number 4242 and version 1, and the live
    // identity repeats its start 9 and hash, so a mismatch between these facts cannot explain the
    // refusal.
    TovikBridgePeerAuditIdentity audit;
    audit.processIdentifier = 4242;
    audit.processIdentifierVersion = 1;
    TovikBridgePeer peer;
    peer.processIdentifier = 4242;
    peer.auditTokenProcessIdentifierVersion = 1;
    peer.processStartIdentity = 9;
    peer.codeSignatureHash = "abcd";
    peer.userIdentifier = 0;
    peer.bundleIdentifier = "app.tovik.tovik";
    peer.teamIdentifier = "TEAMAAAAAA";
    peer.liveIdentity = TovikBridgeLivePeerIdentity(audit, 9, std::string("abcd"));

    EXPECT_FALSE(peer.isApprovedBrowserHandoffCaller());
    try {
        peer.browserSessionCaller(platform::UUID::random());
        FAIL() << "a caller was built";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
        EXPECT_EQ(envelope.message(), "Browser handoff requires an authenticated release-signed Tovik CLI");
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
}

} // namespace
} // namespace tovik::bridge
