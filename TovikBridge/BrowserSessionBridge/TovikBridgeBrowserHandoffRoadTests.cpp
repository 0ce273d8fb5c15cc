// The browser handoff from one end to the other, with real signed command-line processes as
// peers and a real receipt authority: a signed connect's grant claimed by another run of the same
// build, the claimant's scoped operations and end, provider clean-ups that answer late or never,
// a provider bootstrap that outlives its time limit, an owner process that ends and a host stop.
// Time limits run on a sleeper the test fires; nothing here waits on a real time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerBrowserHandoffRoadTesting.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge {
namespace browser_handoff_road_tests {

namespace Coding = TovikBridgeOperationReceiptCoding;
using Code = TovikBridgeErrorCode;
using Registry = TovikBridgeBrowserHandoffGrantRegistry;
using RegistryTesting = TovikBridgeBrowserHandoffGrantRegistryTesting;
using Channel = TovikBridgeBrowserChannelRequest;
using Control = TovikBridgeBrowserSessionControlRequest;
using ControlAction = TovikBridgeBrowserSessionControlAction;
using BootstrapRequest = TovikBridgeBrowserSessionBootstrapRequest;
using Response = TovikBridgeBrowserSessionBootstrapResponse;
using StatusBehaviour =
    GrantRegistryFakeRequirement<TovikBridgeBrowserStatus, GrantRegistryFakeProvider::StatusCall>::Behaviour;
using ConnectBehaviour = GrantRegistryFakeRequirement<DesktopActionResult<TovikBridgeBrowserStatus>,
                                                      GrantRegistryFakeProvider::ConnectCall>::Behaviour;
using ExecuteBehaviour = GrantRegistryFakeRequirement<TovikBridgeBrowserExecutionResult,
                                                      GrantRegistryFakeProvider::ExecuteCall>::Behaviour;
using BootstrapBehaviour =
    GrantRegistryFakeRequirement<std::monostate, TovikBridgeBrowserSessionBootstrapContext>::Behaviour;
using CleanUpBehaviour = GrantRegistryFakeRequirement<bool, platform::UUID>::Behaviour;

constexpr std::chrono::milliseconds kRoadCleanupDeadline{5000};
constexpr std::chrono::milliseconds kRoadBootstrapLifetime{60000};

using HandoffRoadSession = bridge::testing::BrowserHandoffRoadSession;
using HandoffRoadAnswer = bridge::testing::BrowserHandoffRoadAnswer;
using bridge::testing::browserHandoffRoadRefusal;

// One real child of a signed copy of the test program and the peer the listener makes of it.
struct HandoffRoadPeer {
    std::unique_ptr<platform::testing::ConnectedPeer> process;
    TovikBridgePeer peer;
};

std::optional<TovikBridgeErrorEnvelope> handoffRoadThrown(const std::function<void()>& body) {
    try {
        body();
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return envelope;
    }
    return std::nullopt;
}

void expectHandoffRoadRefusal(const std::optional<TovikBridgeErrorEnvelope>& refusal, Code code,
                              std::optional<std::string> context, const std::string& message) {
    ASSERT_TRUE(refusal.has_value()) << "not refused; expected " << message;
    EXPECT_EQ(refusal->errorCode(), code) << message;
    EXPECT_EQ(refusal->context(), context) << message;
    EXPECT_EQ(refusal->message(), message);
}

// Fires the first sleep of `duration` begun at or after the `from`-th; gives its index. Other time
// limits (a bootstrap's, whose task may start sleeping only after it was cancelled) may begin in
// between.
std::size_t fireHandoffRoadSleep(GrantRegistryScriptedSleeper& sleeper, std::chrono::milliseconds duration,
                                 std::size_t from) {
    for (std::size_t index = from;; ++index) {
        sleeper.waitForSleeps(index + 1);
        if (sleeper.durations().at(index) == duration) {
            EXPECT_TRUE(sleeper.fire(index));
            return index;
        }
    }
}

class TovikBridgeBrowserHandoffEndToEnd : public bridge::testing::BrowserHandoffRoadTest {
protected:
    void SetUp() override {
        // A throwaway anchor, the only one trusted, certifying the one release team the server
        // trusts and another release team beside it: nothing here rests on the build's signing.
        signer = std::make_unique<platform::testing::TestSigner>(fakes::throwawayReleaseTeam);
        otherTeam = std::make_unique<platform::testing::TestSigner>(signer->otherTeam("ZOTHERTEAM"));
        installed.emplace(bridge::testing::peerBackends({signer->anchorPublicKey()}));

        const std::string program = platform::testing::testProgramPath();
        build = signer->signedCopy(program, dir.path(), "tovik", "app.tovik.tovik");
        // The same program with one more byte: a build of its own, with its own code hash.
        const std::string patched = dir.path("patched");
        platform::testing::copyFile(program, patched, 0755);
        std::ofstream(patched, std::ios::app | std::ios::binary) << '\n';
        rebuilt = signer->signedCopy(patched, dir.path(), "tovik-rebuilt", "app.tovik.tovik");
        otherTeamBuild = otherTeam->signedCopy(program, dir.path(), "tovik-other-team", "app.tovik.tovik");

        startBrowserHandoffRoad();
    }

    void TearDown() override {
        BrowserHandoffRoadTest::TearDown();
        drivenProvider->releaseAll();
        sleeper->abandonAll();
    }

    // Starts `executable` as a real child and identifies it as the listener does.
    HandoffRoadPeer launch(const std::string& executable) {
        auto process =
            std::make_unique<platform::testing::ConnectedPeer>(bridge::testing::connectPeer(dir, executable));
        const auto live = TovikBridgeHostAuthentication::live().liveIdentity(process->connection.get());
        const auto peer =
            TovikBridgeHost::peerInfoIfAllowed(live, {signer->teamIdentifier(), otherTeam->teamIdentifier()});
        if (!peer)
            throw std::runtime_error("the signed test peer was not admitted");
        return HandoffRoadPeer{std::move(process), *peer};
    }

    // The handoff connect of `issuer`, answered with a signed status.
    HandoffRoadAnswer handoffConnect(HandoffRoadSession& issuer) {
        auto answer = send(issuer, TovikBridgeRequest::browserConnect(
                                       Channel{std::nullopt, "http://localhost:9333", true, std::nullopt}));
        if (!answer.response.as<TovikBridgeResponse::BrowserStatus>())
            throw std::logic_error("the handoff connect was not answered with a status");
        return answer;
    }

    Response claim(HandoffRoadSession& claimant,
                   const std::optional<TovikBridgeOperationReceiptBundle>& bundle,
                   const platform::UUID& claimID) {
        const auto answer = send(claimant, TovikBridgeRequest::browserSessionBootstrap({bundle, claimID}));
        const auto* bootstrap = answer.response.as<TovikBridgeResponse::BrowserSessionBootstrap>();
        if (!bootstrap)
            throw std::logic_error(
                "not bootstrapped: " +
                platform::json::encode(answer.response, platform::json::CoderOptions::bridge()));
        return bootstrap->value;
    }

    // A session that the signed run `claimant` took over from the signed run `issuer`.
    struct ClaimedSession {
        HandoffRoadSession issuer;
        HandoffRoadSession claimant;
        HandoffRoadAnswer connected;
        Response response;
    };
    ClaimedSession claimedSession(const TovikBridgePeer& issuerPeer, const TovikBridgePeer& claimantPeer) {
        HandoffRoadSession issuer = open(issuerPeer, authority);
        HandoffRoadSession claimant = open(claimantPeer, authority);
        HandoffRoadAnswer connected = handoffConnect(issuer);
        const Response response = claim(claimant, connected.bundle, platform::UUID::random());
        return ClaimedSession{std::move(issuer), std::move(claimant), std::move(connected), response};
    }

    // Both release teams, under this user.
    TovikBridgeBrowserHandoffCallerTrust bothTeams() const {
        return TovikBridgeBrowserHandoffCallerTrust{{signer->teamIdentifier(), otherTeam->teamIdentifier()},
                                                    platform::fs::effectiveUserID()};
    }

    // A registry of the host's shape whose time limits the test fires, trusting both teams.
    std::shared_ptr<Registry> drivenRegistry() {
        return std::make_shared<Registry>(
            128, kRoadBootstrapLifetime.count(), kRoadCleanupDeadline.count(), clock->function(),
            drivenProvider, TovikBridgeServer::defaultProcessStartIdentity,
            TovikBridgeServer::defaultProcessPresence, sleeper->function(), bothTeams());
    }

    // Records in `registry` the grant the server recorded for `connected`, as its connect does.
    platform::UUID grantLikeTheServers(Registry& registry, const HandoffRoadSession& issuer,
                                       const HandoffRoadAnswer& connected,
                                       const platform::UUID& authorizationID) {
        const platform::UUID requestID = connected.bundle.receipt.payload.requestID();
        clock->set(connected.bundle.receipt.payload.completedAtUnixMilliseconds());
        registry.reserve(requestID, issuer.caller());
        registry.attachAuthorization(requestID, authorizationID);
        registry.finalize(requestID, connected.bundle, receipt);
        return requestID;
    }

    std::size_t openLeases(const platform::UUID& sessionID) const {
        const auto tokens =
            RegistryTesting::activeOperationTokens(server->browserHandoffGrantRegistry(), sessionID);
        return tokens ? tokens->size() : 0;
    }

    TovikBridgeBrowserStatus scopedStatus(const platform::UUID& epoch) const {
        TovikBridgeBrowserStatus status;
        status.isConnected = true;
        status.toolCount = 4;
        status.connectionReceipt = receipt;
        status.providerSessionEpoch = epoch;
        status.observation = TovikBridgeBrowserStatusObservation::confirmed;
        return status;
    }

    std::optional<platform::ScopedBackends> installed;
    platform::testing::TempDir dir;
    std::unique_ptr<platform::testing::TestSigner> signer;
    std::unique_ptr<platform::testing::TestSigner> otherTeam;
    std::string build;
    std::string rebuilt;
    std::string otherTeamBuild;
    std::shared_ptr<GrantRegistryManualClock> clock = std::make_shared<GrantRegistryManualClock>();
    std::shared_ptr<GrantRegistryScriptedSleeper> sleeper = std::make_shared<GrantRegistryScriptedSleeper>();
    std::shared_ptr<GrantRegistryFakeProvider> drivenProvider = std::make_shared<GrantRegistryFakeProvider>();
};

TEST_F(TovikBridgeBrowserHandoffEndToEnd,
       OnlyAnotherRunOfTheSameSignedBuildUnderTheSameListenerClaimsTheGrant) {
    const HandoffRoadPeer first = launch(build);
    const HandoffRoadPeer second = launch(build);
    const HandoffRoadPeer patched = launch(rebuilt);
    ASSERT_NE(first.peer.processIdentifier, second.peer.processIdentifier);
    ASSERT_EQ(first.peer.codeSignatureHash, second.peer.codeSignatureHash);
    ASSERT_NE(first.peer.codeSignatureHash, patched.peer.codeSignatureHash);

    HandoffRoadSession issuer = open(first.peer, authority);
    const HandoffRoadAnswer connected = handoffConnect(issuer);
    ASSERT_EQ(provider->authorize.callCount(), 1U);
    auto& registry = server->browserHandoffGrantRegistry();
    const auto grant = RegistryTesting::grant(registry, connected.bundle.receipt.payload.requestID());
    ASSERT_TRUE(grant.has_value());
    ASSERT_TRUE(grant->state.is<Registry::State::Pending>());
    EXPECT_EQ(grant->receiptBundleSHA256, Coding::sha256(Coding::canonicalData(connected.bundle)));

    HandoffRoadSession foreignBuild = open(patched.peer, authority);
    expectHandoffRoadRefusal(
        browserHandoffRoadRefusal(send(foreignBuild, TovikBridgeRequest::browserSessionBootstrap(
                                                         {connected.bundle, platform::UUID::random()}))
                                      .response),
        Code::invalidRequest, "browser_session:invalid",
        "Browser handoff evidence does not match the pending authenticated grant");
    EXPECT_EQ(provider->bootstrap.callCount(), 0U);

    HandoffRoadSession claimant = open(second.peer, authority);
    const platform::UUID claimID = platform::UUID::random();
    const Response claimed = claim(claimant, connected.bundle, claimID);
    EXPECT_EQ(claimed.claimID, claimID);
    EXPECT_EQ(claimed.targetReceiptSHA256, Coding::sha256(Coding::canonicalData(receipt)));
    EXPECT_EQ(claimed.targetReceiptSHA256, grant->targetReceiptSHA256);
    ASSERT_EQ(provider->bootstrap.callCount(), 1U);
    EXPECT_EQ(provider->bootstrap.arguments().front().caller, claimant.caller());
    EXPECT_EQ(RegistryTesting::sessionGrantID(registry, claimed.sessionID),
              connected.bundle.receipt.payload.requestID());

    // A listener started since no longer vouches for the bundle, before any other check.
    HandoffRoadSession afterRestart = open(second.peer, make());
    expectHandoffRoadRefusal(
        browserHandoffRoadRefusal(send(afterRestart, TovikBridgeRequest::browserSessionBootstrap(
                                                         {connected.bundle, platform::UUID::random()}))
                                      .response),
        Code::versionMismatch, "browser_session:host_generation_changed",
        "Browser handoff grant belongs to another Bridge listener generation");
}

TEST_F(TovikBridgeBrowserHandoffEndToEnd, ARunSignedByTheOtherReleaseTeamIsNotTheIssuersBuild) {
    const HandoffRoadPeer first = launch(build);
    const HandoffRoadPeer second = launch(build);
    const HandoffRoadPeer foreign = launch(otherTeamBuild);
    ASSERT_EQ(foreign.peer.teamIdentifier, otherTeam->teamIdentifier());
    HandoffRoadSession issuer = open(first.peer, authority);
    const HandoffRoadAnswer connected = handoffConnect(issuer);

    // The server trusts one release team; a registry trusting both judges the same signed bundle.
    const auto registry = drivenRegistry();
    grantLikeTheServers(*registry, issuer, connected, platform::UUID::random());
    const auto foreignCaller = foreign.peer.browserSessionCaller(platform::UUID::random(), bothTeams());
    expectHandoffRoadRefusal(
        handoffRoadThrown([&] {
            registry->bootstrap({connected.bundle, platform::UUID::random()}, *authority, foreignCaller);
        }),
        Code::invalidRequest, "browser_session:invalid",
        "Browser handoff evidence does not match the pending authenticated grant");
    EXPECT_EQ(drivenProvider->bootstrap.callCount(), 0U);

    const auto claimant = second.peer.browserSessionCaller(platform::UUID::random(), bothTeams());
    const Response claimed =
        registry->bootstrap({connected.bundle, platform::UUID::random()}, *authority, claimant);
    EXPECT_EQ(claimed.targetReceiptSHA256, Coding::sha256(Coding::canonicalData(receipt)));
    EXPECT_EQ(drivenProvider->bootstrap.callCount(), 1U);
}

TEST_F(TovikBridgeBrowserHandoffEndToEnd, TheClaimantsOperationsEachHoldOneLeaseAndItsEndCleansUpOnce) {
    const HandoffRoadPeer first = launch(build);
    const HandoffRoadPeer second = launch(build);
    ClaimedSession claimed = claimedSession(first.peer, second.peer);
    const platform::UUID sessionID = claimed.response.sessionID;
    const platform::UUID epoch = platform::UUID::random();
    auto& registry = server->browserHandoffGrantRegistry();

    TovikBridgeBrowserToolResponse toolResponse;
    toolResponse.content = {TovikBridgeJSONValue::object(
        {{"type", TovikBridgeJSONValue::string("text")}, {"text", TovikBridgeJSONValue::string("pages")}})};
    const TovikBridgeBrowserExecutionResult executed(toolResponse, receipt, 1, 1, std::nullopt, epoch);
    provider->status.script({StatusBehaviour::stall()});
    provider->connect.script({ConnectBehaviour::stall()});
    provider->execute.script({ExecuteBehaviour::stall()});

    // Each operation holds exactly one lease while the provider works and gives it back after.
    struct Operation {
        const char* name;
        TovikBridgeRequest request;
        std::function<void()> waitForProvider;
        std::function<void()> releaseProvider;
    };
    const Operation operations[] = {
        {"status", TovikBridgeRequest::browserStatus(Channel{std::nullopt, std::nullopt, false, sessionID}),
         [&] { provider->status.waitForCalls(1); },
         [&] { provider->status.release(0, scopedStatus(epoch)); }},
        {"connect",
         TovikBridgeRequest::browserConnect(Channel{std::nullopt, "http://localhost:9333", false, sessionID}),
         [&] { provider->connect.waitForCalls(1); },
         [&] {
             provider->connect.release(
                 0, DesktopActionResult<TovikBridgeBrowserStatus>(
                        scopedStatus(epoch), bridge::testing::browserHandoffRoadDispatch()));
         }},
        {"execute",
         TovikBridgeRequest::browserExecute(TovikBridgeBrowserExecuteRequest(
             {TovikBridgeBrowserToolCall{"list_pages", {}}}, std::nullopt, receipt,
             TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt, sessionID, epoch)),
         [&] { provider->execute.waitForCalls(1); }, [&] { provider->execute.release(0, executed); }},
    };
    for (const auto& operation : operations) {
        auto answered = platform::Task<HandoffRoadAnswer>::detached(
            [&] { return send(claimed.claimant, operation.request); });
        operation.waitForProvider();
        EXPECT_EQ(openLeases(sessionID), 1U) << operation.name;
        operation.releaseProvider();
        const HandoffRoadAnswer answer = answered.value();
        EXPECT_EQ(answer.response.as<TovikBridgeResponse::Error>(), nullptr)
            << operation.name << ": "
            << platform::json::encode(answer.response, platform::json::CoderOptions::bridge());
        EXPECT_FALSE(RegistryTesting::activeOperationTokens(registry, sessionID).has_value())
            << operation.name;
    }

    // The issuer handed the connection over: the session is someone else's, for use and for end.
    const auto wrongOwner = [](const TovikBridgeResponse& response) {
        expectHandoffRoadRefusal(browserHandoffRoadRefusal(response), Code::unauthorizedClient,
                                 "browser_session:wrong_owner",
                                 "Browser session belongs to another authenticated caller");
    };
    wrongOwner(send(claimed.issuer,
                    TovikBridgeRequest::browserStatus(Channel{std::nullopt, std::nullopt, false, sessionID}))
                   .response);
    wrongOwner(send(claimed.issuer,
                    TovikBridgeRequest::browserSessionControl(Control{sessionID, ControlAction::end}))
                   .response);
    EXPECT_EQ(provider->status.callCount(), 1U);
    EXPECT_EQ(provider->cleanUp.callCount(), 0U);

    const auto end = TovikBridgeRequest::browserSessionControl(Control{sessionID, ControlAction::end});
    EXPECT_NE(send(claimed.claimant, end).response.as<TovikBridgeResponse::Ok>(), nullptr);
    ASSERT_EQ(provider->cleanUp.callCount(), 1U);
    EXPECT_EQ(provider->cleanUp.arguments().front(), sessionID);
    EXPECT_FALSE(RegistryTesting::sessionGrantID(registry, sessionID).has_value());
    EXPECT_FALSE(
        RegistryTesting::grant(registry, claimed.connected.bundle.receipt.payload.requestID()).has_value());
    const auto endedSessions = RegistryTesting::endedSessions(registry);
    const auto endedClaims = RegistryTesting::endedClaims(registry);
    ASSERT_TRUE(endedSessions.contains(sessionID));
    ASSERT_TRUE(endedClaims.contains(claimed.response.claimID));
    EXPECT_EQ(endedSessions.at(sessionID).caller, claimed.claimant.caller());
    EXPECT_EQ(endedClaims.at(claimed.response.claimID).caller, claimed.claimant.caller());

    // A repeated end is answered from the tombstone; the provider is not asked again.
    EXPECT_NE(send(claimed.claimant, end).response.as<TovikBridgeResponse::Ok>(), nullptr);
    EXPECT_EQ(provider->cleanUp.callCount(), 1U);
}

TEST_F(TovikBridgeBrowserHandoffEndToEnd,
       ANeverAnsweringCleanUpIsUnconfirmedTwiceThenSlotlessUntilItsLateYesEndsIt) {
    const HandoffRoadPeer owner = launch(build);
    const auto registry = drivenRegistry();
    const auto caller = owner.peer.browserSessionCaller(platform::UUID::random());
    const platform::UUID claimID = platform::UUID::random();
    const Response session = registry->bootstrap(BootstrapRequest{std::nullopt, claimID}, *authority, caller);
    const platform::UUID sessionID = session.sessionID;
    drivenProvider->cleanUp.setFallback(CleanUpBehaviour::never());

    // Runs the owner's end to its refusal: once the provider has the call, its deadline passes.
    std::size_t nextSleep = 0;
    const auto endTimingOut = [&](std::size_t attempt) {
        auto ended = platform::Task<std::optional<TovikBridgeErrorEnvelope>>::detached(
            [&] { return handoffRoadThrown([&] { registry->endSession(sessionID, caller); }); });
        drivenProvider->cleanUp.waitForCalls(attempt);
        nextSleep = fireHandoffRoadSleep(*sleeper, kRoadCleanupDeadline, nextSleep) + 1;
        return ended.value();
    };
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        expectHandoffRoadRefusal(endTimingOut(attempt), Code::serverBusy, std::nullopt,
                                 "Browser session cleanup is not yet confirmed");
        const auto grant = RegistryTesting::grant(*registry, claimID);
        ASSERT_TRUE(grant.has_value());
        EXPECT_TRUE(grant->state.is<Registry::State::CleanupPending>()) << attempt;
    }
    EXPECT_EQ(RegistryTesting::activeProviderCleanupCallCount(*registry, sessionID), 2U);

    expectHandoffRoadRefusal(handoffRoadThrown([&] { registry->endSession(sessionID, caller); }),
                             Code::serverBusy, std::nullopt,
                             "Browser session cleanup is still awaiting an invalidation slot");
    EXPECT_EQ(drivenProvider->cleanUp.callCount(), 2U);

    // The newer call's yes arrives after its deadline: the session ends with no request.
    ASSERT_TRUE(drivenProvider->cleanUp.release(1, true));
    // The registry settles the late answer in a task of its own, which nothing else announces.
    RegistryTesting::waitUntil([&] { return RegistryTesting::endedSessions(*registry).contains(sessionID); });
    EXPECT_TRUE(RegistryTesting::endedClaims(*registry).contains(claimID));
    EXPECT_FALSE(RegistryTesting::grant(*registry, claimID).has_value());
    EXPECT_FALSE(RegistryTesting::sessionGrantID(*registry, sessionID).has_value());
    EXPECT_NO_THROW(registry->endSession(sessionID, caller));
    EXPECT_EQ(drivenProvider->cleanUp.callCount(), 2U);
}

TEST_F(TovikBridgeBrowserHandoffEndToEnd,
       ABootstrapPastItsLifetimeSettlesThenAwaitsACleanUpThenDiscardsItsAuthorization) {
    const HandoffRoadPeer first = launch(build);
    const HandoffRoadPeer second = launch(build);
    HandoffRoadSession issuer = open(first.peer, authority);
    const HandoffRoadAnswer connected = handoffConnect(issuer);
    const auto registry = drivenRegistry();
    const platform::UUID authorizationID = platform::UUID::random();
    const platform::UUID grantID = grantLikeTheServers(*registry, issuer, connected, authorizationID);
    drivenProvider->bootstrap.script({BootstrapBehaviour::stall()});
    drivenProvider->cleanUp.script({CleanUpBehaviour::stall()});

    const auto claimant = second.peer.browserSessionCaller(platform::UUID::random());
    auto claimed = platform::Task<std::optional<TovikBridgeErrorEnvelope>>::detached([&] {
        return handoffRoadThrown([&] {
            registry->bootstrap({connected.bundle, platform::UUID::random()}, *authority, claimant);
        });
    });
    drivenProvider->bootstrap.waitForCalls(1);
    fireHandoffRoadSleep(*sleeper, kRoadBootstrapLifetime, 0);
    expectHandoffRoadRefusal(claimed.value(), Code::timeout, std::nullopt,
                             "Browser session bootstrap timed out");
    const platform::UUID sessionID = drivenProvider->bootstrap.arguments().front().sessionID;
    EXPECT_FALSE(RegistryTesting::grant(*registry, grantID).has_value());
    EXPECT_EQ(RegistryTesting::settlingBootstrapSessionIDs(*registry), std::set<platform::UUID>{sessionID});
    EXPECT_TRUE(RegistryTesting::pendingCleanupSessionIDs(*registry).empty());
    EXPECT_FALSE(RegistryTesting::handoffAuthorizationIDs(*registry).contains(authorizationID));
    EXPECT_TRUE(registry->holdsGrantsOrUnsettledSessions());

    // The provider returns late: nobody owns what it made, so it is cleaned up before the
    // authorisation goes.
    ASSERT_TRUE(drivenProvider->bootstrap.release(0, std::monostate{}));
    drivenProvider->cleanUp.waitForCalls(1);
    EXPECT_EQ(drivenProvider->cleanUp.arguments().front(), sessionID);
    EXPECT_TRUE(RegistryTesting::settlingBootstrapSessionIDs(*registry).empty());
    EXPECT_EQ(RegistryTesting::pendingCleanupSessionIDs(*registry), std::set<platform::UUID>{sessionID});
    EXPECT_EQ(drivenProvider->discard.callCount(), 0U);
    EXPECT_TRUE(registry->holdsGrantsOrUnsettledSessions());

    ASSERT_TRUE(drivenProvider->cleanUp.release(0, true));
    drivenProvider->discard.waitForCalls(1);
    EXPECT_EQ(drivenProvider->discard.arguments(), std::vector<platform::UUID>{authorizationID});
    EXPECT_TRUE(RegistryTesting::pendingCleanupSessionIDs(*registry).empty());
    EXPECT_FALSE(registry->holdsGrantsOrUnsettledSessions());
}

TEST_F(TovikBridgeBrowserHandoffEndToEnd, WhenTheOwnersProcessEndsTheNextPassReclaimsItsSession) {
    const HandoffRoadPeer first = launch(build);
    HandoffRoadPeer second = launch(build);
    const ClaimedSession claimed = claimedSession(first.peer, second.peer);
    const platform::UUID sessionID = claimed.response.sessionID;
    const platform::UUID grantID = claimed.connected.bundle.receipt.payload.requestID();
    auto& registry = server->browserHandoffGrantRegistry();

    registry.performMaintenance();
    const auto alive = RegistryTesting::grant(registry, grantID);
    ASSERT_TRUE(alive.has_value());
    EXPECT_TRUE(alive->state.is<Registry::State::Succeeded>());
    EXPECT_EQ(provider->cleanUp.callCount(), 0U);

    second.process->letGo();
    registry.performMaintenance();
    ASSERT_EQ(provider->cleanUp.callCount(), 1U);
    EXPECT_EQ(provider->cleanUp.arguments().front(), sessionID);
    EXPECT_FALSE(RegistryTesting::grant(registry, grantID).has_value());
    EXPECT_FALSE(RegistryTesting::sessionGrantID(registry, sessionID).has_value());
    // Reclaimed, not ended by its owner: no tombstone is left.
    EXPECT_FALSE(RegistryTesting::endedSessions(registry).contains(sessionID));
    EXPECT_FALSE(RegistryTesting::endedClaims(registry).contains(claimed.response.claimID));
}

TEST_F(TovikBridgeBrowserHandoffEndToEnd, AHostStopKeepsMaintainingUntilTheRegistryIsEmpty) {
    const HandoffRoadPeer first = launch(build);
    const HandoffRoadPeer second = launch(build);
    const ClaimedSession claimed = claimedSession(first.peer, second.peer);
    auto& registry = server->browserHandoffGrantRegistry();
    provider->cleanUp.setFallback(CleanUpBehaviour::stall());

    // The owner is alive; the stop reclaims its session anyway and waits for the provider.
    auto stopping = platform::Task<void>::detached(
        [&] { TovikBridgeHost::continueBrowserHandoffShutdownMaintenance(server, 1); });
    provider->cleanUp.waitForCalls(1);
    EXPECT_EQ(provider->cleanUp.arguments().front(), claimed.response.sessionID);
    EXPECT_FALSE(stopping.isFinished());
    EXPECT_TRUE(registry.holdsGrantsOrUnsettledSessions());

    // Every later call confirms; a second attempt started meanwhile (had the first outlived its
    // deadline) is stalled too and answers with the first.
    provider->cleanUp.setFallback(CleanUpBehaviour::answer(true));
    ASSERT_TRUE(provider->cleanUp.release(0, true));
    provider->cleanUp.release(1, true);
    stopping.value();
    EXPECT_FALSE(registry.holdsGrantsOrUnsettledSessions());
    EXPECT_EQ(RegistryTesting::grantCount(registry), 0U);
}

} // namespace browser_handoff_road_tests
} // namespace tovik::bridge
