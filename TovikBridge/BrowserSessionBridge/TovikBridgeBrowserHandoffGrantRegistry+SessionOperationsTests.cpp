#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"

namespace tovik::bridge {
namespace {

using SessionOperationsRegistry = TovikBridgeBrowserHandoffGrantRegistry;
using SessionOperationsTesting = TovikBridgeBrowserHandoffGrantRegistryTesting;
using SessionOperationsRig = GrantRegistryTestRig;
using SessionOperationsState = SessionOperationsRegistry::State;
namespace SessionOperationsContext = TovikBridgeBrowserSessionErrorContext;

constexpr std::int64_t kSessionOperationsFarFuture = std::numeric_limits<std::int64_t>::max();

// A drain wait in a task of its own, started only once `start` opens so the test can cancel it first.
platform::Task<bool> sessionOperationsDrainWait(SessionOperationsRig& rig, const platform::UUID& sessionID,
                                                std::shared_ptr<platform::OneShot<bool>> start = nullptr) {
    return platform::Task<bool>::detached([registry = rig.registry, sessionID, start] {
        if (start)
            start->wait();
        return SessionOperationsTesting::waitForSessionOperationsToDrain(*registry, sessionID);
    });
}

TEST(TovikBridgeBrowserSessionOperations, LeasesAreCountedPerSessionAndCompletedOnce) {
    SessionOperationsRig rig;
    const auto owner = rig.caller(5100);
    const auto session = rig.addSession(owner);
    const auto first = rig.registry->authorizeSession(session.sessionID(), owner);
    const auto second = rig.registry->authorizeSession(session.sessionID(), owner);
    EXPECT_EQ(first.sessionID, session.sessionID());
    EXPECT_NE(first.token, second.token);
    EXPECT_EQ(SessionOperationsTesting::activeOperationTokens(*rig.registry, session.sessionID()),
              (std::set<platform::UUID>{first.token, second.token}));

    rig.registry->completeSessionOperation(first);
    rig.registry->completeSessionOperation(first);
    rig.registry->completeSessionOperation({session.sessionID(), platform::UUID::random()});
    rig.registry->completeSessionOperation({platform::UUID::random(), second.token});
    EXPECT_EQ(SessionOperationsTesting::activeOperationTokens(*rig.registry, session.sessionID()),
              (std::set<platform::UUID>{second.token}));
    rig.registry->completeSessionOperation(second);
    EXPECT_EQ(SessionOperationsTesting::activeOperationTokens(*rig.registry, session.sessionID()),
              std::nullopt);
}

TEST(TovikBridgeBrowserSessionOperations, EachSessionStateRefusesWithItsOwnText) {
    struct RefusalCase {
        std::string name;
        // Arranges the session named by the returned id for `owner`.
        std::function<platform::UUID(SessionOperationsRig&, const TovikBridgeBrowserSessionCaller& owner)>
            arrange;
        bool asOwner;
        TovikBridgeErrorCode code;
        std::string_view context;
        std::string_view message;
    };
    const auto grantOfState =
        [](SessionOperationsRig& rig, const TovikBridgeBrowserSessionCaller& owner,
           std::function<SessionOperationsState(const SessionOperationsRegistry::Claim&,
                                                const TovikBridgeBrowserSessionBootstrapResponse&)>
               state) {
            const auto session = rig.addSession(owner);
            auto grant = *SessionOperationsTesting::grant(*rig.registry, session.grantID);
            grant.expiresAtUnixMilliseconds = kSessionOperationsFarFuture;
            grant.state = state(session.claim, session.response);
            SessionOperationsTesting::putGrant(*rig.registry, session.grantID, std::move(grant));
            return session.sessionID();
        };
    const auto ending = [](const auto& claim, const auto& response) {
        return SessionOperationsState::ending(
            claim, response, platform::UUID::random(),
            platform::Task<SessionOperationsRegistry::CleanupAttemptOutcome>::detached(
                [] { return SessionOperationsRegistry::CleanupAttemptOutcome::timedOut(); }));
    };
    const auto cleanupPending = [](const auto& claim, const auto& response) {
        return SessionOperationsState::cleanupPending(claim, response);
    };
    const auto tombstone = [](SessionOperationsRig& rig, const TovikBridgeBrowserSessionCaller& owner) {
        const platform::UUID sessionID = platform::UUID::random();
        SessionOperationsTesting::putEndedSession(*rig.registry, sessionID,
                                                  {owner, kSessionOperationsFarFuture});
        return sessionID;
    };
    const auto invalidCode = TovikBridgeErrorCode::invalidRequest;
    const auto wrongOwnerCode = TovikBridgeErrorCode::unauthorizedClient;
    const std::string_view invalid = "Browser session is unknown or invalid";
    const std::string_view wrongOwner = "Browser session belongs to another authenticated caller";
    const std::vector<RefusalCase> cases{
        {"ended, owner", tombstone, true, invalidCode, SessionOperationsContext::ended,
         "Browser session has ended"},
        {"ended, other", tombstone, false, wrongOwnerCode, SessionOperationsContext::wrongOwner, wrongOwner},
        {"ending, owner", [&](auto& rig, const auto& owner) { return grantOfState(rig, owner, ending); },
         true, invalidCode, SessionOperationsContext::ended, "Browser session is ending"},
        {"ending, other", [&](auto& rig, const auto& owner) { return grantOfState(rig, owner, ending); },
         false, wrongOwnerCode, SessionOperationsContext::wrongOwner, wrongOwner},
        {"cleanup pending, owner",
         [&](auto& rig, const auto& owner) { return grantOfState(rig, owner, cleanupPending); }, true,
         invalidCode, SessionOperationsContext::ended, "Browser session cleanup remains pending"},
        {"cleanup pending, other",
         [&](auto& rig, const auto& owner) { return grantOfState(rig, owner, cleanupPending); }, false,
         wrongOwnerCode, SessionOperationsContext::wrongOwner, wrongOwner},
        {"succeeded, other", [](auto& rig, const auto& owner) { return rig.addSession(owner).sessionID(); },
         false, wrongOwnerCode, SessionOperationsContext::wrongOwner, wrongOwner},
        {"unknown", [](auto&, const auto&) { return platform::UUID::random(); }, true, invalidCode,
         SessionOperationsContext::invalid, invalid},
        {"reserved",
         [&](auto& rig, const auto& owner) {
             return grantOfState(rig, owner,
                                 [](const auto&, const auto&) { return SessionOperationsState::reserved(); });
         },
         true, invalidCode, SessionOperationsContext::invalid, invalid},
        {"pending",
         [&](auto& rig, const auto& owner) {
             return grantOfState(rig, owner,
                                 [](const auto&, const auto&) { return SessionOperationsState::pending(); });
         },
         true, invalidCode, SessionOperationsContext::invalid, invalid},
        {"in flight",
         [&](auto& rig, const auto& owner) {
             return grantOfState(rig, owner, [](const auto& claim, const auto& response) {
                 return SessionOperationsState::inFlight(
                     claim, platform::Task<TovikBridgeBrowserSessionBootstrapResponse>::detached(
                                [response] { return response; }));
             });
         },
         true, invalidCode, SessionOperationsContext::invalid, invalid},
        {"the grant answers another session",
         [](auto& rig, const auto& owner) {
             const auto session = rig.addSession(owner);
             const platform::UUID alias = platform::UUID::random();
             SessionOperationsTesting::putSessionGrantID(*rig.registry, alias, session.grantID);
             return alias;
         },
         true, invalidCode, SessionOperationsContext::invalid, invalid},
        {"the index names no grant",
         [](auto& rig, const auto&) {
             const platform::UUID sessionID = platform::UUID::random();
             SessionOperationsTesting::putSessionGrantID(*rig.registry, sessionID, platform::UUID::random());
             return sessionID;
         },
         true, invalidCode, SessionOperationsContext::invalid, invalid},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SessionOperationsRig rig;
        const auto owner = rig.caller(5200);
        // Another client instance of the very same process is another caller.
        auto other = owner;
        other.operationClientInstanceID = platform::UUID::random();
        const platform::UUID sessionID = testCase.arrange(rig, owner);
        expectGrantRegistryRefusal(
            [&] { rig.registry->authorizeSession(sessionID, testCase.asOwner ? owner : other); },
            testCase.code, testCase.context, testCase.message);
        EXPECT_EQ(SessionOperationsTesting::activeOperationTokens(*rig.registry, sessionID), std::nullopt);
    }
}

TEST(TovikBridgeBrowserSessionOperations, ACancelledCallerGetsNoLease) {
    SessionOperationsRig rig;
    const auto owner = rig.caller(5300);
    const auto session = rig.addSession(owner);
    const auto start = platform::OneShot<bool>::make();
    const auto authorizing = platform::Task<void>::detached([registry = rig.registry, session, owner, start] {
        start->wait();
        registry->authorizeSession(session.sessionID(), owner);
    });
    authorizing.cancel();
    start->deliver(true);
    EXPECT_THROW(authorizing.value(), platform::CancellationError);
    EXPECT_EQ(SessionOperationsTesting::activeOperationTokens(*rig.registry, session.sessionID()),
              std::nullopt);
}

TEST(TovikBridgeBrowserSessionOperations, ANewProcessAfterTheOwnerDiedFindsTheSessionReclaimedAndNotItsOwn) {
    SessionOperationsRig rig;
    rig.provider->cleanUp.setFallback(decltype(rig.provider->cleanUp)::Behaviour::never());
    const auto owner = rig.caller(5350);
    const auto session = rig.addSession(owner);
    rig.probes->set(5350, std::nullopt, false);
    const auto successor = rig.caller(5351);
    const auto authorizing = platform::Task<void>::detached([registry = rig.registry, session, successor] {
        registry->authorizeSession(session.sessionID(), successor);
    });
    // The pass reclaims the session; its clean-up outlasts the deadline.
    rig.provider->cleanUp.waitForCalls(1);
    rig.sleeper->waitForSleeps(1);
    rig.sleeper->fire(0);
    expectGrantRegistryRefusal([&] { authorizing.value(); }, TovikBridgeErrorCode::unauthorizedClient,
                               SessionOperationsContext::wrongOwner,
                               "Browser session belongs to another authenticated caller");
    EXPECT_TRUE(SessionOperationsTesting::grant(*rig.registry, session.grantID)
                    ->state.is<SessionOperationsState::CleanupPending>());
}

TEST(TovikBridgeBrowserSessionOperationDrain, ASessionWithoutLeasesHasDrainedAlready) {
    SessionOperationsRig rig;
    const auto session = rig.addSession(rig.caller(5400));
    EXPECT_TRUE(
        SessionOperationsTesting::waitForSessionOperationsToDrain(*rig.registry, session.sessionID()));
    EXPECT_EQ(SessionOperationsTesting::drainWaiterCount(*rig.registry, session.sessionID()), std::nullopt);
}

TEST(TovikBridgeBrowserSessionOperationDrain, TheLastCompletionWakesEveryWaiterAndClearsTheSession) {
    SessionOperationsRig rig;
    const auto owner = rig.caller(5500);
    const auto session = rig.addSession(owner);
    const auto first = rig.registry->authorizeSession(session.sessionID(), owner);
    const auto second = rig.registry->authorizeSession(session.sessionID(), owner);
    const auto waitA = sessionOperationsDrainWait(rig, session.sessionID());
    const auto waitB = sessionOperationsDrainWait(rig, session.sessionID());
    SessionOperationsTesting::waitUntil(
        [&] { return SessionOperationsTesting::drainWaiterCount(*rig.registry, session.sessionID()) == 2U; });

    rig.registry->completeSessionOperation(first);
    EXPECT_EQ(SessionOperationsTesting::drainWaiterCount(*rig.registry, session.sessionID()), 2U);
    EXPECT_FALSE(waitA.isFinished());
    EXPECT_FALSE(waitB.isFinished());

    rig.registry->completeSessionOperation(second);
    EXPECT_TRUE(waitA.value());
    EXPECT_TRUE(waitB.value());
    EXPECT_EQ(SessionOperationsTesting::activeOperationTokens(*rig.registry, session.sessionID()),
              std::nullopt);
    EXPECT_EQ(SessionOperationsTesting::drainWaiterCount(*rig.registry, session.sessionID()), std::nullopt);
}

TEST(TovikBridgeBrowserSessionOperationDrain, ACancelledWaitGivesFalseAndIsForgottenInTheMainDomain) {
    SessionOperationsRig rig;
    const auto owner = rig.caller(5600);
    const auto session = rig.addSession(owner);
    const auto lease = rig.registry->authorizeSession(session.sessionID(), owner);
    const auto cancelled = sessionOperationsDrainWait(rig, session.sessionID());
    const auto staying = sessionOperationsDrainWait(rig, session.sessionID());
    SessionOperationsTesting::waitUntil(
        [&] { return SessionOperationsTesting::drainWaiterCount(*rig.registry, session.sessionID()) == 2U; });

    cancelled.cancel();
    EXPECT_FALSE(cancelled.value());
    SessionOperationsTesting::waitUntil(
        [&] { return SessionOperationsTesting::drainWaiterCount(*rig.registry, session.sessionID()) == 1U; });
    EXPECT_FALSE(staying.isFinished());
    EXPECT_TRUE(SessionOperationsTesting::activeOperationTokens(*rig.registry, session.sessionID()));

    rig.registry->completeSessionOperation(lease);
    EXPECT_TRUE(staying.value());
    EXPECT_EQ(SessionOperationsTesting::activeOperationTokens(*rig.registry, session.sessionID()),
              std::nullopt);
    EXPECT_EQ(SessionOperationsTesting::drainWaiterCount(*rig.registry, session.sessionID()), std::nullopt);
}

TEST(TovikBridgeBrowserSessionOperationDrain, AWaitOfAnAlreadyCancelledTaskGivesFalseAtOnce) {
    SessionOperationsRig rig;
    const auto owner = rig.caller(5700);
    const auto session = rig.addSession(owner);
    const auto lease = rig.registry->authorizeSession(session.sessionID(), owner);
    const auto start = platform::OneShot<bool>::make();
    const auto waiting = sessionOperationsDrainWait(rig, session.sessionID(), start);
    waiting.cancel();
    start->deliver(true);
    EXPECT_FALSE(waiting.value());
    SessionOperationsTesting::waitUntil([&] {
        return !SessionOperationsTesting::drainWaiterCount(*rig.registry, session.sessionID()).has_value();
    });
    EXPECT_TRUE(SessionOperationsTesting::activeOperationTokens(*rig.registry, session.sessionID()));
    rig.registry->completeSessionOperation(lease);
}

TEST(TovikBridgeBrowserSessionOperations, TheBrowserStatusIsFoundThroughEveryProjectedAction) {
    TovikBridgeBrowserStatus status;
    status.isConnected = true;
    status.toolCount = 4;
    const auto wrapped = TovikBridgeResponse::projectedAction(TovikBridgeProjectedActionResponse{
        TovikBridgeResponse::projectedAction(
            TovikBridgeProjectedActionResponse{TovikBridgeResponse::browserStatus(status), std::nullopt}),
        std::nullopt});
    EXPECT_EQ(SessionOperationsTesting::browserStatus(wrapped), status);
    EXPECT_EQ(SessionOperationsTesting::browserStatus(TovikBridgeResponse::browserStatus(status)), status);
    EXPECT_EQ(SessionOperationsTesting::browserStatus(TovikBridgeResponse::error(
                  TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "no"))),
              std::nullopt);
    EXPECT_EQ(SessionOperationsTesting::browserStatus(TovikBridgeResponse::projectedAction(
                  TovikBridgeProjectedActionResponse{TovikBridgeResponse::ok(), std::nullopt})),
              std::nullopt);
}

} // namespace
} // namespace tovik::bridge
