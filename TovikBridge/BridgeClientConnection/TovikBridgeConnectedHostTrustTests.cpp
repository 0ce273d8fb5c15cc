/*
 * Judges connected hosts against a set of trusted team IDs, first with identities built by hand
 * and then with real processes. The table test hands validate one defect after another and
 * compares the whole message, so both the chosen reason and its wording are pinned. The process
 * test starts a signed and an unsigned copy of the test program, reads their identities over the
 * open connection and passes them to the same failure helper.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostTrust.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Value.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

namespace tovik::bridge {
namespace {

using PeerSigningIdentity = TovikBridgeHost::PeerSigningIdentity;

constexpr const char* kSocket = "/tmp/tovik/bridge.sock";
// Compared character for character as the tail of each expected message in the table, so a change
// to the validator's recovery advice has to be repeated here.
constexpr const char* kRecovery =
    "Relaunch the released signed host at this socket; if its executable was replaced, stop the old host process and "
    "restart it from the current signed app or CLI. Chrome approval and browser receipts have not been checked.";

// The failure `validate` threw, or nothing when it returned.
std::optional<TovikBridgeErrorEnvelope> failure(const std::optional<TovikBridgeConnectedHostIdentity>& host,
                                                const std::set<std::string>& teams) {
    // Only the envelope type is caught. Another exception leaves the helper and fails the test,
    // instead of passing for a refusal.
    try {
        TovikBridgeConnectedHostTrust::validate(host, kSocket, teams);
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return envelope;
    }
    return std::nullopt;
}

// The live hash and the signing identity are independent arguments, so a case can make them
// disagree or leave either one out.
TovikBridgeConnectedHostIdentity hostWith(std::optional<std::string> liveHash,
                                          std::optional<PeerSigningIdentity> signing) {
    TovikBridgePeerAuditIdentity audit;
    audit.processIdentifier = 4242;
    return {TovikBridgeLivePeerIdentity(audit, 99, std::move(liveHash)), std::move(signing)};
}

TEST(TovikBridgeConnectedHostTrust, NamesTheFirstFailedCheckInTheLocalAuthenticationFailure) {
    // The two hashes differ only in letter case. The row that signs with upperHash therefore shows
    // that the comparison is exact and does not fold case.
    const std::string hash(40, 'a');
    const std::string upperHash(40, 'A');
    const std::set<std::string> trusted{"TEAMA12345"};
    const PeerSigningIdentity signedByTeam{"app.tovik.host", "TEAMA12345", hash, std::nullopt};
    struct Case {
        std::optional<TovikBridgeConnectedHostIdentity> host;
        std::optional<std::string> reason;
    };
    // The first row passes and the others depart from it. A missing or empty live hash also
    // differs from the signed hash, yet the expected reason is "unavailable", which fixes the
    // order: presence of the live hash is checked before the match.
    const std::vector<Case> cases = {
        {hostWith(hash, signedByTeam), std::nullopt},
        {std::nullopt, "connected socket peer identity is unavailable"},
        {hostWith(std::nullopt, signedByTeam), "live kernel CDHash is unavailable"},
        {hostWith("", signedByTeam), "live kernel CDHash is unavailable"},
        {hostWith(hash, std::nullopt), "Apple-anchored signing identity could not be bound to the live peer"},
        {hostWith(hash, PeerSigningIdentity{"app.tovik.host", "TEAMA12345", std::nullopt, std::nullopt}),
         "signed executable CDHash does not match the live socket peer"},
        {hostWith(hash, PeerSigningIdentity{"app.tovik.host", "TEAMA12345", upperHash, std::nullopt}),
         "signed executable CDHash does not match the live socket peer"},
        {hostWith(hash, PeerSigningIdentity{"app.tovik.host", std::nullopt, hash, std::nullopt}),
         "signing Team ID is missing or not trusted"},
        {hostWith(hash, PeerSigningIdentity{"app.tovik.host", "TEAMB12345", hash, std::nullopt}),
         "signing Team ID is missing or not trusted"},
    };
    for (const Case& c : cases) {
        const auto thrown = failure(c.host, trusted);
        // Stops the test on a disagreement, because the lines below read both thrown and c.reason
        // and need the two to be present together.
        ASSERT_EQ(thrown.has_value(), c.reason.has_value()) << c.reason.value_or("trusted");
        if (!thrown) continue;
        // Without a host there is no process to name, so the message runs from the quoted path
        // straight to the colon.
        const std::string pid = c.host ? " (PID 4242)" : "";
        EXPECT_EQ(thrown->message(),
                  std::string("Bridge host authentication failed at '") + kSocket + "'" + pid + ": " + *c.reason + ". " +
                      kRecovery);
        EXPECT_EQ(thrown->errorCode(), TovikBridgeErrorCode::unauthorizedClient);
        EXPECT_EQ(thrown->context(), "connectedHostAuthentication");
        EXPECT_TRUE(thrown->isLocalHostAuthenticationFailure());
        // The refusal concerns the connection and not an action, so the fields that describe an
        // action, its outcome or its target have to stay empty.
        EXPECT_EQ(thrown->details(), std::nullopt);
        EXPECT_EQ(thrown->permission(), std::nullopt);
        EXPECT_EQ(thrown->kind(), std::nullopt);
        EXPECT_FALSE(thrown->operationMayHaveCompleted());
        EXPECT_FALSE(thrown->actionOutcome().has_value());
        EXPECT_EQ(thrown->actionFailureHint(), std::nullopt);
        EXPECT_FALSE(thrown->actionTargetReceipt().has_value());
    }
    // An empty set trusts nobody: the identity accepted in the first row is refused here, so "no
    // teams" must not be read as "no restriction".
    EXPECT_TRUE(failure(hostWith(hash, signedByTeam), {}).has_value());
}

// A client's view of a real host process: its live identity and its reconciled signing
// identity, judged against the client's trusted teams.
TEST(TovikBridgeConnectedHostTrust, TrustsARealHostOnlyWhenItsSignatureIsBoundToItsLiveHash) {
    platform::testing::TempDir dir;
    platform::testing::TestSigner signer("TEAMA12345");
    // Stays installed until the test ends, since the identity lookups below depend on backends
    // that were given this signer's public key as anchor.
    const platform::ScopedBackends installed(testing::peerBackends({signer.anchorPublicKey()}));
    // Reads the live identity first and looks up the signature through its audit identity. If
    // either the audit identity or the signing information is missing, signing stays empty, which
    // is the refusal the unsigned host meets below.
    const auto connected = [](const testing::ConnectedPeer& host) {
        const auto live = TovikBridgeHostAuthentication::live().liveIdentity(host.connection.get());
        std::optional<PeerSigningIdentity> signing;
        if (const auto audit = live.auditIdentity()) {
            if (const auto information = TovikBridgeCodeSignatureIdentity::signingInformation(*audit))
                signing = TovikBridgeHost::signingIdentity(*information);
        }
        return TovikBridgeConnectedHostIdentity{live, signing};
    };
    const std::set<std::string> trusted{"TEAMA12345"};

    testing::ConnectedPeer signedHost = testing::connectPeer(
        dir, signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "host", "app.tovik.host"));
    const auto signedIdentity = connected(signedHost);
    EXPECT_EQ(failure(signedIdentity, trusted), std::nullopt);
    // Reading one connection twice must give equal identities, or a later comparison with a stored
    // host would take the same process for another.
    EXPECT_EQ(signedIdentity, connected(signedHost));
    // The identity that was just accepted is judged against another team, so only the team check
    // can be what refuses it.
    const auto untrusted = failure(signedIdentity, {"TEAMB12345"});
    ASSERT_TRUE(untrusted.has_value());
    EXPECT_NE(untrusted->message().find(": signing Team ID is missing or not trusted. "), std::string::npos);

    platform::testing::copyFile(platform::testing::testProgramPath(), dir.path("unsigned"), 0755);
    testing::ConnectedPeer unsignedHost = testing::connectPeer(dir, dir.path("unsigned"));
    const auto refused = failure(connected(unsignedHost), trusted);
    ASSERT_TRUE(refused.has_value());
    // The PID comes from the running process here, which shows that the message names the peer
    // actually connected.
    EXPECT_NE(refused->message().find(" (PID " + std::to_string(unsignedHost.processIdentifier()) +
                                      "): Apple-anchored signing identity could not be bound to the live peer. "),
              std::string::npos);
}

} // namespace
} // namespace tovik::bridge
