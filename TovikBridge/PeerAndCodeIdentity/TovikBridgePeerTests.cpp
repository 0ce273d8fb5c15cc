#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "Platform/Core/Files/UserDirectories.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeReleaseTeamsOverride.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

namespace tovik::bridge {
namespace {

// The command-line program of this host's user, as the listener recorded it, with its live
// identity agreeing in every field.
TovikBridgePeer releaseSignedCliPeer() {
    TovikBridgePeerAuditIdentity audit;
    audit.processIdentifier = 4242;
    audit.processIdentifierVersion = 3;
    audit.effectiveUserIdentifier = 501;
    TovikBridgePeer peer;
    peer.processIdentifier = 4242;
    peer.auditTokenProcessIdentifierVersion = 3;
    peer.processStartIdentity = 1734489999000001ULL;
    peer.codeSignatureHash = "abcd";
    peer.userIdentifier = 501;
    peer.bundleIdentifier = "app.tovik.tovik";
    peer.teamIdentifier = "TEAMAAAAAA";
    peer.liveIdentity = TovikBridgeLivePeerIdentity(audit, 1734489999000001ULL, std::string("abcd"));
    return peer;
}

const TovikBridgeBrowserHandoffCallerTrust peerTestTrust{{"TEAMAAAAAA", "TEAMBBBBBB"}, 501};

TEST(TovikBridgePeer, OnlyTheReleaseSignedCliOfTheHostsUserBecomesABrowserSessionCaller) {
    const platform::UUID instance = platform::UUID::random();
    const TovikBridgeBrowserSessionCaller caller =
        releaseSignedCliPeer().browserSessionCaller(instance, peerTestTrust);
    EXPECT_EQ(caller,
              (TovikBridgeBrowserSessionCaller{
                  instance, {4242, 1734489999000001ULL, "abcd"}, 3, 501, "app.tovik.tovik", "TEAMAAAAAA"}));

    const struct {
        const char* name;
        std::function<void(TovikBridgePeer&)> edit;
        TovikBridgeBrowserHandoffCallerTrust trust = peerTestTrust;
    } refused[] = {
        {"no live identity", [](TovikBridgePeer& p) { p.liveIdentity.reset(); }},
        {"process id 0",
         [](TovikBridgePeer& p) {
             p.processIdentifier = 0;
             p.liveIdentity->processIdentifier = 0;
         }},
        {"another live process id", [](TovikBridgePeer& p) { p.liveIdentity->processIdentifier = 4243; }},
        {"no audit version", [](TovikBridgePeer& p) { p.auditTokenProcessIdentifierVersion.reset(); }},
        {"another audit version", [](TovikBridgePeer& p) { p.auditTokenProcessIdentifierVersion = 4; }},
        {"another start identity", [](TovikBridgePeer& p) { p.processStartIdentity = 1734489999000002ULL; }},
        {"no recorded user", [](TovikBridgePeer& p) { p.userIdentifier.reset(); }},
        {"another user than the host", [](TovikBridgePeer&) {},
         TovikBridgeBrowserHandoffCallerTrust{{"TEAMAAAAAA"}, 502}},
        {"empty hash on both sides",
         [](TovikBridgePeer& p) {
             p.codeSignatureHash = "";
             p.liveIdentity->codeSignatureHash = "";
         }},
        {"no live hash", [](TovikBridgePeer& p) { p.liveIdentity->codeSignatureHash.reset(); }},
        {"another live hash", [](TovikBridgePeer& p) { p.liveIdentity->codeSignatureHash = "abce"; }},
        {"another bundle", [](TovikBridgePeer& p) { p.bundleIdentifier = "app.tovik.mac"; }},
        {"a non-release team", [](TovikBridgePeer& p) { p.teamIdentifier = "TEAMCCCCCC"; }},
        {"no team", [](TovikBridgePeer& p) { p.teamIdentifier.reset(); }},
        {"no release team configured", [](TovikBridgePeer&) {},
         TovikBridgeBrowserHandoffCallerTrust{{}, 501}},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        TovikBridgePeer peer = releaseSignedCliPeer();
        row.edit(peer);
        EXPECT_FALSE(peer.isApprovedBrowserHandoffCaller(row.trust));
        try {
            (void)peer.browserSessionCaller(instance, row.trust);
            ADD_FAILURE() << "a caller was built";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
            EXPECT_EQ(envelope.message(),
                      "Browser handoff requires an authenticated release-signed Tovik CLI");
            EXPECT_EQ(envelope.context(), std::nullopt);
            EXPECT_EQ(envelope.details(), std::nullopt);
            EXPECT_FALSE(envelope.operationMayHaveCompleted());
        }
    }

    // The other release team qualifies as well, and the answer is the same on every call.
    TovikBridgePeer other = releaseSignedCliPeer();
    other.teamIdentifier = "TEAMBBBBBB";
    EXPECT_TRUE(other.isApprovedBrowserHandoffCaller(peerTestTrust));
    EXPECT_TRUE(other.isApprovedBrowserHandoffCaller(peerTestTrust));
}

// Without a trust of its own, a peer is judged by the release teams in force (throwaway ones
// here, standing in for the configured ones) and this process's user.
TEST(TovikBridgePeer, TrustsTheReleaseTeamsInForceAndThisProcessesUser) {
    const std::set<std::string> teams{"TEAMAAAAAA", "TEAMBBBBBB"};
    const TovikBridgeReleaseTeamsOverride standIn(teams);
    const TovikBridgeBrowserHandoffCallerTrust trust = TovikBridgeBrowserHandoffCallerTrust::current();
    EXPECT_EQ(trust.releaseTeamIDs, teams);
    EXPECT_EQ(trust.hostEffectiveUserIdentifier, platform::fs::effectiveUserID());
    TovikBridgePeer peer = releaseSignedCliPeer();
    peer.userIdentifier = trust.hostEffectiveUserIdentifier;
    TovikBridgePeerAuditIdentity audit;
    audit.processIdentifier = 4242;
    audit.processIdentifierVersion = 3;
    audit.effectiveUserIdentifier = trust.hostEffectiveUserIdentifier;
    peer.liveIdentity = TovikBridgeLivePeerIdentity(audit, 1734489999000001ULL, std::string("abcd"));
    for (const std::string& team : teams) {
        peer.teamIdentifier = team;
        EXPECT_TRUE(peer.isApprovedBrowserHandoffCaller()) << team;
        EXPECT_EQ(peer.browserSessionCaller(platform::UUID::random()).teamIdentifier, team);
    }
    peer.teamIdentifier = "NOTATEAM00";
    EXPECT_FALSE(peer.isApprovedBrowserHandoffCaller());
}

} // namespace
} // namespace tovik::bridge
