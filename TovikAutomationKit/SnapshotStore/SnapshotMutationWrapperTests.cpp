/*
 * Runs scripted mutations through withSnapshotMutation, mostly on an in-memory store, and checks
 * both what the caller sees and what state the snapshot is left in. The fixture's mutate plays the
 * operation and counts its runs; nextRefusal then tries one more mutation on the current id to
 * learn whether the snapshot still accepts any. That probe is a real mutation and raises runs when
 * it is accepted, so the tests compare the count before probing or after a refusal. The tests
 * replace id whenever a case needs an unused snapshot.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationWrapper.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;
using Route = DesktopActionOutcome::Route;

// What one mutation reports: its outcome (if any) and what the fallback answers.
struct MutationReport {
    std::optional<Outcome> outcome;
    // Read only when outcome is empty, since a reported outcome answers the question itself.
    bool fallbackRequiresFreshObservation = false;
};

// Asks for no fresh observation, so a mutation that reports it releases the lease. nextRefusal
// uses it for that reason: an accepted probe leaves the snapshot usable.
Outcome confirmed() {
    return Outcome::confirmedChange(Route::bridge, Outcome::Delivery{}, Outcome::DispatchUnitCount::make(3));
}

// Asks for a fresh observation, so reporting it uses the snapshot up. The bridge route and the
// count of 4 differ from the local, countless default, which lets the failed settlement test see
// which of the two was taken.
Outcome mayHaveDispatched() {
    return Outcome::indeterminate(Route::bridge, Outcome::Delivery{},
                                  Outcome::IndeterminateEvidence::responseLost,
                                  Outcome::DispatchUnitCount::make(4));
}

// The expected receipts below repeat these two numbers, so they have to change together.
const DesktopTargetIdentity kTarget(ApplicationProcessIdentity{4242, 99});

class SnapshotMutationWrapperTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    // Members are initialized in declaration order: the store needs the path of temp, and id below
    // needs the store. Reordering them would use an object before it is built.
    InMemorySnapshotManager store{InMemorySnapshotManager::Options{600, 25, false, false}, nullptr,
                                  &SnapshotReference::generate, platform::WallClock::system(), temp.path()};
    std::string id = store.createSnapshot();
    // Counts each start of the operation, including starts that end in an exception.
    int runs = 0;

    // Runs a mutation that reports `report`, or throws `failure` when one is given.
    MutationReport mutate(SnapshotManagerProtocol& on, const std::optional<std::string>& snapshotId,
                          MutationReport report, std::exception_ptr failure = nullptr,
                          std::function<void()> during = {}) {
        return withSnapshotMutation<MutationReport>(
            on, snapshotId, kTarget,
            [&]() -> MutationReport {
                ++runs;
                // By now the lease, if one was taken, is begun but not settled, so this hook can
                // disturb the store in the middle of a mutation.
                if (during)
                    during();
                // A null pointer stands for success and must not reach std::rethrow_exception.
                if (failure)
                    std::rethrow_exception(failure);
                return report;
            },
            [](const MutationReport& r) { return r.outcome; },
            [](const MutationReport& r) { return r.fallbackRequiresFreshObservation; });
    }

    // The failure a later mutation of the same snapshot meets, if any.
    std::optional<DesktopActionFailure> nextRefusal() {
        // Only a DesktopActionFailure counts as a refusal; any other exception leaves this
        // function and fails the test.
        try {
            mutate(store, id, {confirmed()});
            return std::nullopt;
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
    }
};

TEST_F(SnapshotMutationWrapperTest, SettlesTheLeaseByWhatTheMutationReports) {
    struct Row {
        std::string name;
        MutationReport report;
        // True when the next mutation of the same snapshot has to be refused.
        bool consumed;
    };
    // The first two rows set the fallback to the opposite of what the outcome implies, which shows
    // that the fallback is ignored once an outcome is reported.
    const Row rows[] = {
        {"confirmed outcome releases", {confirmed(), true}, false},
        {"dispatch to observe before retry consumes", {mayHaveDispatched(), false}, true},
        {"no outcome, fallback false releases", {std::nullopt, false}, false},
        {"no outcome, fallback true consumes", {std::nullopt, true}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own snapshot, because one used up by an earlier row would refuse this
        // mutation.
        id = store.createSnapshot();
        runs = 0;
        // The mutation gets a padded identifier while the probe uses the bare one, so a consumed
        // row also shows that both reach the same snapshot.
        const auto result = mutate(store, "  \n" + id + "\t", row.report);
        EXPECT_EQ(result.outcome, row.report.outcome);
        EXPECT_EQ(runs, 1);
        const auto refusal = nextRefusal();
        ASSERT_EQ(refusal.has_value(), row.consumed);
        if (!refusal)
            continue;
        EXPECT_EQ(runs, 1) << "a refused mutation does not run";
        EXPECT_EQ(refusal->message(),
                  "Snapshot is stale: Snapshot '" + id +
                      "' already drove a mutation whose result requires a fresh observation. "
                      "Inspect the window again with desktop_inspect for a fresh snapshot.");
        EXPECT_EQ(refusal->hint(), "Inspect the window again with desktop_inspect and retry with its new "
                                   "snapshot ID.");
        // The stale error's text is already the message, so beginLease passes no separate cause.
        EXPECT_EQ(refusal->causeDescription(), std::nullopt);
        EXPECT_EQ(refusal->standardErrorCode(), StandardErrorCode::snapshotStale);
        EXPECT_EQ(refusal->outcome(),
                  Outcome::refused(Route::local, Outcome::RefusalReason::targetUnavailable));
        // The process numbers come from kTarget, which beginLease attaches to the refusal.
        EXPECT_EQ(refusal->targetReceipt(), (DesktopActionTargetReceipt{4242, 99, std::nullopt}));
    }
}

TEST_F(SnapshotMutationWrapperTest, BlankOrAbsentIdentifiersRunWithoutALease) {
    // Under a lease this report would use the snapshot up, which is what gives the final probe its
    // meaning.
    MutationReport report{mayHaveDispatched(), true};
    for (const std::optional<std::string>& blank :
         {std::optional<std::string>(), std::optional<std::string>(" \n\t")}) {
        EXPECT_EQ(mutate(store, blank, report).outcome, report.outcome);
    }
    // With no lease there is nothing to settle, so the operation's error reaches the caller with
    // its own type.
    EXPECT_THROW(mutate(store, " ", {}, std::make_exception_ptr(std::runtime_error("boom"))),
                 std::runtime_error);
    // Two mutations that returned plus the one that threw.
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(nextRefusal(), std::nullopt) << "no lease was taken on the snapshot";
}

TEST_F(SnapshotMutationWrapperTest, BeginErrorsOtherThanStalePassUnchangedBeforeTheMutation) {
    // This store throws when asked for a lease, and the error has to arrive as a SnapshotError,
    // not as a DesktopActionFailure.
    testing::MinimalSnapshotStore leaseless(id);
    try {
        mutate(leaseless, id, {confirmed()});
        ADD_FAILURE() << "no error";
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  "Storage error: This snapshot manager does not support fail-closed mutation leases");
    }
    EXPECT_THROW(mutate(store, "ps1_NOT_A_REFERENCE", {confirmed()}), SnapshotError);
    // Both errors came from taking the lease, so the operation never started.
    EXPECT_EQ(runs, 0);
}

TEST_F(SnapshotMutationWrapperTest, FailedMutationsSettleByWhatTheyProve) {
    // Nothing dispatched: released, the same failure reaches the caller.
    const auto refused =
        DesktopActionFailure::preDispatchRefusal(Route::bridge, Outcome::RefusalReason::permissionDenied,
                                                 "denied", std::nullopt, std::nullopt, std::nullopt);
    try {
        mutate(store, id, {}, std::make_exception_ptr(refused));
        ADD_FAILURE() << "no error";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure, refused);
    }
    // The release is checked on the same id that the refused mutation used.
    EXPECT_EQ(nextRefusal(), std::nullopt);

    // An unusable receipt: released, refused before dispatch, not attributed.
    id = store.createSnapshot();
    const SnapshotTargetReceiptPreDispatchError receipt(
        DesktopTargetIdentityError::invalidatedSnapshotReceipt());
    try {
        mutate(store, id, {}, std::make_exception_ptr(receipt));
        ADD_FAILURE() << "no error";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), receipt.localizedDescription());
        EXPECT_EQ(failure.hint(),
                  "Inspect the window again with desktop_inspect and retry with its new snapshot ID.");
        // The outer error supplies the message and the receipt error nested in it supplies the
        // cause.
        EXPECT_EQ(failure.causeDescription(), receipt.receiptError().localizedDescription());
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale);
        EXPECT_EQ(failure.outcome(),
                  Outcome::refused(Route::local, Outcome::RefusalReason::targetUnavailable));
        // settleAfterFailure is given no identity, so the receipt stays empty even though mutate
        // passes kTarget.
        EXPECT_EQ(failure.targetReceipt(), std::nullopt);
    }
    EXPECT_EQ(nextRefusal(), std::nullopt);

    // A failure that may have dispatched: consumed.
    id = store.createSnapshot();
    // A lost response leaves open whether the action arrived, so the snapshot must not drive
    // another one.
    const auto lost = DesktopActionFailure::indeterminate(Route::local, std::nullopt,
                                                          Outcome::IndeterminateEvidence::responseLost,
                                                          std::nullopt, "lost", std::nullopt, std::nullopt);
    EXPECT_THROW(mutate(store, id, {}, std::make_exception_ptr(lost)), DesktopActionFailure);
    EXPECT_TRUE(nextRefusal());

    // A plain error: the lease stays begun and the snapshot refuses every later mutation.
    id = store.createSnapshot();
    // TovikError matches neither handler in settleAfterFailure, so it passes through unchanged and
    // finishSnapshotMutation is not called.
    EXPECT_THROW(mutate(store, id, {}, std::make_exception_ptr(TovikError::invalidInput("x"))), TovikError);
    EXPECT_TRUE(nextRefusal());
}

TEST_F(SnapshotMutationWrapperTest, AFailedSettlementAfterSuccessIsAnAttributedIndeterminateFailure) {
    struct Row {
        std::string name;
        MutationReport report;
        Outcome expected;
    };
    // The first row keeps the reported route, delivery and 4 units, but its evidence changes from
    // responseLost to completionUnknown. The second has nothing to carry over.
    const Row rows[] = {
        {"with an outcome",
         {mayHaveDispatched(), false},
         Outcome::indeterminate(Route::bridge, Outcome::Delivery{},
                                Outcome::IndeterminateEvidence::completionUnknown,
                                Outcome::DispatchUnitCount::make(4))},
        {"without an outcome",
         {std::nullopt, true},
         Outcome::indeterminate(Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
                                std::nullopt)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        id = store.createSnapshot();
        const auto cleaned = id;
        try {
            // Cleaning the snapshot meanwhile drops its lease, so the settlement fails.
            mutate(store, id, row.report, nullptr, [&] { store.cleanSnapshot(cleaned); });
            ADD_FAILURE() << "the result reached the caller";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome(), row.expected);
            EXPECT_EQ(failure.message(),
                      "Action completed, but Tovik could not finalize its snapshot mutation lease.");
            EXPECT_EQ(failure.hint(), "Observe the target before any retry and do not reuse this snapshot.");
            // The store's own error text survives as the cause, while the message stays the
            // general one.
            EXPECT_EQ(failure.causeDescription(), "Storage error: Mutation lease for snapshot '" + cleaned +
                                                      "' changed before completion");
            // In contrast to a failed mutation, a failed settlement after success does name the
            // target.
            EXPECT_EQ(failure.targetReceipt(), (DesktopActionTargetReceipt{4242, 99, std::nullopt}));
        }
    }
}

} // namespace
} // namespace tovik::automation
