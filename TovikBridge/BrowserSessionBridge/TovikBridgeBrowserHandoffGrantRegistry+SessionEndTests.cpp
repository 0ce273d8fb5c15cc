/*
 * Tests how the registry ends a browser session: it waits for running operations, asks the
 * provider to clean up, and on a yes removes the grant and leaves tombstones for the session and
 * its claim. A rig supplies the registry along with a fake provider, sleeper and clock, so
 * answers, deadlines and expiry happen when the test says so. Blocking ends run in a detached task
 * while the test thread waits for a call or sleep to appear and then releases or fires it by
 * index. That order matters, because the index refers to a call or sleep already made. The last
 * two tests drive cleanup of session ids that are listed as pending and have no grant.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"

namespace tovik::bridge {
namespace {

using SessionEndRegistry = TovikBridgeBrowserHandoffGrantRegistry;
using SessionEndTesting = TovikBridgeBrowserHandoffGrantRegistryTesting;
using SessionEndRig = GrantRegistryTestRig;
using SessionEndState = SessionEndRegistry::State;
using SessionEndCleanup = GrantRegistryFakeRequirement<bool, platform::UUID>;
namespace SessionEndContext = TovikBridgeBrowserSessionErrorContext;

// Both refusals below carry serverBusy and no context, so the message is what tells an attempt
// that ran without a yes from one that was turned away for want of a slot.
constexpr std::string_view kSessionEndNotConfirmed = "Browser session cleanup is not yet confirmed";
constexpr std::string_view kSessionEndNoSlot =
    "Browser session cleanup is still awaiting an invalidation slot";

// Runs endSession off the test thread, since it blocks until the provider answers or the deadline
// fires and the test has to trigger either one. The lambda captures the registry handle, the id
// and the caller by value, so the task does not refer back to the arguments of this function.
platform::Task<void> sessionEndInTask(SessionEndRig& rig, const platform::UUID& sessionID,
                                      const TovikBridgeBrowserSessionCaller& caller) {
    return platform::Task<void>::detached(
        [registry = rig.registry, sessionID, caller] { registry->endSession(sessionID, caller); });
}

// Waits for the task to finish; the refusal thrown inside endSession comes out of value(), which
// is why the call sits inside the checked lambda.
void expectSessionEndNotConfirmed(const platform::Task<void>& ending) {
    expectGrantRegistryRefusal([&] { ending.value(); }, TovikBridgeErrorCode::serverBusy, std::nullopt,
                               kSessionEndNotConfirmed);
}

// Follows one session from a confirmed end to the expiry of its tombstone. The grant, the id
// mapping, the cleanup generation and the call entry must all be gone, with only the two
// tombstones left.
TEST(TovikBridgeBrowserSessionEnd, AConfirmedEndRemovesTheSessionAndLeavesTombstones) {
    SessionEndRig rig;
    const auto owner = rig.caller(6100);
    const auto session = rig.addSession(owner);
    rig.registry->endSession(session.sessionID(), owner);

    EXPECT_EQ(rig.provider->cleanUp.arguments(), std::vector<platform::UUID>{session.sessionID()});
    EXPECT_FALSE(SessionEndTesting::grant(*rig.registry, session.grantID));
    EXPECT_FALSE(SessionEndTesting::sessionGrantID(*rig.registry, session.sessionID()));
    EXPECT_FALSE(SessionEndTesting::latestCleanupGeneration(*rig.registry, session.sessionID()));
    EXPECT_FALSE(SessionEndTesting::hasProviderCleanupCallEntry(*rig.registry, session.sessionID()));
    const auto endedSessions = SessionEndTesting::endedSessions(*rig.registry);
    const auto endedClaims = SessionEndTesting::endedClaims(*rig.registry);
    ASSERT_EQ(endedSessions.count(session.sessionID()), 1U);
    ASSERT_EQ(endedClaims.count(session.claim.claimID), 1U);
    EXPECT_EQ(endedSessions.at(session.sessionID()).caller, owner);
    // Exact equality works because the rig's clock moves only through advance(): the end and this
    // check read the same now().
    EXPECT_EQ(endedSessions.at(session.sessionID()).expiresAtUnixMilliseconds, rig.clock->now() + 60000);
    EXPECT_EQ(endedClaims.at(session.claim.claimID).expiresAtUnixMilliseconds, rig.clock->now() + 60000);

    // Repeated by its owner the end returns at once without the provider; anyone else is refused.
    rig.clock->advance(60000);
    // The clock now stands exactly at the tombstone's expiry, and the tombstone still answers.
    // Expiry is therefore inclusive: it holds at now + 60000 and is gone one millisecond later, as
    // the last step shows.
    rig.registry->endSession(session.sessionID(), owner);
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 1U);
    // Differs from the owner in the client instance id alone, which shows that ownership of an
    // ended session covers the instance and not just the process.
    auto otherInstance = owner;
    otherInstance.operationClientInstanceID = platform::UUID::random();
    expectGrantRegistryRefusal([&] { rig.registry->endSession(session.sessionID(), otherInstance); },
                               TovikBridgeErrorCode::unauthorizedClient, SessionEndContext::wrongOwner,
                               "Browser session belongs to another authenticated caller");
    // Once the tombstone has expired the session is unknown.
    rig.clock->advance(1);
    expectGrantRegistryRefusal([&] { rig.registry->endSession(session.sessionID(), owner); },
                               TovikBridgeErrorCode::invalidRequest, SessionEndContext::invalid,
                               "Browser session is unknown or invalid");
}

// Covers the refusals that come before provider work: an unknown id, a foreign caller, a
// mismatched mapping, a grant that has not succeeded, and a host without a provider.
TEST(TovikBridgeBrowserSessionEnd, RefusesWhatIsNoSessionOfTheCallerOrHasNoProvider) {
    SessionEndRig rig;
    const auto owner = rig.caller(6200);
    const auto session = rig.addSession(owner);
    expectGrantRegistryRefusal([&] { rig.registry->endSession(platform::UUID::random(), owner); },
                               TovikBridgeErrorCode::invalidRequest, SessionEndContext::invalid,
                               "Browser session is unknown or invalid");
    expectGrantRegistryRefusal([&] { rig.registry->endSession(session.sessionID(), rig.caller(6201)); },
                               TovikBridgeErrorCode::unauthorizedClient, SessionEndContext::wrongOwner,
                               "Browser session belongs to another authenticated caller");
    // A grant that names the session id but answers another session is no session of it.
    const platform::UUID alias = platform::UUID::random();
    // Plants a second id that leads to the same grant. The lookup finds a grant, so the refusal
    // has to come from comparing the requested id with the one the grant holds.
    SessionEndTesting::putSessionGrantID(*rig.registry, alias, session.grantID);
    expectGrantRegistryRefusal([&] { rig.registry->endSession(alias, owner); },
                               TovikBridgeErrorCode::invalidRequest, SessionEndContext::invalid,
                               "Browser session is unknown or invalid");
    // Works on a copy of the stored grant and puts it back under the same id, so the pending state
    // and the expiry are what changed.
    auto pending = *SessionEndTesting::grant(*rig.registry, session.grantID);
    pending.state = SessionEndState::pending();
    // The largest expiry rules out an expired grant as the cause, leaving the pending state as the
    // reason for the refusal.
    pending.expiresAtUnixMilliseconds = std::numeric_limits<std::int64_t>::max();
    SessionEndTesting::putGrant(*rig.registry, session.grantID, pending);
    expectGrantRegistryRefusal([&] { rig.registry->endSession(session.sessionID(), owner); },
                               TovikBridgeErrorCode::invalidRequest, SessionEndContext::invalid,
                               "Browser session is unknown or invalid");
    // Checked after all four refusals on this rig: none of them reached the provider.
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 0U);

    SessionEndRig bare(SessionEndRig::Options{.withProvider = false});
    const auto bareOwner = bare.caller(6202);
    const auto bareSession = bare.addSession(bareOwner);
    expectGrantRegistryRefusal([&] { bare.registry->endSession(bareSession.sessionID(), bareOwner); },
                               TovikBridgeErrorCode::operationNotSupported, std::nullopt,
                               "This Bridge host has no scoped browser session provider");
    // The missing provider is noticed before the grant changes state. Were it moved to
    // CleanupPending first, the session would be unusable on a host that cannot clean it up.
    EXPECT_TRUE(SessionEndTesting::grant(*bare.registry, bareSession.grantID)
                    ->state.is<SessionEndState::Succeeded>());
}

// A no from the provider is not final: the session stays blocked for operations but may be ended
// again.
TEST(TovikBridgeBrowserSessionEnd, AProviderNoLeavesTheCleanupPendingForAnotherEnd) {
    SessionEndRig rig;
    // Scripts the first call only. The second call gets the fake's default answer, which confirms,
    // as the successful end further down relies on.
    rig.provider->cleanUp.script({SessionEndCleanup::Behaviour::answer(false)});
    const auto owner = rig.caller(6300);
    const auto session = rig.addSession(owner);
    expectGrantRegistryRefusal([&] { rig.registry->endSession(session.sessionID(), owner); },
                               TovikBridgeErrorCode::serverBusy, std::nullopt, kSessionEndNotConfirmed);
    EXPECT_TRUE(SessionEndTesting::grant(*rig.registry, session.grantID)
                    ->state.is<SessionEndState::CleanupPending>());
    const auto generation = SessionEndTesting::latestCleanupGeneration(*rig.registry, session.sessionID());
    ASSERT_TRUE(generation);
    // The owner asked for this end, so the generation remembers that a later confirmation must
    // leave tombstones. Compare the maintenance attempt further down, which starts with this flag
    // false.
    EXPECT_TRUE(generation->recordsEndedTombstone);
    expectGrantRegistryRefusal([&] { rig.registry->authorizeSession(session.sessionID(), owner); },
                               TovikBridgeErrorCode::invalidRequest, SessionEndContext::ended,
                               "Browser session cleanup remains pending");

    rig.registry->endSession(session.sessionID(), owner);
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 2U);
    EXPECT_EQ(SessionEndTesting::endedSessions(*rig.registry).count(session.sessionID()), 1U);
}

// Separates the end of a request from the end of a provider call. The deadline releases the
// caller, while the unanswered call keeps its slot until the provider finally answers.
TEST(TovikBridgeBrowserSessionEnd, ANeverAnsweringProviderUsesUpTwoSlotsAndALateYesEndsTheSession) {
    SessionEndRig rig;
    // Applies to every call without a script of its own, so both attempts hang until release() is
    // called for them.
    rig.provider->cleanUp.setFallback(SessionEndCleanup::Behaviour::never());
    const auto owner = rig.caller(6400);
    const auto session = rig.addSession(owner);

    for (std::size_t attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto ending = sessionEndInTask(rig, session.sessionID(), owner);
        rig.provider->cleanUp.waitForCalls(attempt + 1);
        // The deadline sleep must be registered before fire(attempt) can address it. Calls and
        // sleeps are both numbered from 0, so attempt 1 waits for two of each and then fires the
        // sleep at index 1.
        rig.sleeper->waitForSleeps(attempt + 1);
        EXPECT_EQ(rig.sleeper->durations().back(), std::chrono::milliseconds(5000));
        rig.sleeper->fire(attempt);
        expectSessionEndNotConfirmed(ending);
        EXPECT_TRUE(SessionEndTesting::grant(*rig.registry, session.grantID)
                        ->state.is<SessionEndState::CleanupPending>());
    }
    // Both requests have already returned, yet both provider calls still count as active. Timing
    // out must not free a slot, or a silent provider could pile up calls without limit.
    EXPECT_EQ(SessionEndTesting::activeProviderCleanupCallCount(*rig.registry, session.sessionID()), 2U);
    // Refused twice to show that a refusal leaves the count as it was. The call and sleep counts
    // checked afterwards stay at 2, so a refused end starts neither a provider call nor a
    // deadline.
    for (int refused = 0; refused < 2; ++refused) {
        expectGrantRegistryRefusal([&] { rig.registry->endSession(session.sessionID(), owner); },
                                   TovikBridgeErrorCode::serverBusy, std::nullopt, kSessionEndNoSlot);
    }
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 2U);
    EXPECT_EQ(rig.sleeper->sleepCount(), 2U);

    // The first attempt was superseded: its late yes only frees its slot.
    rig.provider->cleanUp.release(0, true);
    // The late answer is handled outside the test thread, so the test polls for the slot count to
    // drop from 2 to 1 before looking at the grant.
    SessionEndTesting::waitUntil([&] {
        return SessionEndTesting::activeProviderCleanupCallCount(*rig.registry, session.sessionID()) == 1U;
    });
    EXPECT_TRUE(SessionEndTesting::grant(*rig.registry, session.grantID));
    EXPECT_TRUE(SessionEndTesting::endedSessions(*rig.registry).empty());

    // The latest attempt's late yes ends the session with its tombstones, with no request.
    rig.provider->cleanUp.release(1, true);
    // Polls for the grant to vanish, as no request is waiting whose return could mark the moment.
    SessionEndTesting::waitUntil([&] { return !SessionEndTesting::grant(*rig.registry, session.grantID); });
    EXPECT_FALSE(SessionEndTesting::sessionGrantID(*rig.registry, session.sessionID()));
    EXPECT_FALSE(SessionEndTesting::hasProviderCleanupCallEntry(*rig.registry, session.sessionID()));
    EXPECT_EQ(SessionEndTesting::endedSessions(*rig.registry).count(session.sessionID()), 1U);
    EXPECT_EQ(SessionEndTesting::endedClaims(*rig.registry).count(session.claim.claimID), 1U);
    // Answered from the tombstone the late yes left behind: it returns without a refusal and the
    // call count stays at 2.
    rig.registry->endSession(session.sessionID(), owner);
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 2U);
}

// Once both slots are taken by timed-out calls, one late answer is enough to let the next end
// through.
TEST(TovikBridgeBrowserSessionEnd, AFreedSlotAdmitsANewAttempt) {
    SessionEndRig rig;
    rig.provider->cleanUp.script(
        {SessionEndCleanup::Behaviour::never(), SessionEndCleanup::Behaviour::never()});
    const auto owner = rig.caller(6450);
    const auto session = rig.addSession(owner);
    for (std::size_t attempt = 0; attempt < 2; ++attempt) {
        const auto ending = sessionEndInTask(rig, session.sessionID(), owner);
        rig.provider->cleanUp.waitForCalls(attempt + 1);
        rig.sleeper->waitForSleeps(attempt + 1);
        rig.sleeper->fire(attempt);
        expectSessionEndNotConfirmed(ending);
    }
    // Even a no frees the slot, because the slot tracks the outstanding call and not its result.
    // Waiting for the count to reach 1 is needed, as an end started earlier could still be refused
    // for lack of a slot.
    rig.provider->cleanUp.release(0, false);
    SessionEndTesting::waitUntil([&] {
        return SessionEndTesting::activeProviderCleanupCallCount(*rig.registry, session.sessionID()) == 1U;
    });
    // The third call is past the two scripted ones and gets the confirming default, so this end
    // completes on the test thread.
    rig.registry->endSession(session.sessionID(), owner);
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 3U);
    EXPECT_EQ(SessionEndTesting::endedSessions(*rig.registry).count(session.sessionID()), 1U);
}

// The provider must not tear down a session while an operation still holds a lease on it, so the
// end first waits for the leases to drain.
TEST(TovikBridgeBrowserSessionEnd, WaitsForRunningOperationsBeforeTheProvider) {
    SessionEndRig rig;
    const auto owner = rig.caller(6500);
    const auto session = rig.addSession(owner);
    const auto lease = rig.registry->authorizeSession(session.sessionID(), owner);
    const auto ending = sessionEndInTask(rig, session.sessionID(), owner);
    // A registered drain waiter proves that the end has got as far as waiting. Without this, a
    // call count of 0 could just mean that the task had not started yet.
    SessionEndTesting::waitUntil(
        [&] { return SessionEndTesting::drainWaiterCount(*rig.registry, session.sessionID()) == 1U; });
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 0U);
    // No new operation joins a session that is ending.
    expectGrantRegistryRefusal([&] { rig.registry->authorizeSession(session.sessionID(), owner); },
                               TovikBridgeErrorCode::invalidRequest, SessionEndContext::ended,
                               "Browser session is ending");
    // Returning the last lease wakes the drain waiter; only then is the provider called, and
    // ending.value() returns normally.
    rig.registry->completeSessionOperation(lease);
    ending.value();
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 1U);
    EXPECT_EQ(SessionEndTesting::endedSessions(*rig.registry).count(session.sessionID()), 1U);
}

// The deadline covers the drain as well as the provider call, so an operation that never finishes
// cannot block the end for good.
TEST(TovikBridgeBrowserSessionEnd, AnOperationOutlastingTheDeadlineKeepsTheProviderUncalled) {
    SessionEndRig rig;
    const auto owner = rig.caller(6600);
    const auto session = rig.addSession(owner);
    const auto lease = rig.registry->authorizeSession(session.sessionID(), owner);
    const auto ending = sessionEndInTask(rig, session.sessionID(), owner);
    // Both the sleep and the drain waiter must exist before the deadline is fired, so that it
    // strikes while the end is waiting for the lease.
    rig.sleeper->waitForSleeps(1);
    SessionEndTesting::waitUntil(
        [&] { return SessionEndTesting::drainWaiterCount(*rig.registry, session.sessionID()) == 1U; });
    rig.sleeper->fire(0);
    expectSessionEndNotConfirmed(ending);
    // The cancelled drain wait ends the operation without the provider and frees the slot.
    SessionEndTesting::waitUntil(
        [&] { return !SessionEndTesting::hasProviderCleanupCallEntry(*rig.registry, session.sessionID()); });
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 0U);
    EXPECT_TRUE(SessionEndTesting::grant(*rig.registry, session.grantID)
                    ->state.is<SessionEndState::CleanupPending>());
    // The lease can still be returned after the failed end. Afterwards the session has no token
    // entry at all, nullopt and not an empty set, so nothing is left behind for it.
    rig.registry->completeSessionOperation(lease);
    EXPECT_EQ(SessionEndTesting::activeOperationTokens(*rig.registry, session.sessionID()), std::nullopt);
}

// Cancelling the caller's task must not lose the provider's answer. The deadline is not fired
// here, so the state afterwards does not come from a time-out.
TEST(TovikBridgeBrowserSessionEnd, AnEndWhoseCallerWasCancelledStillAppliesTheOutcome) {
    SessionEndRig rig;
    rig.provider->cleanUp.script({SessionEndCleanup::Behaviour::stall()});
    const auto owner = rig.caller(6700);
    const auto session = rig.addSession(owner);
    const auto ending = sessionEndInTask(rig, session.sessionID(), owner);
    rig.provider->cleanUp.waitForCalls(1);
    // Cancelled after the provider has been called and before it answers, the window in which an
    // outcome could be dropped.
    ending.cancel();
    rig.provider->cleanUp.release(0, false);
    expectSessionEndNotConfirmed(ending);
    EXPECT_TRUE(SessionEndTesting::grant(*rig.registry, session.grantID)
                    ->state.is<SessionEndState::CleanupPending>());
}

// An owner's end that arrives while maintenance is already cleaning up the session shares that
// attempt instead of calling the provider a second time.
TEST(TovikBridgeBrowserSessionEnd, AnOwnersEndJoinsAMaintenanceAttemptAndMakesItLeaveTombstones) {
    SessionEndRig rig;
    rig.provider->cleanUp.script({SessionEndCleanup::Behaviour::stall()});
    const auto owner = rig.caller(6800);
    const auto session = rig.addSession(owner);
    // The changed probe result for 6800, the number this caller was made with, is what leads
    // maintenance to take up the session.
    rig.probes->set(6800, std::nullopt, false);
    const auto work = rig.registry->beginMaintenance(false);
    ASSERT_EQ(work.sessionCleanupAttempts.size(), 1U);
    // Maintenance acts without a request from the owner, so its attempt would remove the session
    // without tombstones unless an owner's end joins in.
    EXPECT_FALSE(SessionEndTesting::latestCleanupGeneration(*rig.registry, session.sessionID())
                     ->recordsEndedTombstone);

    const auto ending = sessionEndInTask(rig, session.sessionID(), owner);
    // The owner's end has to set the flag before the provider is released. If the yes came first,
    // the session could be removed with the flag still false and leave no tombstone.
    SessionEndTesting::waitUntil([&] {
        const auto generation =
            SessionEndTesting::latestCleanupGeneration(*rig.registry, session.sessionID());
        return generation && generation->recordsEndedTombstone;
    });
    rig.provider->cleanUp.waitForCalls(1);
    rig.provider->cleanUp.release(0, true);
    ending.value();
    // One call for two interested parties shows that the owner joined the running attempt.
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 1U);
    EXPECT_EQ(SessionEndTesting::endedSessions(*rig.registry).count(session.sessionID()), 1U);
    EXPECT_FALSE(SessionEndTesting::grant(*rig.registry, session.grantID));
}

// Checks the bound on both tombstone tables, first through real ends and then on entries planted
// directly.
TEST(TovikBridgeBrowserSessionEnd, TombstonesAreTrimmedToCapacityByEarliestExpiry) {
    SessionEndRig rig(SessionEndRig::Options{.capacity = 2});
    const auto owner = rig.caller(6900);
    std::vector<SessionEndRig::Session> sessions;
    for (int index = 0; index < 3; ++index) {
        sessions.push_back(rig.addSession(owner));
        rig.registry->endSession(sessions.back().sessionID(), owner);
        // Spaces the expiries 10 ms apart, so the first session expires earliest and is the one to
        // go when the third end exceeds the capacity of 2.
        rig.clock->advance(10);
    }
    const auto endedSessions = SessionEndTesting::endedSessions(*rig.registry);
    const auto endedClaims = SessionEndTesting::endedClaims(*rig.registry);
    EXPECT_EQ(endedSessions.size(), 2U);
    EXPECT_EQ(endedClaims.size(), 2U);
    EXPECT_FALSE(endedSessions.contains(sessions[0].sessionID()));
    EXPECT_FALSE(endedClaims.contains(sessions[0].claim.claimID));
    EXPECT_TRUE(endedSessions.contains(sessions[2].sessionID()));

    // Direct trimming: among several, the one expiring first goes, whatever its key.
    SessionEndRig table(SessionEndRig::Options{.capacity = 2});
    const platform::UUID low = *platform::UUID::make("00000000-0000-0000-0000-000000000001");
    const platform::UUID high = *platform::UUID::make("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF");
    const platform::UUID middle = *platform::UUID::make("80000000-0000-0000-0000-000000000000");
    // Key order and expiry order are set against each other: low expires at 300, high at 100,
    // middle at 200. Trimming to 2 must drop high, whereas removing the smallest key or the first
    // entry inserted would drop low.
    SessionEndTesting::putEndedSession(*table.registry, low, {owner, 300});
    SessionEndTesting::putEndedSession(*table.registry, high, {owner, 100});
    SessionEndTesting::putEndedSession(*table.registry, middle, {owner, 200});
    SessionEndTesting::trimEndedTombstones(*table.registry);
    const auto trimmed = SessionEndTesting::endedSessions(*table.registry);
    EXPECT_EQ(trimmed.size(), 2U);
    EXPECT_FALSE(trimmed.contains(high));
}

// Adding the largest lifetime to a positive clock value would overflow a signed 64-bit integer, so
// the expiry has to stop at the maximum. A wrapped sum would be negative and the tombstone would
// count as expired at once.
TEST(TovikBridgeBrowserSessionEnd, TombstonesOfAnEndlessLifetimeExpireAtTheLargestValue) {
    SessionEndRig rig(
        SessionEndRig::Options{.lifetimeMilliseconds = std::numeric_limits<std::int64_t>::max()});
    const auto owner = rig.caller(6950);
    const auto session = rig.addSession(owner);
    rig.registry->endSession(session.sessionID(), owner);
    EXPECT_EQ(
        SessionEndTesting::endedSessions(*rig.registry).at(session.sessionID()).expiresAtUnixMilliseconds,
        std::numeric_limits<std::int64_t>::max());
}

// Covers ids held in the pending-cleanup set: an attempt that times out leaves the id there, and a
// confirmed one removes it.
TEST(TovikBridgeBrowserSessionPendingCleanup, APendingSessionIsRetriedJoinedAndReleasedOnConfirmation) {
    SessionEndRig rig;
    rig.provider->cleanUp.script(
        {SessionEndCleanup::Behaviour::never(), SessionEndCleanup::Behaviour::stall()});
    const platform::UUID sessionID = platform::UUID::random();
    // An id that is not in the pending set starts no attempt, so the provider is not called for
    // it; the final count of 2 includes only the two later attempts.
    EXPECT_FALSE(SessionEndTesting::startPendingCleanup(*rig.registry, sessionID, rig.provider));

    SessionEndTesting::putPendingCleanupSessionID(*rig.registry, sessionID);
    // A time-out keeps the session pending.
    const auto first = platform::Task<void>::detached([&rig, sessionID] {
        SessionEndTesting::retryPendingCleanup(*rig.registry, sessionID, rig.provider);
    });
    rig.provider->cleanUp.waitForCalls(1);
    rig.sleeper->waitForSleeps(1);
    rig.sleeper->fire(0);
    first.value();
    EXPECT_EQ(SessionEndTesting::pendingCleanupSessionIDs(*rig.registry),
              std::set<platform::UUID>{sessionID});
    // The attempt is over even though its provider call is still unanswered. If it stayed
    // registered, the next start would join a finished attempt instead of making a new call.
    EXPECT_FALSE(SessionEndTesting::activePendingCleanupAttemptID(*rig.registry, sessionID));

    // A second attempt; a start while it runs joins it.
    const auto second = SessionEndTesting::startPendingCleanup(*rig.registry, sessionID, rig.provider);
    ASSERT_TRUE(second);
    const auto joined = SessionEndTesting::startPendingCleanup(*rig.registry, sessionID, rig.provider);
    ASSERT_TRUE(joined);
    // Equal attempt ids mean that the second start got the running attempt back, which also keeps
    // the provider's count at 2.
    EXPECT_EQ(joined->attemptID, second->attemptID);
    rig.provider->cleanUp.waitForCalls(2);
    // Index 1 is the second attempt's call; the call at index 0 is left unanswered, and its
    // silence does not stop the id from being released.
    rig.provider->cleanUp.release(1, true);
    EXPECT_TRUE(second->task.value().isConfirmed());
    // Polls for the removal instead of taking it as done once the attempt's task has its value.
    SessionEndTesting::waitUntil(
        [&] { return SessionEndTesting::pendingCleanupSessionIDs(*rig.registry).empty(); });
    EXPECT_FALSE(SessionEndTesting::activePendingCleanupAttemptID(*rig.registry, sessionID));
    EXPECT_FALSE(SessionEndTesting::latestCleanupGeneration(*rig.registry, sessionID));
    EXPECT_EQ(rig.provider->cleanUp.callCount(), 2U);
}

// The pending-set counterpart of a late yes for a granted session: the answer arrives after the
// attempt has reported a time-out and still takes effect.
TEST(TovikBridgeBrowserSessionPendingCleanup, ALateYesOfAPendingSessionReleasesIt) {
    SessionEndRig rig;
    rig.provider->cleanUp.script({SessionEndCleanup::Behaviour::never()});
    const platform::UUID sessionID = platform::UUID::random();
    SessionEndTesting::putPendingCleanupSessionID(*rig.registry, sessionID);
    const auto attempt = SessionEndTesting::startPendingCleanup(*rig.registry, sessionID, rig.provider);
    ASSERT_TRUE(attempt);
    rig.sleeper->waitForSleeps(1);
    rig.sleeper->fire(0);
    // The attempt's own result stays timedOut; the later yes changes the registry, not the value
    // already handed out.
    EXPECT_EQ(attempt->task.value(), SessionEndRegistry::CleanupAttemptOutcome::timedOut());
    // The deadline can fire before the provider has been reached, so the call must be seen before
    // index 0 is released.
    rig.provider->cleanUp.waitForCalls(1);
    rig.provider->cleanUp.release(0, true);
    SessionEndTesting::waitUntil(
        [&] { return SessionEndTesting::pendingCleanupSessionIDs(*rig.registry).empty(); });
    // With the latest attempt confirmed, neither the generation nor the call entry may outlive the
    // pending id.
    EXPECT_FALSE(SessionEndTesting::latestCleanupGeneration(*rig.registry, sessionID));
    EXPECT_FALSE(SessionEndTesting::hasProviderCleanupCallEntry(*rig.registry, sessionID));
}

} // namespace
} // namespace tovik::bridge
