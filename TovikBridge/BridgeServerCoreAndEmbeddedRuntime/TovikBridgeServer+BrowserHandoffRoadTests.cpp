// The browser handoff through the server's attested road with a real receipt authority: a connect
// that reserves, authorises and finalises a grant, the claim of its signed bundle by another run
// of the same signed build, and the scoped session that claim makes.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerBrowserHandoffRoadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {
namespace server_browser_handoff_road_tests {

namespace Coding = TovikBridgeOperationReceiptCoding;
using RoadSession = bridge::testing::BrowserHandoffRoadSession;
using RoadAnswer = bridge::testing::BrowserHandoffRoadAnswer;
using Registry = TovikBridgeBrowserHandoffGrantRegistry;
using RegistryTesting = TovikBridgeBrowserHandoffGrantRegistryTesting;
using StatusBehaviour =
    GrantRegistryFakeRequirement<TovikBridgeBrowserStatus, GrantRegistryFakeProvider::StatusCall>::Behaviour;

// Plays several client processes against one server. A peer is what tells the callers apart, so
// the test builds each one by hand with cliPeer and opens a session for it.
class TovikBridgeBrowserHandoffRoad : public bridge::testing::BrowserHandoffRoadTest {
protected:
    void SetUp() override { startBrowserHandoffRoad(); }

    // The command-line program of this user as the listener records it: process `pid`, the
    // trusted release team, code signature `hash`.
    TovikBridgePeer cliPeer(std::int32_t pid, std::uint8_t tokenSeed, const std::string& hash) const {
        // The same pid, start identity and code signature go into the audit identity, the peer and
        // its live identity below. Change one of them alone and the peer contradicts itself.
        TovikBridgePeerAuditIdentity audit;
        audit.token.fill(tokenSeed);
        audit.processIdentifier = pid;
        audit.processIdentifierVersion = 7;
        audit.effectiveUserIdentifier = static_cast<std::uint32_t>(::geteuid());
        // The start identity is looked up from the system for a real process, which is why the
        // test passes its own pid or that of a child it started. When the lookup finds nothing, 1
        // takes its place.
        const auto start = automation::SystemIdentityResolver::processStartIdentity(pid).value_or(1);
        return TovikBridgePeer(pid, audit.processIdentifierVersion, start, hash,
                               audit.effectiveUserIdentifier, "app.tovik.tovik", fakes::throwawayReleaseTeam,
                               TovikBridgeLivePeerIdentity(audit, start, hash));
    }

    // As a fixture member this outlives the test body, so the processes behind the foreign and
    // claiming peers are held as long as the sessions opened for them.
    bridge::testing::LiveChildren children;
};

TEST_F(TovikBridgeBrowserHandoffRoad, AnotherRunOfTheSameSignedBuildClaimsTheGrantASignedConnectMade) {
    // This value decides who counts as the same build: issuer and claimant share forty times 'a',
    // while the foreign peer gets forty times 'b'. Their pids and token seeds differ in every
    // case.
    const std::string hash(40, 'a');
    RoadSession issuer = open(cliPeer(bridge::testing::ownProcess(), 1, hash), authority);
    // A mutating request travels with its outcome, as the client sends it.
    const auto handoffConnect = TovikBridgeRequest::projectedAction(
        TovikBridgeProjectedActionRequest{TovikBridgeRequest::browserConnect(
            TovikBridgeBrowserChannelRequest{std::nullopt, "http://localhost:9333", true, std::nullopt})});
    const RoadAnswer connected = sendAttested(issuer, handoffConnect);
    // The reply mirrors the request: a projected action wrapping the browser status that the inner
    // connect produced. Both casts are asserted, since a refusal would leave a null pointer here.
    const auto* projected = connected.response.as<TovikBridgeResponse::ProjectedAction>();
    ASSERT_NE(projected, nullptr) << platform::json::encode(connected.response,
                                                            platform::json::CoderOptions::bridge());
    ASSERT_NE(projected->value->response.as<TovikBridgeResponse::BrowserStatus>(), nullptr)
        << platform::json::encode(connected.response, platform::json::CoderOptions::bridge());
    EXPECT_NO_THROW(connected.bundle.validate(
        TovikBridgeOperationReceiptTrustAnchor::listenerAttestation(authority->attestation())));
    EXPECT_EQ(connected.bundle.receipt.payload.target(), TovikBridgeOperationTargetReceipt::browser(receipt));
    ASSERT_EQ(provider->authorize.callCount(), 1U);

    // The signed reply finalised the grant under the connect's request id with its bundle.
    auto& registry = server->browserHandoffGrantRegistry();
    // The grant needs no lookup of its own: the registry files it under the request id that the
    // signed receipt already carries.
    const platform::UUID grantID = connected.bundle.receipt.payload.requestID();
    const auto grant = RegistryTesting::grant(registry, grantID);
    ASSERT_TRUE(grant.has_value());
    EXPECT_TRUE(grant->state.is<Registry::State::Pending>());
    // The hash covers the canonical encoding of the whole bundle, so the grant is tied to this
    // exact signed reply and not just to its request id.
    EXPECT_EQ(grant->receiptBundleSHA256, Coding::sha256(Coding::canonicalData(connected.bundle)));
    EXPECT_EQ(grant->connectionReceipt, receipt);
    // Without this check the later comparison with the bootstrap context could pass on two empty
    // values.
    ASSERT_TRUE(grant->handoffAuthorizationID.has_value());

    // Another signed build of the same user is not the issuer's build.
    RoadSession foreign = open(cliPeer(children.add().pid(), 3, std::string(40, 'b')), authority);
    // The foreign claim goes first on purpose of order: the same bundle is claimed successfully
    // further down, which shows that a refused attempt does not use up the grant.
    const platform::UUID foreignClaim = platform::UUID::random();
    const RoadAnswer foreignClaimed =
        sendAttested(foreign, TovikBridgeRequest::browserSessionBootstrap({connected.bundle, foreignClaim}));
    const auto& mismatch = bridge::testing::browserHandoffRoadRefusal(foreignClaimed.response);
    EXPECT_EQ(mismatch.errorCode(), TovikBridgeErrorCode::invalidRequest);
    // The shape check in validateBrowserSessionRequest refuses with this same code and context.
    // The message is what shows that the request got past that check and failed on its evidence.
    EXPECT_EQ(mismatch.context(), "browser_session:invalid");
    EXPECT_EQ(mismatch.message(), "Browser handoff evidence does not match the pending authenticated grant");

    // Another run of the same build claims it.
    RoadSession claimant = open(cliPeer(children.add().pid(), 2, hash), authority);
    const platform::UUID claimID = platform::UUID::random();
    const RoadAnswer claimed =
        sendAttested(claimant, TovikBridgeRequest::browserSessionBootstrap({connected.bundle, claimID}));
    const auto* bootstrap = claimed.response.as<TovikBridgeResponse::BrowserSessionBootstrap>();
    ASSERT_NE(bootstrap, nullptr) << platform::json::encode(claimed.response,
                                                            platform::json::CoderOptions::bridge());
    EXPECT_EQ(bootstrap->value.claimID, claimID);
    // The reply names its target by the hash of the connection receipt alone, not by the hash of
    // the bundle compared earlier.
    EXPECT_EQ(bootstrap->value.targetReceiptSHA256, Coding::sha256(Coding::canonicalData(receipt)));
    // Two claims have been sent by now but the provider saw one, so the foreign claim was refused
    // before it reached the provider.
    ASSERT_EQ(provider->bootstrap.callCount(), 1U);
    const auto context = provider->bootstrap.arguments().front();
    EXPECT_EQ(context.sessionID, bootstrap->value.sessionID);
    EXPECT_EQ(context.connectionReceipt, receipt);
    // The authorisation made for the issuer's connect travels through the grant into the
    // claimant's bootstrap, while the caller checked next is the claimant and not the issuer.
    EXPECT_EQ(context.handoffAuthorizationID, grant->handoffAuthorizationID);
    EXPECT_EQ(context.caller.process.processIdentifier, claimant.peer.processIdentifier);

    // The claimant's scoped status runs under its session; the issuer is someone else there.
    TovikBridgeBrowserStatus sessionStatus;
    sessionStatus.isConnected = true;
    sessionStatus.connectionReceipt = receipt;
    sessionStatus.providerSessionEpoch = platform::UUID::random();
    sessionStatus.observation = TovikBridgeBrowserStatusObservation::confirmed;
    // One answer is scripted because one call is expected: the issuer's attempt below has to be
    // refused without asking the provider.
    provider->status.script({StatusBehaviour::answer(sessionStatus)});
    // Both callers send this same request, so the caller is the one difference between success and
    // refusal. It names no URL and asks no handoff, as a scoped status must.
    const auto scopedStatus = TovikBridgeRequest::browserStatus(
        TovikBridgeBrowserChannelRequest{std::nullopt, std::nullopt, false, bootstrap->value.sessionID});
    const RoadAnswer status = sendAttested(claimant, scopedStatus);
    ASSERT_NE(status.response.as<TovikBridgeResponse::BrowserStatus>(), nullptr)
        << platform::json::encode(status.response, platform::json::CoderOptions::bridge());
    // The issuer runs the same signed build as the claimant and is still refused: sharing the
    // build is enough to claim the grant, but the session then belongs to the process that claimed
    // it.
    const RoadAnswer foreignStatus = sendAttested(issuer, scopedStatus);
    const auto& wrongOwner = bridge::testing::browserHandoffRoadRefusal(foreignStatus.response);
    EXPECT_EQ(wrongOwner.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
    EXPECT_EQ(wrongOwner.context(), "browser_session:wrong_owner");
    EXPECT_EQ(provider->status.callCount(), 1U);
    // Neither the answered status nor the refused one leaves an operation registered against the
    // session.
    EXPECT_FALSE(RegistryTesting::activeOperationTokens(registry, bootstrap->value.sessionID).has_value());

    // A listener that was replaced no longer vouches for the old bundle.
    const auto restarted = make();
    // The peer is the claimant's own and the authority is new, so a refusal here comes from the
    // change of listener and not from the caller.
    RoadSession afterRestart = open(claimant.peer, restarted);
    // A fresh claim id keeps this from being a repeat of the earlier claim. The grant has been
    // claimed already, yet the answer expected is the changed generation, with versionMismatch
    // instead of the invalidRequest given to the foreign build.
    const RoadAnswer staleClaim = sendAttested(
        afterRestart,
        TovikBridgeRequest::browserSessionBootstrap({connected.bundle, platform::UUID::random()}));
    const auto& stale = bridge::testing::browserHandoffRoadRefusal(staleClaim.response);
    EXPECT_EQ(stale.errorCode(), TovikBridgeErrorCode::versionMismatch);
    EXPECT_EQ(stale.context(), "browser_session:host_generation_changed");
    EXPECT_EQ(stale.message(), "Browser handoff grant belongs to another Bridge listener generation");
}

} // namespace server_browser_handoff_road_tests
} // namespace tovik::bridge
