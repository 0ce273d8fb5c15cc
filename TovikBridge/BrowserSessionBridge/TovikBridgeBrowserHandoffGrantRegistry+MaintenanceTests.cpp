/*
 * Drives maintenance passes with a hand-set clock, a sleeper whose time-outs the test fires,
 * scripted process probes and a fake provider that can answer, stall or never return. Most tests
 * put grants or tombstones straight into the registry, run a pass and then read back its state and
 * the provider's calls. Passes that block run in a detached task, and the test waits for the
 * provider call and the sleep to be registered before it fires or releases them. Without those
 * waits the outcome would depend on thread timing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"

namespace tovik::bridge {
namespace {

using MaintenanceRegistry = TovikBridgeBrowserHandoffGrantRegistry;
using MaintenanceTesting = TovikBridgeBrowserHandoffGrantRegistryTesting;
using MaintenanceRig = GrantRegistryTestRig;
using MaintenanceState = MaintenanceRegistry::State;
using MaintenanceCleanup = GrantRegistryFakeRequirement<bool, platform::UUID>;
using MaintenanceDiscard = GrantRegistryFakeRequirement<std::monostate, platform::UUID>;
namespace MaintenanceContext = TovikBridgeBrowserSessionErrorContext;

// A reserved grant with an authorisation, expiring at `expiresAt`.
platform::UUID maintenanceReservedGrant(MaintenanceRig& rig, std::int64_t expiresAt,
                                        const platform::UUID& authorization) {
    const platform::UUID requestID = platform::UUID::random();
    rig.registry->reserve(requestID, rig.caller(7000));
    rig.registry->attachAuthorization(requestID, authorization);
    // The grant is read back, changed and stored again, because reserve takes no expiry and the
    // tests need an exact one.
    auto grant = *MaintenanceTesting::grant(*rig.registry, requestID);
    grant.expiresAtUnixMilliseconds = expiresAt;
    MaintenanceTesting::putGrant(*rig.registry, requestID, std::move(grant));
    return requestID;
}

// Also false when the grant is missing, so a true result proves both that it exists and that it is
// in the given state.
template <typename StateCase> bool maintenanceGrantIs(MaintenanceRig& rig, const platform::UUID& grantID) {
    const auto grant = MaintenanceTesting::grant(*rig.registry, grantID);
    return grant && grant->state.template is<StateCase>();
}

// The grant expires at the clock's current value, so the first pass must keep it, and one
// millisecond later the second must drop it. The third pass shows that a discard is not repeated.
TEST(TovikBridgeBrowserHandoffMaintenance,
     AnUnclaimedGrantExpiresAfterItsLastMillisecondAndItsAuthorizationIsDiscarded) {
    MaintenanceRig rig;
    const platform::UUID authorization = platform::UUID::random();
    const platform::UUID requestID = maintenanceReservedGrant(rig, rig.clock->now(), authorization);
    rig.registry->performMaintenance();
    EXPECT_TRUE(MaintenanceTesting::grant(*rig.registry, requestID));
    EXPECT_EQ(rig.provider->discard.callCount(), 0U);

    rig.clock->advance(1);
    rig.registry->performMaintenance();
    EXPECT_FALSE(MaintenanceTesting::grant(*rig.registry, requestID));
    EXPECT_TRUE(MaintenanceTesting::handoffAuthorizationIDs(*rig.registry).empty());
    EXPECT_EQ(rig.provider->discard.arguments(), std::vector<platform::UUID>{authorization});
    rig.registry->performMaintenance();
    EXPECT_EQ(rig.provider->discard.callCount(), 1U);
}

// Covers both ends of the race in endedWithinCleanupTimeout: first the time-out wins over a
// hanging discard, then a discard returns before its time-out.
TEST(TovikBridgeBrowserHandoffMaintenance, ADiscardThatNeverReturnsHoldsUpAPassForOneCleanupTimeoutOnly) {
    MaintenanceRig rig;
    rig.provider->discard.setFallback(MaintenanceDiscard::Behaviour::never());
    const platform::UUID authorization = platform::UUID::random();
    maintenanceReservedGrant(rig, rig.clock->now() - 1, authorization);
    // A reservation awaits a pass first; the hanging discard must not keep it waiting for good.
    const auto reserving =
        platform::Task<void>::detached([registry = rig.registry, issuer = rig.caller(7100)] {
            registry->reserve(platform::UUID::random(), issuer);
        });
    // Once both waits return, the pass has started its discard and its time-out, so the
    // reservation is known to be held up by them.
    rig.provider->discard.waitForCalls(1);
    rig.sleeper->waitForSleeps(1);
    EXPECT_EQ(rig.sleeper->durations(),
              std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
    EXPECT_FALSE(reserving.isFinished());
    // The authorisation leaves the registry when its grant ends, not when the provider has
    // answered.
    EXPECT_TRUE(MaintenanceTesting::handoffAuthorizationIDs(*rig.registry).empty());
    rig.sleeper->fire(0);
    reserving.value();
    // The one grant left is the new reservation; the expired one went in the pass before it.
    EXPECT_EQ(MaintenanceTesting::grantCount(*rig.registry), 1U);

    // A discard that returns in time ends the wait, and its bound is cancelled.
    rig.provider->discard.script({MaintenanceDiscard::Behaviour::stall()});
    maintenanceReservedGrant(rig, rig.clock->now() - 1, platform::UUID::random());
    const auto passing =
        platform::Task<void>::detached([registry = rig.registry] { registry->performMaintenance(); });
    rig.provider->discard.waitForCalls(2);
    rig.sleeper->waitForSleeps(2);
    // Calls are numbered from zero over the whole test, so 1 is the second discard; call 0 never
    // returns.
    rig.provider->discard.release(1, std::monostate{});
    passing.value();
    // The bound is cancelled after the waiter is finished, so the pass may return slightly before
    // the sleep ends and the test has to poll.
    MaintenanceTesting::waitUntil([&] { return rig.sleeper->ended(1); });
    // A sleep that was cancelled can no longer be fired, which shows that no timer is left
    // running.
    EXPECT_FALSE(rig.sleeper->fire(1));
}

// However many expired authorisations a pass discards, a provider that stalls on every one of
// them holds the pass up for one clean-up time-out in all: the first bound to pass lets it go,
// and no later one begins.
TEST(TovikBridgeBrowserHandoffMaintenance, StallingDiscardsHoldUpAPassForOneCleanupTimeoutTogether) {
    for (const std::size_t count : {std::size_t{4}, std::size_t{128}}) {
        SCOPED_TRACE(count);
        MaintenanceRig rig;
        rig.provider->discard.setFallback(MaintenanceDiscard::Behaviour::never());
        const auto issuer = rig.caller(7950);
        std::vector<platform::UUID> authorizations;
        for (std::size_t index = 0; index < count; ++index) {
            const platform::UUID authorization = platform::UUID::random();
            // The grants are put in directly, because reserve runs a pass first and would sweep
            // out the expired ones added before it.
            MaintenanceTesting::putGrant(
                *rig.registry, platform::UUID::random(),
                MaintenanceRegistry::Grant{issuer, rig.clock->now() - 1, std::nullopt, std::nullopt,
                                           std::nullopt, authorization, MaintenanceState::reserved()});
            MaintenanceTesting::putHandoffAuthorizationID(*rig.registry, authorization);
            authorizations.push_back(authorization);
        }

        const auto passing =
            platform::Task<void>::detached([registry = rig.registry] { registry->performMaintenance(); });
        // Reaching all the calls before any time-out has fired shows that the discards start
        // together and none waits for another to return.
        rig.provider->discard.waitForCalls(count);
        rig.sleeper->waitForSleeps(1);
        EXPECT_FALSE(passing.isFinished());
        EXPECT_EQ(MaintenanceTesting::grantCount(*rig.registry), 0U);
        EXPECT_TRUE(MaintenanceTesting::handoffAuthorizationIDs(*rig.registry).empty());
        // A bound begun after the first one passed ends at once, so a pass that waited for its
        // discards one bound after another would still end, having begun one per discard.
        rig.sleeper->elapseLaterSleeps();
        rig.sleeper->fire(0);
        passing.value();
        // A single entry is the proof: waiting for the discards one at a time would have recorded
        // up to 128 sleeps.
        EXPECT_EQ(rig.sleeper->durations(),
                  std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
        auto discarded = rig.provider->discard.arguments();
        // The order in which grants are swept is not part of the contract, so both lists are
        // sorted before they are compared.
        std::sort(discarded.begin(), discarded.end());
        std::sort(authorizations.begin(), authorizations.end());
        EXPECT_EQ(discarded, authorizations);
    }
}

// No pass is run by hand here. authorizeSession has to sweep first, or the expired tombstone would
// still answer "has ended" instead of "unknown".
TEST(TovikBridgeBrowserHandoffMaintenance, TombstonesExpireAfterTheirLastMillisecondBeforeAnyCheck) {
    MaintenanceRig rig;
    const auto owner = rig.caller(7200);
    const platform::UUID lasting = platform::UUID::random();
    const platform::UUID expired = platform::UUID::random();
    // An expiry equal to the current time still counts as live, one millisecond less does not.
    MaintenanceTesting::putEndedSession(*rig.registry, lasting, {owner, rig.clock->now()});
    MaintenanceTesting::putEndedSession(*rig.registry, expired, {owner, rig.clock->now() - 1});
    MaintenanceTesting::putEndedClaim(*rig.registry, expired, {owner, rig.clock->now() - 1});
    expectGrantRegistryRefusal([&] { rig.registry->authorizeSession(expired, owner); },
                               TovikBridgeErrorCode::invalidRequest, MaintenanceContext::invalid,
                               "Browser session is unknown or invalid");
    expectGrantRegistryRefusal([&] { rig.registry->authorizeSession(lasting, owner); },
                               TovikBridgeErrorCode::invalidRequest, MaintenanceContext::ended,
                               "Browser session has ended");
    EXPECT_TRUE(MaintenanceTesting::endedClaims(*rig.registry).empty());
}

// Everything a pass could act on is present: a claimed session, an expired reservation, a pending
// clean-up and an old tombstone. Only the tombstone may go.
TEST(TovikBridgeBrowserHandoffMaintenance, WithoutAProviderOnlyTombstonesExpire) {
    MaintenanceRig rig(MaintenanceRig::Options{.withProvider = false});
    const auto owner = rig.caller(7300, false);
    const auto session = rig.addSession(owner);
    const platform::UUID requestID =
        maintenanceReservedGrant(rig, rig.clock->now() - 1, platform::UUID::random());
    MaintenanceTesting::putEndedSession(*rig.registry, platform::UUID::random(),
                                        {owner, rig.clock->now() - 1});
    MaintenanceTesting::putPendingCleanupSessionID(*rig.registry, platform::UUID::random());
    // Even the form that reclaims every session must stop early when there is no provider.
    const auto work = rig.registry->beginMaintenance(true);
    EXPECT_TRUE(work.pendingCleanupAttempts.empty() && work.authorizationDiscards.empty() &&
                work.sessionCleanupAttempts.empty());
    EXPECT_TRUE(MaintenanceTesting::endedSessions(*rig.registry).empty());
    EXPECT_TRUE(maintenanceGrantIs<MaintenanceState::Reserved>(rig, requestID));
    EXPECT_TRUE(maintenanceGrantIs<MaintenanceState::Succeeded>(rig, session.grantID));
    EXPECT_EQ(MaintenanceTesting::handoffAuthorizationIDs(*rig.registry).size(), 1U);
}

// Each case sets what the probes report for the owner and checks whether one pass reclaims its
// session.
TEST(TovikBridgeBrowserHandoffMaintenance, TheReclaimRuleReadsStartIdentityThenPresence) {
    struct ReclaimCase {
        std::string name;
        std::optional<std::uint64_t> startIdentity; // relative: nullopt unreadable
        // Ignored when startIdentity is empty, as there is then no identity to compare.
        bool sameStart;
        std::optional<bool> presence;
        bool reclaimed;
    };
    // In the reuse case the probe reports the owner's start identity plus one, so the session is
    // reclaimed although the process ID is present. In "exited" the identity still matches and the
    // missing presence decides.
    const std::vector<ReclaimCase> cases{
        {"alive", 0, true, true, false},
        {"alive, presence unknown", 0, true, std::nullopt, false},
        {"exited", 0, true, false, true},
        {"process id reused by a live process", 0, false, true, true},
        {"start unreadable, present", std::nullopt, true, true, false},
        {"start unreadable, presence unknown", std::nullopt, true, std::nullopt, false},
        {"start unreadable, gone", std::nullopt, true, false, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MaintenanceRig rig;
        const auto owner = rig.caller(7400);
        const auto session = rig.addSession(owner);
        std::optional<std::uint64_t> start;
        if (testCase.startIdentity)
            start = owner.process.processStartIdentity + (testCase.sameStart ? 0 : 1);
        rig.probes->set(7400, start, testCase.presence);
        rig.registry->performMaintenance();
        EXPECT_EQ(!MaintenanceTesting::grant(*rig.registry, session.grantID), testCase.reclaimed);
        // A kept session must not reach the provider at all, and a reclaimed one reaches it
        // exactly once.
        EXPECT_EQ(rig.provider->cleanUp.callCount(), testCase.reclaimed ? 1U : 0U);
        // A reclaim without an end request leaves no tombstones.
        EXPECT_TRUE(MaintenanceTesting::endedSessions(*rig.registry).empty());
    }
}

// Two leases are open when the owner disappears. Closing just one must not let the clean-up
// through, so the first attempt times out while draining and the second succeeds once the other
// lease is closed.
TEST(TovikBridgeBrowserHandoffMaintenance, AReclaimedSessionDrainsItsLeasesAndIsReclaimedAgainAfterATimeout) {
    MaintenanceRig rig;
    const auto owner = rig.caller(7500);
    const auto session = rig.addSession(owner);
    const auto first = rig.registry->authorizeSession(session.sessionID(), owner);
    const auto second = rig.registry->authorizeSession(session.sessionID(), owner);
    // The start identity is unreadable and the process is gone, so presence alone triggers the
    // reclaim.
    rig.probes->set(7500, std::nullopt, false);

    // The periodic form: the pass's work is dropped and settles on its own.
    rig.registry->beginMaintenance(false);
    EXPECT_TRUE(maintenanceGrantIs<MaintenanceState::Ending>(rig, session.grantID));
    expectGrantRegistryRefusal([&] { rig.registry->authorizeSession(session.sessionID(), owner); },
                               TovikBridgeErrorCode::invalidRequest, MaintenanceContext::ended,
                               "Browser session is ending");
    rig.sleeper->waitForSleeps(1);
    rig.registry->completeSessionOperation(first);
    // One lease is still open, so the attempt is waiting in the drain and has not called the
    // provider.
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 0U);
    rig.sleeper->fire(0);
    MaintenanceTesting::waitUntil(
        [&] { return maintenanceGrantIs<MaintenanceState::CleanupPending>(rig, session.grantID); });
    // The session stays tied to its grant. The separate set is for clean-ups without one, and a
    // session in both could be cleaned up twice.
    EXPECT_FALSE(MaintenanceTesting::pendingCleanupSessionIDs(*rig.registry).contains(session.sessionID()));
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 0U);

    // The owner stays gone: the next pass reclaims the session again.
    rig.registry->beginMaintenance(false);
    EXPECT_TRUE(maintenanceGrantIs<MaintenanceState::Ending>(rig, session.grantID));
    // Exactly one waiter means the second attempt has reached its drain and the timed-out one has
    // left it.
    MaintenanceTesting::waitUntil(
        [&] { return MaintenanceTesting::drainWaiterCount(*rig.registry, session.sessionID()) == 1U; });
    rig.registry->completeSessionOperation(second);
    MaintenanceTesting::waitUntil([&] { return !MaintenanceTesting::grant(*rig.registry, session.grantID); });
    // A single call over both attempts shows that the first was cancelled before it got to the
    // provider.
    EXPECT_EQ(rig.provider->cleanUp.arguments(), std::vector<platform::UUID>{session.sessionID()});
    EXPECT_FALSE(MaintenanceTesting::sessionGrantID(*rig.registry, session.sessionID()));
}

// The first answer is a refusal, so the explicit end fails but leaves its wish for a tombstone
// behind. The later reclaim is confirmed and must record that tombstone.
TEST(TovikBridgeBrowserHandoffMaintenance, AReclaimInheritsTheTombstoneOfAFailedExplicitEnd) {
    MaintenanceRig rig;
    rig.provider->cleanUp.script({MaintenanceCleanup::Behaviour::answer(false)});
    const auto owner = rig.caller(7600);
    const auto session = rig.addSession(owner);
    expectGrantRegistryRefusal([&] { rig.registry->endSession(session.sessionID(), owner); },
                               TovikBridgeErrorCode::serverBusy, std::nullopt,
                               "Browser session cleanup is not yet confirmed");
    rig.probes->set(7600, std::nullopt, false);
    rig.registry->performMaintenance();
    EXPECT_FALSE(MaintenanceTesting::grant(*rig.registry, session.grantID));
    EXPECT_EQ(MaintenanceTesting::endedSessions(*rig.registry).count(session.sessionID()), 1U);
    // Does not throw: the owner finds the tombstone and the repeated end counts as done.
    rig.registry->endSession(session.sessionID(), owner);
}

// The pending session has no grant, so this runs the startPendingCleanup path rather than the
// reclaim path.
TEST(TovikBridgeBrowserHandoffMaintenance, APassWaitsForAPendingBootstrapCleanupAndSettlesIt) {
    MaintenanceRig rig;
    rig.provider->cleanUp.script({MaintenanceCleanup::Behaviour::stall()});
    const platform::UUID sessionID = platform::UUID::random();
    MaintenanceTesting::putPendingCleanupSessionID(*rig.registry, sessionID);
    const auto passing =
        platform::Task<void>::detached([registry = rig.registry] { registry->performMaintenance(); });
    rig.provider->cleanUp.waitForCalls(1);
    EXPECT_FALSE(passing.isFinished());
    // Another pass meanwhile joins the running attempt instead of starting one.
    const auto running = MaintenanceTesting::activePendingCleanupAttemptID(*rig.registry, sessionID);
    ASSERT_TRUE(running);
    const auto joined = rig.registry->beginMaintenance(false);
    ASSERT_EQ(joined.pendingCleanupAttempts.size(), 1U);
    // The same attempt ID in both passes, together with the single provider call checked below,
    // proves that the second pass joined.
    EXPECT_EQ(joined.pendingCleanupAttempts.front().attemptID, *running);
    rig.provider->cleanUp.release(0, true);
    passing.value();
    EXPECT_TRUE(MaintenanceTesting::pendingCleanupSessionIDs(*rig.registry).empty());
    EXPECT_FALSE(MaintenanceTesting::activePendingCleanupAttemptID(*rig.registry, sessionID));
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 1U);
}

// The provider never returns, so each timed-out call keeps its slot. Passes 0 and 1 each start a
// call and time out, then passes 2 to 5 find both slots taken and start nothing.
TEST(TovikBridgeBrowserHandoffMaintenance,
     ShutdownPassesWithANeverConfirmingProviderStartNothingBeyondTheSlots) {
    MaintenanceRig rig;
    rig.provider->cleanUp.setFallback(MaintenanceCleanup::Behaviour::never());
    const auto owner = rig.caller(7700);
    const auto session = rig.addSession(owner);
    const platform::UUID unclaimedAuthorization = platform::UUID::random();
    // With the largest possible expiry the grant can never run out, so only a pass that reclaims
    // everything ends it.
    const platform::UUID unclaimed =
        maintenanceReservedGrant(rig, std::numeric_limits<std::int64_t>::max(), unclaimedAuthorization);

    // Each loop turn is one shutdown pass, as the host runs them one interval apart.
    std::size_t firedDeadlines = 0;
    std::vector<platform::Task<void>> discards;
    for (int pass = 0; pass < 6; ++pass) {
        SCOPED_TRACE(pass);
        const auto work = rig.registry->beginMaintenance(true);
        EXPECT_LE(work.sessionCleanupAttempts.size(), 1U);
        EXPECT_TRUE(work.pendingCleanupAttempts.empty());
        // The unclaimed grant ends in the first pass, so later passes have nothing left to
        // discard.
        EXPECT_EQ(work.authorizationDiscards.size(), pass == 0 ? 1U : 0U);
        discards.insert(discards.end(), work.authorizationDiscards.begin(), work.authorizationDiscards.end());
        EXPECT_TRUE(rig.registry->holdsGrantsOrUnsettledSessions());
        if (!work.sessionCleanupAttempts.empty()) {
            // The deadline passes only once the provider has the call.
            rig.provider->cleanUp.waitForCalls(firedDeadlines + 1);
            rig.sleeper->waitForSleeps(firedDeadlines + 1);
            rig.sleeper->fire(firedDeadlines++);
            // The next pass may start only after the time-out has been applied; a grant still in
            // Ending would be skipped and its turn lost.
            MaintenanceTesting::waitUntil(
                [&] { return maintenanceGrantIs<MaintenanceState::CleanupPending>(rig, session.grantID); });
        }
    }
    EXPECT_FALSE(MaintenanceTesting::grant(*rig.registry, unclaimed));
    // Two deadlines for six passes, one for each slot.
    EXPECT_EQ(firedDeadlines, 2U);
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 2U);
    EXPECT_EQ(rig.sleeper->sleepCount(), 2U);
    // A shutdown pass only starts its discards; the provider has the call once the task has ended.
    for (const auto& discard : discards)
        discard.value();
    EXPECT_EQ(rig.provider->discard.arguments(), std::vector<platform::UUID>{unclaimedAuthorization});
    EXPECT_TRUE(maintenanceGrantIs<MaintenanceState::CleanupPending>(rig, session.grantID));

    // Once a call returns the next pass takes its slot, and a confirmation empties the registry.
    rig.provider->cleanUp.setFallback(MaintenanceCleanup::Behaviour::answer(true));
    // A late refusal frees the slot but confirms nothing, so the session stays in CleanupPending
    // for the next pass.
    rig.provider->cleanUp.release(0, false);
    // The slot is released by the watcher task, so the next pass has to wait for the count to drop
    // from two to one.
    MaintenanceTesting::waitUntil([&] {
        return MaintenanceTesting::activeProviderCleanupCallCount(*rig.registry, session.sessionID()) == 1U;
    });
    rig.registry->beginMaintenance(true);
    MaintenanceTesting::waitUntil([&] { return !rig.registry->holdsGrantsOrUnsettledSessions(); });
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 3U);
}

// A pass cannot end a bootstrap that is still running. The registry must go on reporting that it
// holds work, so that shutdown does not finish too early.
TEST(TovikBridgeBrowserHandoffMaintenance, ShutdownWaitsOutABootstrapInFlight) {
    MaintenanceRig rig;
    const auto owner = rig.caller(7800);
    const auto session = rig.addSession(owner);
    const auto bootstrapDone = platform::OneShot<bool>::make();
    auto grant = *MaintenanceTesting::grant(*rig.registry, session.grantID);
    // Replaces the finished state with one whose task blocks until the test delivers, which keeps
    // the bootstrap in flight for the first pass.
    grant.state = MaintenanceState::inFlight(
        session.claim, platform::Task<TovikBridgeBrowserSessionBootstrapResponse>::detached(
                           [bootstrapDone, response = session.response] {
                               bootstrapDone->wait();
                               return response;
                           }));
    MaintenanceTesting::putGrant(*rig.registry, session.grantID, grant);
    const platform::UUID settling = platform::UUID::random();
    MaintenanceTesting::putSettlingBootstrapSessionID(*rig.registry, settling);

    rig.registry->beginMaintenance(true);
    EXPECT_TRUE(maintenanceGrantIs<MaintenanceState::InFlight>(rig, session.grantID));
    EXPECT_TRUE(rig.registry->holdsGrantsOrUnsettledSessions());

    // The bootstrap ends with a session: the next shutdown pass reclaims and confirms it.
    bootstrapDone->deliver(true);
    // The test stores the result itself, as the task put in above only returns the response and
    // does not update the registry.
    MaintenanceTesting::putSucceededSession(*rig.registry, session.grantID, session.claim, session.response);
    rig.registry->beginMaintenance(true);
    MaintenanceTesting::waitUntil([&] { return !MaintenanceTesting::grant(*rig.registry, session.grantID); });
    EXPECT_TRUE(rig.registry->holdsGrantsOrUnsettledSessions()); // the settling bootstrap remains
    EXPECT_EQ(MaintenanceTesting::settlingBootstrapSessionIDs(*rig.registry),
              std::set<platform::UUID>{settling});
}

} // namespace
} // namespace tovik::bridge
