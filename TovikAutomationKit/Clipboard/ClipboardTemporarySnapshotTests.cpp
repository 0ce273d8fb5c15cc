/*
 * Drives temporary writes through their whole course on a simulated pasteboard: prepare a
 * snapshot, write a payload over the clipboard, then clean up by putting the snapshot back. The
 * tables set faults between these steps, so that a refusal or another program's write falls at a
 * chosen moment. Preparation has to come first, since it records the items and the change count on
 * which the later steps rely. The checks cover both the reported outcome and what the pasteboard
 * holds at the end, because a cleanup may report a failure and still have put most of the contents
 * back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Platform/Testing/CombiningMarksTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporarySnapshotTesting.hpp"
#include "TovikAutomationKit/Clipboard/OwnedClipboardTemporaryWriteTransaction.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace {

using platform::Bytes;
using platform::bytesOf;
using platform::pasteboard::PasteboardItem;
using platform::pasteboard::stringType;
using platform::sim::SimPasteboard;
using tovik::automation::ClipboardServiceError;
using tovik::automation::ClipboardTemporaryCleanupResult;
using tovik::automation::ClipboardTemporaryCleanupStatus;
using tovik::automation::ClipboardTemporaryWriteClaimProviding;
using tovik::automation::ClipboardTemporaryWriteError;
using tovik::automation::ClipboardWriteRequest;
using tovik::automation::GeneralPasteboardWriteClaim;
using tovik::automation::testing::clipboardErrorOf;
using tovik::automation::testing::ClipboardSessionFixture;
using Operation = SimPasteboard::Operation;
using Answer = SimPasteboard::ListAnswer;

// The payload for the writes below. It may carry more than one text type, so a pasteboard that
// refuses just one of them can fail the whole write.
ClipboardWriteRequest snapshotTestText(std::string_view text) {
    return ClipboardWriteRequest{ClipboardWriteRequest::textRepresentations(bytesOf(text)), std::nullopt,
                                 false};
}

// Two items, the first with two types, so that a put-back which merged items or lost a type would
// not compare equal. The plain text stands first because a restore reports the first item, and its
// preview is checked against that text.
std::vector<PasteboardItem> snapshotTestPrior() {
    return {PasteboardItem(
                {{std::string(stringType), bytesOf("prior text")}, {"public.rtf", bytesOf("{\\rtf1}")}}),
            PasteboardItem({{"public.file-url", bytesOf("file:///Users/demo/Todo.txt")}})};
}

TEST(ClipboardTemporarySnapshot, AClaimedWriteIsPutBackItemByItem) {
    ClipboardSessionFixture session;
    const auto board = session.general();
    ClipboardSessionFixture::fill(*board, snapshotTestPrior());
    // `prepareTemporaryWrite` returns the base transaction type; `writeWithClaim` is reached
    // through this cast.
    const auto transaction = std::dynamic_pointer_cast<ClipboardTemporaryWriteClaimProviding>(
        session.service()->prepareTemporaryWrite());
    ASSERT_TRUE(transaction);
    EXPECT_TRUE(transaction->priorClipboardPresent());

    const auto claimed = transaction->writeWithClaim(snapshotTestText("paste me"));
    // The claim holds the change count as it stands after the write, which is what ties the
    // payload to this transaction.
    EXPECT_EQ(claimed.claim, GeneralPasteboardWriteClaim::make(board->changeCount()));
    EXPECT_EQ(board->string(stringType), "paste me");

    const auto cleaned = transaction->cleanup();
    ASSERT_TRUE(cleaned.is<ClipboardTemporaryCleanupResult::Restored>());
    const auto& first = cleaned.as<ClipboardTemporaryCleanupResult::Restored>()->result;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->utiIdentifier, stringType);
    EXPECT_EQ(first->textPreview, "prior text");
    // Unlike a slot, which flattens its contents into one item, a temporary write gives back both
    // items with their types in order.
    EXPECT_EQ(board->items(), snapshotTestPrior());
}

// An empty clipboard is a valid snapshot, and the cleanup has to clear the payload to return to
// it. The outcome is still "restored", with no read result because there is no first item to
// describe; it differs from "not needed", where nothing had been changed.
TEST(ClipboardTemporarySnapshot, AnEmptyClipboardIsPutBackEmpty) {
    ClipboardSessionFixture session;
    session.general()->clearContents();
    const auto transaction = session.service()->prepareTemporaryWrite();
    EXPECT_FALSE(transaction->priorClipboardPresent());
    transaction->write(snapshotTestText("x"));
    const auto cleaned = transaction->cleanup();
    EXPECT_EQ(cleaned, ClipboardTemporaryCleanupResult::restored(std::nullopt));
    EXPECT_EQ(session.general()->items(), std::vector<PasteboardItem>{});
    EXPECT_EQ(session.general()->types(), std::vector<std::string>{});
}

// A snapshot is all or nothing: one item, type or byte that cannot be kept refuses the
// preparation, since a partial copy could not give the user's clipboard back.
TEST(ClipboardTemporarySnapshot, OnlyACompleteClipboardWithinTheLimitsIsSnapshot) {
    struct Case {
        const char* name;
        std::vector<PasteboardItem> items;
        SimPasteboard::Faults faults;
        // Passed to `prepareTemporaryWrite` in this same order; the three limits share a type, so
        // swapping two would compile.
        std::int64_t bytes, itemCount, representations;
        bool prepared;
    };
    const auto two = snapshotTestPrior(); // 10 + 7 + 27 bytes, 2 items, 3 representations
    // Type names up to the searched length are searched for a promise; a longer one is never
    // searched (a reversed run of combining marks would hold the main domain for seconds) and
    // cannot be put back.
    const std::string searched(tovik::automation::ClipboardService::maximumSearchedTypeNameBytes, 'a');
    // Drops 7 characters and adds the 7 of "Promise", so the name stays exactly at the searched
    // length with the word at its very end.
    const std::string promisedAtTheEnd = searched.substr(7) + "Promise";
    const auto typed = [](const std::string& type) {
        return std::vector<PasteboardItem>{PasteboardItem({{type, bytesOf("x")}})};
    };
    // The limits are inclusive. With 43 bytes allowed, the first two representations use 17 and
    // leave 26, so the last one of 27 is refused. With 2 representations allowed, the first item
    // fits and the second brings the count to 3. An empty item list is accepted when the type list
    // is present and empty too; a missing list, or types without items, leaves it unknown whether
    // the clipboard is empty.
    const Case cases[] = {
        {"at every limit", two, {}, 44, 2, 3, true},
        {"one byte too many", two, {}, 43, 2, 3, false},
        {"one item too many", two, {}, 44, 1, 3, false},
        {"one representation too many", two, {}, 44, 2, 2, false},
        {"no item list", two, {.items = Answer::absent}, 100, 10, 10, false},
        {"no items but advertised types", two, {.items = Answer::empty}, 100, 10, 10, false},
        {"no items and no type list", {}, {.types = Answer::absent}, 100, 10, 10, false},
        {"no items and no types", {}, {}, 100, 10, 10, true},
        {"an item without types", {PasteboardItem()}, {}, 100, 10, 10, false},
        {"a type without data", {PasteboardItem({{"public.png", std::nullopt}})}, {}, 100, 10, 10, false},
        {"a promise",
         {PasteboardItem({{"com.apple.pasteboard.PROMISED-file-url", bytesOf("x")}})},
         {},
         100,
         10,
         10,
         false},
        {"a type name of the searched length", typed(searched), {}, 100, 10, 10, true},
        {"a promise at the end of the searched length", typed(promisedAtTheEnd), {}, 100, 10, 10, false},
        {"a type name one byte past the searched length", typed(searched + "a"), {}, 100, 10, 10, false},
        {"a type name of reversed combining marks",
         typed(platform::testing::combiningMarksInReverseOrder(100'000)),
         {},
         100,
         10,
         10,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardSessionFixture session;
        const auto board = session.general();
        ClipboardSessionFixture::fill(*board, c.items);
        board->setFaults(c.faults);
        const std::int64_t before = board->changeCount();
        const auto error = clipboardErrorOf<ClipboardTemporaryWriteError>(
            [&] { session.service()->prepareTemporaryWrite(c.bytes, c.itemCount, c.representations); });
        EXPECT_EQ(error, c.prepared ? std::nullopt
                                    : std::optional(ClipboardTemporaryWriteError::snapshotUnavailable()));
        // Preparing reads and writes nothing, whether it succeeds or is refused, so the change
        // count must stay where it was.
        EXPECT_EQ(board->changeCount(), before);
    }
}

// The gate is checked before the first read. The change count is then read on both sides of the
// snapshot, and a difference rejects it even if the items were read without trouble.
TEST(ClipboardTemporarySnapshot, PreparationIsGatedAndNoticesAChangeDuringTheSnapshot) {
    ClipboardSessionFixture session;
    const auto board = session.general();
    ClipboardSessionFixture::fill(*board, snapshotTestPrior());
    *session.readsAdmitted = false;
    EXPECT_THROW(session.service()->prepareTemporaryWrite(), tovik::DesktopActionFailure);
    *session.readsAdmitted = true;

    // The other program writes at the first reading of the items, which falls between the two
    // readings of the change count.
    board->setFaults({.externalWriter = SimPasteboard::ExternalWriter{Operation::items, 1, "theirs"}});
    EXPECT_EQ(
        clipboardErrorOf<ClipboardTemporaryWriteError>([&] { session.service()->prepareTemporaryWrite(); }),
        ClipboardTemporaryWriteError::snapshotChanged());
    EXPECT_EQ(board->string(stringType), "theirs");
}

// Follows the change of ownership from start to end. Before the payload's clear, the write fails
// with nothing changed and no cleanup is needed. After it, the transaction has changed the
// clipboard, so the cleanup runs but must leave the newer contents alone.
TEST(ClipboardTemporarySnapshot, TheWriteAndCleanupTableWithAnExternalWriter) {
    // Each row lets another program take the clipboard at one moment of the transaction.
    struct Case {
        const char* name;
        // Faults set right after preparation, and right after the write.
        std::optional<SimPasteboard::Faults> beforeWrite;
        std::optional<SimPasteboard::Faults> beforeCleanup;
        std::optional<ClipboardTemporaryWriteError> writeError;
        bool didMutate;
        std::optional<ClipboardTemporaryCleanupStatus> cleanup; // none: the cleanup throws
        std::optional<std::string> finalText;
    };
    // The call number counts from the moment the faults are set: preparation has already read the
    // change count, yet call 1 still meets the next reading.
    const auto writerAt = [](Operation operation, std::int64_t call) {
        return SimPasteboard::Faults{.externalWriter =
                                         SimPasteboard::ExternalWriter{operation, call, "theirs"}};
    };
    // The last argument puts the other program's write ahead of the operation instead of at it,
    // which is the gap between a check of the change count and the step that relies on it.
    const auto writerBefore = [](Operation operation) {
        return SimPasteboard::Faults{.externalWriter = SimPasteboard::ExternalWriter{operation, 1, "theirs", true}};
    };
    const auto ownershipChanged = ClipboardTemporaryWriteError::ownershipChanged();
    const Case cases[] = {
        {"nobody", std::nullopt, std::nullopt, std::nullopt, true, ClipboardTemporaryCleanupStatus::restored,
         "prior text"},
        {"before the write", writerAt(Operation::changeCount, 1), std::nullopt,
         ClipboardTemporaryWriteError::snapshotChanged(), false, ClipboardTemporaryCleanupStatus::notNeeded,
         "theirs"},
        {"at the type declaration", writerAt(Operation::declareTypes, 1), std::nullopt, ownershipChanged,
         true, ClipboardTemporaryCleanupStatus::preservedNewerContents, "theirs"},
        {"after the first data write", writerAt(Operation::setData, 1), std::nullopt, ownershipChanged, true,
         ClipboardTemporaryCleanupStatus::preservedNewerContents, "theirs"},
        {"after the write, before cleanup", std::nullopt, writerAt(Operation::changeCount, 1), std::nullopt,
         true, ClipboardTemporaryCleanupStatus::preservedNewerContents, "theirs"},
        {"at the restore's clear", std::nullopt, writerAt(Operation::clearContents, 1), std::nullopt, true,
         ClipboardTemporaryCleanupStatus::preservedNewerContents, "theirs"},
        {"at the restore's item write", std::nullopt, writerAt(Operation::writeItems, 1), std::nullopt, true,
         ClipboardTemporaryCleanupStatus::preservedNewerContents, "theirs"},
        // Another program's copy that comes between the restore's last look and its clear or its
        // write: the clear and the write are each refused at once, so the copy stays whole.
        {"right before the restore's clear", std::nullopt, writerBefore(Operation::clearContents), std::nullopt,
         true, ClipboardTemporaryCleanupStatus::preservedNewerContents, "theirs"},
        {"right before the restore's item write", std::nullopt, writerBefore(Operation::writeItems), std::nullopt,
         true, ClipboardTemporaryCleanupStatus::preservedNewerContents, "theirs"},
        {"the restore's rich text refused", std::nullopt, SimPasteboard::Faults{.refusedTypes = {"public.rtf"}},
         std::nullopt, true, std::nullopt, "prior text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardSessionFixture session;
        const auto board = session.general();
        ClipboardSessionFixture::fill(*board, snapshotTestPrior());
        // The service is a temporary and is gone after this statement; the transaction goes on
        // working because it holds its own service on the same pasteboard.
        const auto transaction = session.service()->prepareTemporaryWrite();
        if (c.beforeWrite)
            board->setFaults(*c.beforeWrite);
        EXPECT_EQ(clipboardErrorOf<ClipboardTemporaryWriteError>(
                      [&] { transaction->write(snapshotTestText("paste me")); }),
                  c.writeError);
        // Tells whether the clipboard was touched, not whether the write succeeded: a write
        // overtaken at the type declaration throws and still counts as a change, because the clear
        // came first.
        EXPECT_EQ(transaction->didMutate(), c.didMutate);
        if (c.beforeCleanup)
            board->setFaults(*c.beforeCleanup);
        if (c.cleanup) {
            EXPECT_EQ(transaction->cleanup().status(), *c.cleanup);
        } else {
            // Cleaning up again after a refused put-back must give the same error, not a success
            // or "not needed".
            for (int call = 0; call < 2; ++call) {
                try {
                    transaction->cleanup();
                    ADD_FAILURE() << "the refused restore is the cleanup's outcome";
                } catch (const ClipboardServiceError& error) {
                    EXPECT_EQ(error, ClipboardServiceError::writeFailed(
                                         "Unable to restore the prior clipboard items: the pasteboard "
                                         "refused public.rtf (item 1); the rest was put back"));
                }
            }
        }
        // In the row with the refused rich text the cleanup throws, and yet the prior text has to
        // be back.
        if (c.finalText) {
            EXPECT_EQ(board->string(stringType), c.finalText);
        }
        if (c.finalText == "theirs") {
            // Nothing of ours was put on top of, or after, the newer contents.
            EXPECT_EQ(board->items()->size(), 1U);
        }
    }
}

// Putting the user's clipboard back never empties it: whatever the pasteboard refuses (one of
// the user's representations, or the payload's own type, which the user's text may share), every
// representation it takes comes back byte for byte and the refused ones are named.
TEST(ClipboardTemporarySnapshot, APutBackThePasteboardRefusesInPartKeepsEverythingItTakes) {
    // The expected state once the HTML is refused: the same item with its text alone.
    const PasteboardItem userText({{std::string(stringType), bytesOf("user text")}});
    const PasteboardItem userTextAndHtml(
        {{std::string(stringType), bytesOf("user text")}, {"public.html", bytesOf("<b>user</b> text")}});
    struct Case {
        const char* name;
        std::vector<PasteboardItem> prior;
        std::set<std::string> refused;
        // Kept apart from the put-back's outcome, as either can fail without the other.
        bool payloadWritten;
        std::vector<PasteboardItem> putBack;
        std::optional<std::string> refusal; // none: restored whole
    };
    // In the second row the payload fails on a type the user's items do not have, so everything
    // comes back. In the third the refused type is in both items: the first returns with its HTML
    // alone, and the second, left with no type, is not written at all. Both refusals are named,
    // with items counted from 1.
    const Case cases[] = {
        {"the user's HTML refused", {userTextAndHtml}, {"public.html"}, true, {userText},
         "public.html (item 1)"},
        {"the payload's plain text refused", {userTextAndHtml}, {"public.plain-text"}, false,
         {userTextAndHtml}, std::nullopt},
        {"the payload's string type refused, which is the user's text too",
         {userTextAndHtml, PasteboardItem({{std::string(stringType), bytesOf("second")}})},
         {std::string(stringType)},
         false,
         {PasteboardItem({{"public.html", bytesOf("<b>user</b> text")}})},
         "public.utf8-plain-text (item 1), public.utf8-plain-text (item 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardSessionFixture session;
        const auto board = session.general();
        ClipboardSessionFixture::fill(*board, c.prior);
        const auto transaction = session.service()->prepareTemporaryWrite();
        // Set after the preparation, so that the refusal meets the write and the put-back and not
        // the snapshot.
        board->setFaults({.refusedTypes = c.refused});
        const auto writeError =
            clipboardErrorOf<ClipboardServiceError>([&] { transaction->write(snapshotTestText("paste me")); });
        EXPECT_EQ(!writeError.has_value(), c.payloadWritten);
        // Holds for the failed writes too: the prior contents were already cleared when the type
        // was refused, so the cleanup has work to do.
        EXPECT_TRUE(transaction->didMutate());
        // The status is compared only if the cleanup returns; when it throws, the error is caught
        // here and checked below.
        const auto cleanupError = clipboardErrorOf<ClipboardServiceError>([&] {
            EXPECT_EQ(transaction->cleanup().status(), ClipboardTemporaryCleanupStatus::restored);
        });
        EXPECT_EQ(cleanupError.has_value(), c.refusal.has_value());
        if (c.refusal) {
            EXPECT_EQ(cleanupError, ClipboardServiceError::writeFailed(
                                        "Unable to restore the prior clipboard items: the pasteboard refused " +
                                        *c.refusal + "; the rest was put back"));
        }
        // Compared in every row, whether the cleanup threw or not.
        EXPECT_EQ(board->items(), c.putBack);
    }
}

// A claim speaks for the general pasteboard, so a transaction on a named one refuses to give it.
// The cast still succeeds, because the same transaction type serves both; the refusal comes when a
// claim is asked for.
TEST(ClipboardTemporarySnapshot, OnlyTheGeneralPasteboardGivesAClaim) {
    ClipboardSessionFixture session;
    const auto named = session.server->simulated("com.example.private");
    ClipboardSessionFixture::fill(*named, {ClipboardSessionFixture::textItem("named prior")});
    const auto transaction = std::dynamic_pointer_cast<ClipboardTemporaryWriteClaimProviding>(
        session.service(10'485'760, "com.example.private")->prepareTemporaryWrite());
    ASSERT_TRUE(transaction);
    EXPECT_EQ(clipboardErrorOf<ClipboardTemporaryWriteError>(
                  [&] { transaction->writeWithClaim(snapshotTestText("x")); }),
              ClipboardTemporaryWriteError::generalPasteboardClaimUnavailable());
    // The refusal comes before the clear, so the named pasteboard still holds its prior text.
    EXPECT_EQ(named->string(stringType), "named prior");
    // The refused claim does not use up the transaction: a plain write and its cleanup still work
    // on it.
    transaction->write(snapshotTestText("plain"));
    EXPECT_EQ(named->string(stringType), "plain");
    EXPECT_EQ(transaction->cleanup().status(), ClipboardTemporaryCleanupStatus::restored);
    EXPECT_EQ(named->string(stringType), "named prior");
}

} // namespace
