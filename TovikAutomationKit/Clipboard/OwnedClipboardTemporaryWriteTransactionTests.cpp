/*
 * Tests the temporary write transaction against an in-memory store whose change count rises with
 * each write. The store's hooks let another writer step in at chosen moments, and the tests then
 * check the error, the cleanup status, the number of restore calls and the text left behind. In an
 * undisturbed run the count goes from 5 at the snapshot to 6 after the write and 7 after the
 * restore. Further tests cover writes that fail halfway, failed restores, an empty prior clipboard
 * and the general-pasteboard claim.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Platform/Core/Bytes.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporarySnapshotTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteError.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteTesting.hpp"

namespace {

using tovik::automation::ClaimedClipboardWrite;
using tovik::automation::ClipboardReadResult;
using tovik::automation::ClipboardRepresentation;
using tovik::automation::ClipboardTemporaryCleanupResult;
using tovik::automation::ClipboardTemporaryCleanupStatus;
using tovik::automation::ClipboardTemporaryWriteClaimProviding;
using tovik::automation::ClipboardTemporaryWriteError;
using tovik::automation::ClipboardTemporaryWriteTesting;
using tovik::automation::ClipboardTemporaryWriteTransaction;
using tovik::automation::ClipboardWriteRequest;
using tovik::automation::GeneralPasteboardWriteClaim;
using tovik::automation::testing::clipboardErrorOf;

// A store of one text value with a change count, keeping the access contract, and hooks for
// another writer arriving at chosen moments.
struct TemporaryWriteStore {
    std::int64_t count = 5;
    std::string contents = "prior";
    int restoreCalls = 0;
    bool claims = true;                        // the write reports its change
    bool failAfterClaim = false;               // the write fails halfway
    std::function<void()> duringWrite;         // another writer while the payload goes in
    std::function<void()> afterWrite;          // another writer once the write returned
    std::function<void()> beforeRestoreWrites; // another writer between cleanup's check and the restore

    // Raising the count is what the transaction notices; the text only lets a test see whose
    // contents survived.
    void externalWrite() {
        ++count;
        contents = "theirs";
    }

    // Takes the snapshot at the moment of the call: `prior` and the count are copied, so contents
    // set earlier become the prior clipboard and later changes look like another writer. The
    // functions hold a pointer to this store, which therefore has to outlive the transaction's
    // use.
    std::shared_ptr<ClipboardTemporaryWriteTransaction> transaction(bool isGeneral = true) {
        const std::string prior = contents;
        return ClipboardTemporaryWriteTesting::transaction(
            !prior.empty(), count, isGeneral, [this] { return count; },
            [this](const ClipboardWriteRequest& request, std::int64_t expected,
                   const std::function<void(std::int64_t)>& claim) {
                if (count != expected)
                    throw ClipboardTemporaryWriteError::ownershipChanged();
                // Keeps the count of this write apart from the live one, so that a later
                // difference reveals another writer.
                const std::int64_t own = ++count;
                contents.clear();
                // The claim is reported once the old contents are gone and before the payload goes
                // in, so a failure after this point can still be cleaned up.
                if (claims)
                    claim(own);
                if (duringWrite)
                    duringWrite();
                if (failAfterClaim)
                    throw platform::ForeignError("halfway");
                // If `duringWrite` raised the count from 6 to 7, the payload is not stored and the
                // other writer's text stays.
                if (count != own)
                    throw ClipboardTemporaryWriteError::ownershipChanged();
                contents = platform::stringOf(request.representations.front().data);
                // Runs before the function returns, so the transaction's own comparison after the
                // write is the one that finds this change.
                if (afterWrite)
                    afterWrite();
                return ClipboardReadResult{request.representations.front().utiIdentifier,
                                           request.representations.front().data, std::nullopt};
            },
            [this, prior](std::int64_t expected) -> std::optional<ClipboardReadResult> {
                // Counted before the ownership check, so a restore that is refused counts as well.
                ++restoreCalls;
                if (beforeRestoreWrites)
                    beforeRestoreWrites();
                if (count != expected)
                    throw ClipboardTemporaryWriteError::ownershipChanged();
                ++count;
                contents = prior;
                // An empty prior clipboard has been restored by emptying the store, and there is
                // no reading to return for it.
                if (prior.empty())
                    return std::nullopt;
                return ClipboardReadResult{"public.utf8-plain-text", platform::bytesOf(prior), prior};
            });
    }
};

// Builds a request with a single representation, which is enough because the store reads only the
// first one.
ClipboardWriteRequest temporaryWriteText(std::string_view text) {
    return ClipboardWriteRequest{
        {ClipboardRepresentation{"public.utf8-plain-text", platform::bytesOf(text)}}, std::nullopt, false};
}

TEST(OwnedClipboardTemporaryWriteTransaction, WritesOnceThenRestoresThePriorClipboard) {
    TemporaryWriteStore store;
    const auto transaction = store.transaction();
    EXPECT_TRUE(transaction->priorClipboardPresent());
    EXPECT_FALSE(transaction->didMutate());

    const ClipboardReadResult written = transaction->write(temporaryWriteText("paste me"));
    EXPECT_EQ(written.utiIdentifier, "public.utf8-plain-text");
    EXPECT_EQ(store.contents, "paste me");
    EXPECT_TRUE(transaction->didMutate());
    // The second write is refused before it reaches the store, so "paste me" is still there for
    // cleanup to replace.
    EXPECT_EQ(clipboardErrorOf<ClipboardTemporaryWriteError>(
                  [&] { transaction->write(temporaryWriteText("again")); }),
              ClipboardTemporaryWriteError::transactionAlreadyUsed());

    const auto cleaned = transaction->cleanup();
    ASSERT_TRUE(cleaned.is<ClipboardTemporaryCleanupResult::Restored>());
    EXPECT_EQ(cleaned.status(), ClipboardTemporaryCleanupStatus::restored);
    EXPECT_EQ(cleaned.as<ClipboardTemporaryCleanupResult::Restored>()->result->textPreview, "prior");
    EXPECT_EQ(store.contents, "prior");
    // A second cleanup repeats the first without touching the store.
    EXPECT_EQ(transaction->cleanup(), cleaned);
    // Had the second cleanup run the restore again, this would be 2; it returned the stored
    // result.
    EXPECT_EQ(store.restoreCalls, 1);
    EXPECT_EQ(clipboardErrorOf<ClipboardTemporaryWriteError>(
                  [&] { transaction->write(temporaryWriteText("late")); }),
              ClipboardTemporaryWriteError::transactionAlreadyUsed());
}

// Places another writer at each step in turn and checks both halves of the outcome: what the write
// throws and what cleanup then does.
TEST(OwnedClipboardTemporaryWriteTransaction, TheWriteAndCleanupTableWithAnotherWriter) {
    struct Case {
        const char* name;
        std::function<void(TemporaryWriteStore&)> arrange;
        // Empty when the write is expected to succeed.
        std::optional<ClipboardTemporaryWriteError> writeError;
        bool didMutate;
        ClipboardTemporaryCleanupStatus cleanup;
        // Tells apart the two ways of keeping newer contents: 0 when cleanup's own check stops it,
        // 1 when the restore function refuses.
        int restoreCalls;
        std::string finalContents;
    };
    const auto snapshotChanged = ClipboardTemporaryWriteError::snapshotChanged();
    const auto ownershipChanged = ClipboardTemporaryWriteError::ownershipChanged();
    // In the row where the payload is going in, the write claims 6 and the other writer makes it
    // 7. The write throws, and cleanup finds 7 against 6 and keeps "theirs" without calling
    // restore. In the row before the write, the live count is 6 against a snapshot of 5, so
    // nothing is claimed and no cleanup is needed.
    const Case cases[] = {
        {"nobody else", [](TemporaryWriteStore&) {}, std::nullopt, true,
         ClipboardTemporaryCleanupStatus::restored, 1, "prior"},
        {"between preparation and the write", [](TemporaryWriteStore& s) { s.externalWrite(); },
         snapshotChanged, false, ClipboardTemporaryCleanupStatus::notNeeded, 0, "theirs"},
        {"while the payload goes in",
         [](TemporaryWriteStore& s) { s.duringWrite = [&s] { s.externalWrite(); }; }, ownershipChanged, true,
         ClipboardTemporaryCleanupStatus::preservedNewerContents, 0, "theirs"},
        {"right after the write returned",
         [](TemporaryWriteStore& s) { s.afterWrite = [&s] { s.externalWrite(); }; }, ownershipChanged, true,
         ClipboardTemporaryCleanupStatus::preservedNewerContents, 0, "theirs"},
        {"between the cleanup check and the restore",
         [](TemporaryWriteStore& s) { s.beforeRestoreWrites = [&s] { s.externalWrite(); }; }, std::nullopt,
         true, ClipboardTemporaryCleanupStatus::preservedNewerContents, 1, "theirs"},
        {"a write that never reports its change", [](TemporaryWriteStore& s) { s.claims = false; },
         ClipboardTemporaryWriteError::mutationUnproven(), false, ClipboardTemporaryCleanupStatus::notNeeded,
         0, "paste me"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWriteStore store;
        const auto transaction = store.transaction();
        // Has to follow `transaction()`: an external write made earlier would become part of the
        // snapshot instead of a change after it.
        c.arrange(store);
        EXPECT_EQ(clipboardErrorOf<ClipboardTemporaryWriteError>(
                      [&] { transaction->write(temporaryWriteText("paste me")); }),
                  c.writeError);
        EXPECT_EQ(transaction->didMutate(), c.didMutate);
        EXPECT_EQ(transaction->cleanup().status(), c.cleanup);
        EXPECT_EQ(store.restoreCalls, c.restoreCalls);
        EXPECT_EQ(store.contents, c.finalContents);
        // Whatever happened, the transaction is used up.
        EXPECT_EQ(clipboardErrorOf<ClipboardTemporaryWriteError>(
                      [&] { transaction->write(temporaryWriteText("again")); }),
                  ClipboardTemporaryWriteError::transactionAlreadyUsed());
    }
}

// The claim of 6 is recorded before the error and the live count is still 6, so cleanup restores
// over the emptied store. The foreign error reaches the caller unchanged.
TEST(OwnedClipboardTemporaryWriteTransaction, AWriteFailingHalfwayStillCountsAndIsRestored) {
    TemporaryWriteStore store;
    store.failAfterClaim = true;
    const auto transaction = store.transaction();
    EXPECT_THROW(transaction->write(temporaryWriteText("paste me")), platform::ForeignError);
    EXPECT_TRUE(transaction->didMutate());
    EXPECT_EQ(transaction->cleanup().status(), ClipboardTemporaryCleanupStatus::restored);
    EXPECT_EQ(store.contents, "prior");
}

// Here it is the stored cleanup result, not an attempted write, that makes the later write fail.
TEST(OwnedClipboardTemporaryWriteTransaction, CleanupBeforeAnyWriteIsNotNeededAndUsesTheTransactionUp) {
    TemporaryWriteStore store;
    const auto transaction = store.transaction();
    EXPECT_EQ(transaction->cleanup().status(), ClipboardTemporaryCleanupStatus::notNeeded);
    EXPECT_EQ(store.restoreCalls, 0);
    EXPECT_EQ(clipboardErrorOf<ClipboardTemporaryWriteError>(
                  [&] { transaction->write(temporaryWriteText("late")); }),
              ClipboardTemporaryWriteError::transactionAlreadyUsed());
    EXPECT_EQ(store.contents, "prior");
}

// Uses its own functions because the restore has to throw an error of a foreign type, which
// cleanup stores instead of turning it into a status.
TEST(OwnedClipboardTemporaryWriteTransaction, AFailedRestoreIsKeptAndRethrownWithoutRestoringAgain) {
    TemporaryWriteStore store;
    // The literal 5 has to match the store's starting count, or the write would stop with
    // `snapshotChanged`.
    const auto transaction = ClipboardTemporaryWriteTesting::transaction(
        true, 5, true, [&store] { return store.count; },
        [&store](const ClipboardWriteRequest& request, std::int64_t,
                 const std::function<void(std::int64_t)>& claim) {
            // Reports 6, the same value the count function returns afterwards, so both the write's
            // check and cleanup's check pass and the restore is reached.
            claim(++store.count);
            return ClipboardReadResult{request.representations.front().utiIdentifier,
                                       request.representations.front().data, std::nullopt};
        },
        [&store](std::int64_t) -> std::optional<ClipboardReadResult> {
            ++store.restoreCalls;
            throw platform::ForeignError("restore refused");
        });
    transaction->write(temporaryWriteText("x"));
    // The first round runs the restore and keeps its error; the second rethrows the kept error,
    // which is why the restore count below stays at 1.
    for (int call = 0; call < 2; ++call) {
        try {
            transaction->cleanup();
            ADD_FAILURE() << "the restore failure is the cleanup's outcome";
        } catch (const platform::ForeignError& error) {
            EXPECT_EQ(error.localizedDescription(), "restore refused");
        }
    }
    EXPECT_EQ(store.restoreCalls, 1);
}

TEST(OwnedClipboardTemporaryWriteTransaction, AnEmptyPriorClipboardIsRestoredByEmptyingItAgain) {
    TemporaryWriteStore store;
    // Cleared before the transaction is made, so the snapshot itself is empty.
    store.contents.clear();
    const auto transaction = store.transaction();
    EXPECT_FALSE(transaction->priorClipboardPresent());
    transaction->write(temporaryWriteText("paste me"));
    const auto cleaned = transaction->cleanup();
    ASSERT_TRUE(cleaned.is<ClipboardTemporaryCleanupResult::Restored>());
    // The status is still a restore, since the store was emptied again; only the reading inside it
    // is absent.
    EXPECT_EQ(cleaned.as<ClipboardTemporaryCleanupResult::Restored>()->result, std::nullopt);
    EXPECT_EQ(store.contents, "");
}

TEST(OwnedClipboardTemporaryWriteTransaction, TheClaimComesOnlyFromTheGeneralPasteboard) {
    {
        TemporaryWriteStore store;
        // The cast succeeds even for a transaction that is not on the general pasteboard, because
        // the capability belongs to the type; the refusal comes from the call.
        const auto claiming =
            std::dynamic_pointer_cast<ClipboardTemporaryWriteClaimProviding>(store.transaction(false));
        ASSERT_TRUE(claiming);
        EXPECT_EQ(clipboardErrorOf<ClipboardTemporaryWriteError>(
                      [&] { claiming->writeWithClaim(temporaryWriteText("x")); }),
                  ClipboardTemporaryWriteError::generalPasteboardClaimUnavailable());
        // The refusal left the transaction fresh: a plain write still goes in.
        EXPECT_FALSE(claiming->didMutate());
        // Still the starting count, so the refusal came before the store was changed.
        EXPECT_EQ(store.count, 5);
        claiming->write(temporaryWriteText("plain"));
        EXPECT_EQ(store.contents, "plain");
    }
    {
        TemporaryWriteStore store;
        const auto claiming =
            std::dynamic_pointer_cast<ClipboardTemporaryWriteClaimProviding>(store.transaction(true));
        ASSERT_TRUE(claiming);
        const ClaimedClipboardWrite claimed = claiming->writeWithClaim(temporaryWriteText("claimed"));
        // The store starts at 5 and its write raises the count to 6, which is the number the claim
        // has to carry.
        EXPECT_EQ(claimed.claim, GeneralPasteboardWriteClaim::make(6));
        EXPECT_EQ(claimed.result.data, platform::bytesOf("claimed"));
    }
}

} // namespace
