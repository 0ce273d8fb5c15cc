#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptBundleTestFixtures.hpp"

namespace tovik::bridge {
namespace {

using Lease = TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease;
using Registry = TovikBridgeBrowserHandoffGrantRegistry;
using RegistryTesting = TovikBridgeBrowserHandoffGrantRegistryTesting;
using Rig = GrantRegistryTestRig;
namespace Context = TovikBridgeBrowserSessionErrorContext;

TovikBridgeBrowserConnectionReceipt handoffGrantProcessReceipt() {
    return TovikBridgeBrowserConnectionReceipt(
        "stable", 812, 1734489999000001ULL, "com.google.Chrome", "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/abc-123", "abc-123", "Chrome/131.0.6778.86", "1.3");
}

TovikBridgeBrowserConnectionReceipt handoffGrantEndpointReceipt() {
    return TovikBridgeBrowserConnectionReceipt(
        "beta", std::nullopt, std::nullopt, std::nullopt, "http://127.0.0.1:9333",
        "ws://127.0.0.1:9333/devtools/browser/def-456", "def-456", "Chrome/131.0.6778.86", "1.3");
}

void reserveWithAuthorization(Rig& rig, const platform::UUID& requestID,
                              const TovikBridgeBrowserSessionCaller& issuer,
                              const platform::UUID& authorizationID) {
    rig.registry->reserve(requestID, issuer);
    rig.registry->attachAuthorization(requestID, authorizationID);
}

TEST(TovikBridgeBrowserSessionOperationLease, LeasesAreOneKeyOnlyWhenSessionAndTokenBothAgree) {
    const platform::UUID session = platform::UUID::random();
    const platform::UUID other = platform::UUID::random();
    const platform::UUID token = platform::UUID::random();
    // The same two ids swapped between the fields are another lease.
    const std::unordered_set<Lease> leases{{session, token}, {session, token}, {session, other},
                                           {other, token},   {token, session}, {session, session}};
    EXPECT_EQ(leases.size(), 5U);
    EXPECT_EQ(leases.count(Lease{session, token}), 1U);
    EXPECT_EQ(leases.count(Lease{token, other}), 0U);
    EXPECT_EQ((Lease{session, token}).hash(), (Lease{session, token}).hash());
}

TEST(TovikBridgeBrowserHandoffGrantReservation, ReservesOnceAndAbandonsOnlyWhileReserved) {
    Rig rig;
    const auto issuer = rig.caller(4100);
    const platform::UUID requestID = platform::UUID::random();
    rig.registry->reserve(requestID, issuer);

    const auto grant = RegistryTesting::grant(*rig.registry, requestID);
    ASSERT_TRUE(grant);
    EXPECT_TRUE(grant->state.is<Registry::State::Reserved>());
    EXPECT_EQ(grant->issuer, issuer);
    EXPECT_EQ(grant->expiresAtUnixMilliseconds, rig.clock->now() + 60000);
    EXPECT_FALSE(grant->receiptBundleSHA256 || grant->connectionReceipt || grant->targetReceiptSHA256 ||
                 grant->handoffAuthorizationID);

    expectGrantRegistryRefusal([&] { rig.registry->reserve(requestID, rig.caller(4101)); },
                               TovikBridgeErrorCode::invalidRequest, Context::invalid,
                               "Browser handoff request identifier was already reserved");

    // Abandoning hands back the attached authorisation, which another grant may then take.
    const platform::UUID authorizationID = platform::UUID::random();
    rig.registry->attachAuthorization(requestID, authorizationID);
    EXPECT_EQ(rig.registry->abandonReservation(requestID), authorizationID);
    EXPECT_FALSE(RegistryTesting::grant(*rig.registry, requestID));
    EXPECT_TRUE(RegistryTesting::handoffAuthorizationIDs(*rig.registry).empty());
    EXPECT_EQ(rig.registry->abandonReservation(requestID), std::nullopt);
    const platform::UUID secondRequest = platform::UUID::random();
    reserveWithAuthorization(rig, secondRequest, issuer, authorizationID);

    // Once finalised the grant is no reservation any more: abandoning leaves it, and its id stays taken.
    rig.registry->finalize(secondRequest, testing::bundleOf(), handoffGrantProcessReceipt());
    EXPECT_EQ(rig.registry->abandonReservation(secondRequest), std::nullopt);
    ASSERT_TRUE(RegistryTesting::grant(*rig.registry, secondRequest));
    EXPECT_TRUE(RegistryTesting::grant(*rig.registry, secondRequest)->state.is<Registry::State::Pending>());
    expectGrantRegistryRefusal([&] { rig.registry->reserve(secondRequest, issuer); },
                               TovikBridgeErrorCode::invalidRequest, Context::invalid,
                               "Browser handoff request identifier was already reserved");
    // A reservation without an authorisation gives nothing back.
    const platform::UUID bare = platform::UUID::random();
    rig.registry->reserve(bare, issuer);
    EXPECT_EQ(rig.registry->abandonReservation(bare), std::nullopt);
    EXPECT_FALSE(RegistryTesting::grant(*rig.registry, bare));
}

TEST(TovikBridgeBrowserHandoffGrantReservation, CapacityCountsGrantsAndEachUnsettledSessionOnce) {
    Rig rig;
    // Unconfirmed clean-ups keep the pending sessions pending through every pass.
    rig.provider->cleanUp.setFallback(decltype(rig.provider->cleanUp)::Behaviour::answer(false));
    const auto issuer = rig.caller(4200);
    std::vector<platform::UUID> reserved;
    for (int index = 0; index < 127; ++index) {
        reserved.push_back(platform::UUID::random());
        rig.registry->reserve(reserved.back(), issuer);
    }
    const platform::UUID settling = platform::UUID::random();
    RegistryTesting::putSettlingBootstrapSessionID(*rig.registry, settling);
    // In both sets it still takes one unit.
    RegistryTesting::putPendingCleanupSessionID(*rig.registry, settling);
    const platform::UUID refused = platform::UUID::random();
    expectGrantRegistryRefusal([&] { rig.registry->reserve(refused, issuer); },
                               TovikBridgeErrorCode::serverBusy, std::nullopt,
                               "The bounded browser handoff grant registry is full");
    EXPECT_FALSE(RegistryTesting::grant(*rig.registry, refused));
    EXPECT_EQ(RegistryTesting::grantCount(*rig.registry), 127U);

    // A second unsettled session fills the last unit even with one grant gone.
    rig.registry->abandonReservation(reserved.front());
    RegistryTesting::putPendingCleanupSessionID(*rig.registry, platform::UUID::random());
    expectGrantRegistryRefusal([&] { rig.registry->reserve(refused, issuer); },
                               TovikBridgeErrorCode::serverBusy, std::nullopt,
                               "The bounded browser handoff grant registry is full");
}

TEST(TovikBridgeBrowserHandoffGrantReservation, CapacityAdmitsTheLastFreeUnit) {
    Rig rig(Rig::Options{.capacity = 2});
    const auto issuer = rig.caller(4250);
    rig.registry->reserve(platform::UUID::random(), issuer);
    const platform::UUID last = platform::UUID::random();
    rig.registry->reserve(last, issuer);
    expectGrantRegistryRefusal([&] { rig.registry->reserve(platform::UUID::random(), issuer); },
                               TovikBridgeErrorCode::serverBusy, std::nullopt,
                               "The bounded browser handoff grant registry is full");
    rig.registry->abandonReservation(last);
    rig.registry->reserve(platform::UUID::random(), issuer);
    EXPECT_EQ(RegistryTesting::grantCount(*rig.registry), 2U);
}

TEST(TovikBridgeBrowserHandoffGrantReservation, AttachingRefusesEveryBrokenPreconditionAlike) {
    struct AttachCase {
        std::string name;
        std::function<std::pair<platform::UUID, platform::UUID>(Rig&)>
            arrange; // request id, authorisation id
    };
    const std::vector<AttachCase> cases{
        {"the zero id",
         [](Rig& rig) {
             const platform::UUID request = platform::UUID::random();
             rig.registry->reserve(request, rig.caller(4301));
             return std::pair{request, Registry::zeroID()};
         }},
        {"no grant",
         [](Rig&) {
             return std::pair{platform::UUID::random(), platform::UUID::random()};
         }},
        {"a pending grant",
         [](Rig& rig) {
             const platform::UUID request = platform::UUID::random();
             reserveWithAuthorization(rig, request, rig.caller(4302), platform::UUID::random());
             rig.registry->finalize(request, testing::bundleOf(), handoffGrantProcessReceipt());
             return std::pair{request, platform::UUID::random()};
         }},
        {"a grant that already has one",
         [](Rig& rig) {
             const platform::UUID request = platform::UUID::random();
             reserveWithAuthorization(rig, request, rig.caller(4303), platform::UUID::random());
             return std::pair{request, platform::UUID::random()};
         }},
        {"an id attached to another grant",
         [](Rig& rig) {
             const platform::UUID taken = platform::UUID::random();
             reserveWithAuthorization(rig, platform::UUID::random(), rig.caller(4304), taken);
             const platform::UUID request = platform::UUID::random();
             rig.registry->reserve(request, rig.caller(4305));
             return std::pair{request, taken};
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Rig rig;
        const auto [request, authorization] = testCase.arrange(rig);
        const auto before = RegistryTesting::grant(*rig.registry, request);
        const auto attachedBefore = RegistryTesting::handoffAuthorizationIDs(*rig.registry);
        expectGrantRegistryRefusal([&] { rig.registry->attachAuthorization(request, authorization); },
                                   TovikBridgeErrorCode::invalidRequest, Context::invalid,
                                   "Browser handoff authorization could not be attached to its reservation");
        EXPECT_EQ(RegistryTesting::handoffAuthorizationIDs(*rig.registry), attachedBefore);
        const auto after = RegistryTesting::grant(*rig.registry, request);
        ASSERT_EQ(before.has_value(), after.has_value());
        if (after) {
            EXPECT_EQ(after->handoffAuthorizationID, before->handoffAuthorizationID);
        }
    }
}

TEST(TovikBridgeBrowserHandoffGrantReservation, FinalizeBindsTheSignedConnectAndExpiresFromItsCompletion) {
    Rig rig;
    const platform::UUID request = platform::UUID::random();
    const auto bundle = testing::bundleOf();
    const auto receipt = handoffGrantEndpointReceipt();

    // Without an authorisation there is nothing to finalise, canonical receipt or not.
    rig.registry->reserve(request, rig.caller(4400));
    expectGrantRegistryRefusal([&] { rig.registry->finalize(request, bundle, receipt); },
                               TovikBridgeErrorCode::invalidRequest, Context::invalid,
                               "Browser handoff grant was not reserved by this request");
    expectGrantRegistryRefusal([&] { rig.registry->finalize(platform::UUID::random(), bundle, receipt); },
                               TovikBridgeErrorCode::invalidRequest, Context::invalid,
                               "Browser handoff grant was not reserved by this request");
    rig.registry->attachAuthorization(request, platform::UUID::random());
    const TovikBridgeBrowserConnectionReceipt localOnly("stable", 812, 1734489999000001ULL,
                                                        "com.google.Chrome", std::nullopt, std::nullopt,
                                                        std::nullopt, "Chrome/131.0.6778.86", std::nullopt);
    expectGrantRegistryRefusal([&] { rig.registry->finalize(request, bundle, localOnly); },
                               TovikBridgeErrorCode::invalidRequest, Context::invalid,
                               "Browser handoff target receipt is not canonical");
    EXPECT_TRUE(RegistryTesting::grant(*rig.registry, request)->state.is<Registry::State::Reserved>());

    rig.clock->advance(5000); // the finalise time does not count
    rig.registry->finalize(request, bundle, receipt);
    const auto grant = RegistryTesting::grant(*rig.registry, request);
    ASSERT_TRUE(grant);
    EXPECT_TRUE(grant->state.is<Registry::State::Pending>());
    namespace Coding = TovikBridgeOperationReceiptCoding;
    EXPECT_EQ(grant->receiptBundleSHA256, Coding::sha256(Coding::canonicalData(bundle)));
    EXPECT_EQ(grant->targetReceiptSHA256, Coding::sha256(Coding::canonicalData(receipt)));
    EXPECT_EQ(grant->receiptBundleSHA256->size(), 64U);
    EXPECT_EQ(grant->connectionReceipt, receipt);
    EXPECT_EQ(grant->expiresAtUnixMilliseconds, testing::BundleParts{}.completedAt + 60000);
    expectGrantRegistryRefusal([&] { rig.registry->finalize(request, bundle, receipt); },
                               TovikBridgeErrorCode::invalidRequest, Context::invalid,
                               "Browser handoff grant was not reserved by this request");
}

TEST(TovikBridgeBrowserHandoffGrantReservation, ExpiriesClampAtTheLargestValue) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(RegistryTesting::clampedExpiry(largest - 10, 60000), largest);
    EXPECT_EQ(RegistryTesting::clampedExpiry(largest - 60000, 60000), largest);
    EXPECT_EQ(RegistryTesting::clampedExpiry(largest - 60001, 60000), largest - 1);
    EXPECT_EQ(RegistryTesting::clampedExpiry(-5, 60000), 59995);

    Rig rig(Rig::Options{.lifetimeMilliseconds = largest});
    const platform::UUID request = platform::UUID::random();
    reserveWithAuthorization(rig, request, rig.caller(4450), platform::UUID::random());
    EXPECT_EQ(RegistryTesting::grant(*rig.registry, request)->expiresAtUnixMilliseconds, largest);
    testing::BundleParts parts;
    parts.startedAt = largest - 100;
    parts.completedAt = largest - 5;
    rig.registry->finalize(request, testing::bundleOf(parts), handoffGrantProcessReceipt());
    EXPECT_EQ(RegistryTesting::grant(*rig.registry, request)->expiresAtUnixMilliseconds, largest);
}

TEST(TovikBridgeBrowserHandoffGrantTransfer, OnlyTheSameSignedBuildOfTheHostsUserMayClaim) {
    const TovikBridgeBrowserHandoffCallerTrust trust{{"TEAMAAAAAA", "TEAMBBBBBB"}, 501};
    const TovikBridgeBrowserSessionCaller issuer{platform::UUID::random(),
                                                 TovikBridgeOperationProcessIdentity{4500, 77, "c0de"},
                                                 3,
                                                 501,
                                                 "app.tovik.tovik",
                                                 "TEAMAAAAAA"};
    struct TransferCase {
        std::string name;
        std::function<void(TovikBridgeBrowserSessionCaller& from, TovikBridgeBrowserSessionCaller& to)>
            change;
        bool allowed;
    };
    const std::vector<TransferCase> cases{
        {"another run of the same build",
         [](auto&, auto& to) {
             to.operationClientInstanceID = platform::UUID::random();
             to.process.processIdentifier = 4501;
             to.process.processStartIdentity = 99;
             to.processIdentifierVersion = 9;
         },
         true},
        {"the same caller", [](auto&, auto&) {}, true},
        {"another user", [](auto&, auto& to) { to.effectiveUserIdentifier = 502; }, false},
        {"both of a user that is not the host's",
         [](auto& from, auto& to) { from.effectiveUserIdentifier = to.effectiveUserIdentifier = 502; },
         false},
        {"another bundle", [](auto&, auto& to) { to.bundleIdentifier = "app.tovik.other"; }, false},
        {"both of another bundle",
         [](auto& from, auto& to) { from.bundleIdentifier = to.bundleIdentifier = "app.tovik.other"; },
         false},
        {"another release team", [](auto&, auto& to) { to.teamIdentifier = "TEAMBBBBBB"; }, false},
        {"both of a team that is no release team",
         [](auto& from, auto& to) { from.teamIdentifier = to.teamIdentifier = "TEAMZZZZZZ"; }, false},
        {"another code signature", [](auto&, auto& to) { to.process.codeSignatureHash = "c0df"; }, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto from = issuer;
        auto to = issuer;
        testCase.change(from, to);
        EXPECT_EQ(Registry::mayTransfer(from, to, trust), testCase.allowed);
    }
    EXPECT_FALSE(Registry::mayTransfer(issuer, issuer, TovikBridgeBrowserHandoffCallerTrust{{}, 501}));
}

TEST(TovikBridgeBrowserHandoffGrantTransfer, TheOperationTargetNamesTheProcessGenerationOrTheWholeEndpoint) {
    const auto process = Registry::operationTarget(handoffGrantProcessReceipt());
    ASSERT_TRUE(process.is<TovikBridgeOperationTargetReceipt::Process>());
    EXPECT_EQ(process.as<TovikBridgeOperationTargetReceipt::Process>()->identity,
              (automation::ApplicationProcessIdentity{812, 1734489999000001ULL}));
    const auto endpoint = Registry::operationTarget(handoffGrantEndpointReceipt());
    EXPECT_EQ(endpoint, TovikBridgeOperationTargetReceipt::browser(handoffGrantEndpointReceipt()));
}

TEST(TovikBridgeBrowserHandoffGrantRegistryErrors, SessionErrorsCarryOnlyCodeContextAndMessage) {
    expectGrantRegistryRefusal(
        [] { throw Registry::sessionError(TovikBridgeErrorCode::versionMismatch, "ctx", "A message"); },
        TovikBridgeErrorCode::versionMismatch, "ctx", "A message");
    const auto error = Registry::sessionError(TovikBridgeErrorCode::invalidRequest, "c", "m");
    EXPECT_FALSE(error.isLocalHostAuthenticationFailure());
    EXPECT_FALSE(error.permission());
    EXPECT_FALSE(error.actionTargetReceipt());
    EXPECT_FALSE(error.screenCaptureKitOwnershipDiagnostic());
    EXPECT_EQ(Registry::zeroID(), platform::UUID::make("00000000-0000-0000-0000-000000000000"));
}

TEST(TovikBridgeBrowserHandoffSingleResultWaiter, TheFirstFinishDecidesForTheWaitingTask) {
    const auto waiter = Registry::SingleResultWaiter<int>::make();
    const auto awaiting = platform::Task<int>::detached([waiter] { return waiter->value(); });
    EXPECT_TRUE(waiter->finish(7));
    EXPECT_FALSE(waiter->finish(8));
    EXPECT_EQ(awaiting.value(), 7);
    EXPECT_EQ(waiter->value(), 7);
    EXPECT_TRUE(waiter->hasResult());
}

} // namespace
} // namespace tovik::bridge
