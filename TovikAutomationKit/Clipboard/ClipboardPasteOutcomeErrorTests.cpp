/*
 * Checks the description and the restore answer against a table of kinds, causes, restore errors
 * and cleanup statuses. Each row is built twice, without and with a target process, which shows
 * that the target changes neither result. The expected sentences are spelled out here instead of
 * being taken from the code under test, so a change of wording there fails the test.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPasteOutcomeError.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tovik::automation {
namespace {

using PasteOutcomeKind = ClipboardPasteOutcomeError::Kind;
using PasteCleanup = ClipboardTemporaryCleanupStatus;

const std::string kPasteOutcomeUnverified =
    "Background paste delivery could not be verified: Cmd+V may have pasted; do not retry this paste.";
const std::string kPasteOutcomeIndeterminate =
    "Paste outcome is indeterminate: Cmd+V may have pasted; do not retry this paste.";
// The leading space belongs to the sentence: the description is built by plain joining, which adds
// no separator.
const std::string kPasteOutcomeRestored =
    " The prior clipboard state was restored before the transaction lock was released.";
const std::string kPasteOutcomeUnchanged = " The clipboard was not changed by this transaction.";
const std::string kPasteOutcomeObserve = " Observe the target before taking another action.";

TEST(ClipboardPasteOutcomeErrorTest, TheDescriptionNamesTheOutcomeTheDetailAndWhatBecameOfTheClipboard) {
    // One case: the constructor's arguments other than the target, then the two expected results.
    // An empty `restoreSucceeded` means "not known", which must stay distinct from false.
    struct Row {
        PasteOutcomeKind kind;
        std::optional<std::string> cause;
        bool attempted;
        std::optional<std::string> restoreError;
        std::optional<PasteCleanup> cleanup;
        std::string description;
        std::optional<bool> restoreSucceeded;
    };
    // The rows pin which field wins. A status of restored with no attempt flagged gives the "not
    // changed" sentence but the answer true, since the text goes by the flag and the answer by the
    // status. An error beats both restored and notNeeded. The cause is put in as given, with no
    // full stop added after "key-up lost".
    const std::vector<Row> rows = {
        {PasteOutcomeKind::unverified, std::nullopt, true, std::nullopt, PasteCleanup::restored,
         kPasteOutcomeUnverified + kPasteOutcomeRestored + kPasteOutcomeObserve, true},
        {PasteOutcomeKind::unverified, std::nullopt, false, std::nullopt, PasteCleanup::restored,
         kPasteOutcomeUnverified + kPasteOutcomeUnchanged + kPasteOutcomeObserve, true},
        {PasteOutcomeKind::indeterminate, "key-up lost", true, "pasteboard refused", PasteCleanup::restored,
         kPasteOutcomeIndeterminate +
             " Delivery detail: key-up lost Clipboard restoration failed: pasteboard refused" +
             kPasteOutcomeObserve,
         false},
        {PasteOutcomeKind::indeterminate, std::nullopt, true, std::nullopt,
         PasteCleanup::preservedNewerContents,
         kPasteOutcomeIndeterminate +
             " A newer clipboard update was preserved; the prior contents were not restored." +
             kPasteOutcomeObserve,
         false},
        {PasteOutcomeKind::unverified, std::nullopt, true, std::nullopt, PasteCleanup::notNeeded,
         kPasteOutcomeUnverified + kPasteOutcomeUnchanged + kPasteOutcomeObserve, std::nullopt},
        {PasteOutcomeKind::unverified, std::nullopt, true, std::nullopt, std::nullopt,
         kPasteOutcomeUnverified + kPasteOutcomeRestored + kPasteOutcomeObserve, true},
        {PasteOutcomeKind::indeterminate, std::nullopt, false, std::nullopt, std::nullopt,
         kPasteOutcomeIndeterminate + kPasteOutcomeUnchanged + kPasteOutcomeObserve, std::nullopt},
        {PasteOutcomeKind::indeterminate, std::nullopt, false, "gone", PasteCleanup::notNeeded,
         kPasteOutcomeIndeterminate + " Clipboard restoration failed: gone" + kPasteOutcomeObserve, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        for (const std::optional<std::int32_t> target :
             {std::optional<std::int32_t>(), std::optional<std::int32_t>(42)}) {
            const ClipboardPasteOutcomeError error(row.kind, row.cause, row.attempted, row.restoreError,
                                                   target, row.cleanup);
            // Read through the inherited localizedDescription(), so this also checks that the text
            // of the errorDescription() override comes through unaltered.
            EXPECT_EQ(error.localizedDescription(), row.description);
            EXPECT_EQ(error.clipboardRestoreSucceeded(), row.restoreSucceeded);
            // The class overrides neither of these, so all it has to tell must be in the
            // description.
            EXPECT_EQ(error.failureReason(), std::nullopt);
            EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
        }
    }
    // Pins the raw strings, so that changing one in the header's list of cases fails here.
    EXPECT_EQ(platform::rawValue(PasteOutcomeKind::indeterminate), "indeterminate");
    EXPECT_EQ(platform::rawValue(PasteOutcomeKind::unverified), "unverified");
}

} // namespace
} // namespace tovik::automation
