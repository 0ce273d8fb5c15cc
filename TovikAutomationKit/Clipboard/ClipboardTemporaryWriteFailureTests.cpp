/*
 * Checks how make and refusedInput combine an error, the clipboard state and an earlier failure
 * into one result. The first test varies the clipboard state with a foreign error, the second adds
 * failures that did or did not send input, and the third covers the guard of refusedInput.
 * Expected texts are written out in full, so a wording change in the implementation must be
 * repeated here. The last test fixes the strings of the cleanup status.
 */
#include <gtest/gtest.h>

#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteFailure.hpp"

namespace {

using tovik::DesktopActionFailure;
using tovik::DesktopActionOutcome;
using tovik::DesktopActionTargetReceipt;
using tovik::StandardErrorCode;
using tovik::automation::ClipboardTemporaryCleanupStatus;
using tovik::automation::ClipboardTemporaryWriteFailure;

// Must match the delivery that the implementation builds for its indeterminate outcome, or the
// outcome comparisons below fail.
const DesktopActionOutcome::Delivery temporaryFailureClipboardDelivery{
    DesktopActionOutcome::Delivery::Mechanism::clipboardTransaction,
    DesktopActionOutcome::Delivery::Mode::foreground};

// Built separately from the implementation's own helper, so a change to route, delivery or
// evidence there shows up as a failed comparison.
DesktopActionOutcome temporaryFailureIndeterminate() {
    return DesktopActionOutcome::indeterminate(
        DesktopActionOutcome::Route::local, temporaryFailureClipboardDelivery,
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt);
}

// Wraps an error that is not a DesktopActionFailure, so make finds nothing reported inside it and
// has to use its arguments.
std::exception_ptr temporaryFailureForeign(const char* text) {
    return std::make_exception_ptr(platform::ForeignError(text));
}

// These two hints tell a clipboard known to be unchanged from one that may have changed.
const std::string correctHint = "Correct the clipboard request before retrying; no paste input was sent.";
const std::string inspectHint = "Inspect the clipboard before retrying; no paste input was sent.";

// With no reported failure, the outcome depends only on didMutate and the presence of a cleanup
// error. The status affects the wording and nothing else.
TEST(ClipboardTemporaryWriteFailure, AnUntouchedClipboardIsARefusalAndATouchedOneIsIndeterminate) {
    struct Case {
        const char* name;
        bool didMutate;
        std::optional<ClipboardTemporaryCleanupStatus> status;
        std::optional<std::string> cleanupError;
        DesktopActionOutcome outcome;
        std::string message;
        std::string hint;
    };
    // The second row shows that a cleanup error alone is enough: didMutate is false and the status
    // is notNeeded, yet the outcome is indeterminate. The last row sets both a status and an
    // error, and only the error reaches the message.
    const Case cases[] = {
        {"untouched", false, std::nullopt, std::nullopt,
         DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                       DesktopActionOutcome::RefusalReason::invalidRequest),
         "Paste input failed (boom).", correctHint},
        {"cleanup failed though untouched", false, ClipboardTemporaryCleanupStatus::notNeeded, "disk gone",
         temporaryFailureIndeterminate(),
         "Paste input failed (boom); restoring the prior clipboard also failed: disk gone.", inspectHint},
        {"touched and restored", true, ClipboardTemporaryCleanupStatus::restored, std::nullopt,
         temporaryFailureIndeterminate(), "Paste input failed (boom).", inspectHint},
        {"touched, newer contents kept", true, ClipboardTemporaryCleanupStatus::preservedNewerContents,
         std::nullopt, temporaryFailureIndeterminate(),
         "Paste input failed (boom). A newer clipboard update was preserved; the prior contents were not "
         "restored.",
         inspectHint},
        {"the cleanup error wins over the status", true,
         ClipboardTemporaryCleanupStatus::preservedNewerContents, "late", temporaryFailureIndeterminate(),
         "Paste input failed (boom); restoring the prior clipboard also failed: late.", inspectHint},
    };
    for (const auto& c : cases) {
        // Names the failing row in the test output, since the rows share the same assertions.
        SCOPED_TRACE(c.name);
        const DesktopActionFailure failure = ClipboardTemporaryWriteFailure::make(
            temporaryFailureForeign("boom"), c.didMutate, c.status, c.cleanupError, std::nullopt,
            StandardErrorCode::interactionFailed, "Paste input");
        EXPECT_EQ(failure.outcome(), c.outcome);
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.hint(), c.hint);
        // These three hold for each row, because the clipboard state has no part in choosing the
        // cause, the code or the receipt. The code is the one passed in, as a foreign error brings
        // none.
        EXPECT_EQ(failure.causeDescription(), "boom");
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::interactionFailed);
        EXPECT_EQ(failure.targetReceipt(), std::nullopt);
    }
}

// Covers the three branches that involve a reported failure: input sent, nothing touched, and
// clipboard touched without input. The failure arrives inside the exception in the first and
// third, and as an argument in the second.
TEST(ClipboardTemporaryWriteFailure, AReportedFailureKeepsItsOutcomeOnlyWhileItSentInputOrNothingWasTouched) {
    // Arbitrary but distinct numbers, so that the receipt compared later can only be the one
    // attached here.
    const DesktopActionTargetReceipt receipt{4194305, 77, 101};
    const auto sent =
        DesktopActionFailure::make(DesktopActionOutcome::dispatchedUnverified(
                                       DesktopActionOutcome::Route::local, temporaryFailureClipboardDelivery,
                                       DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                       DesktopActionOutcome::DispatchUnitCount::one()),
                                   "The paste was sent, but not seen.", "Look first.", "never observed",
                                   StandardErrorCode::timeout, receipt);
    // make returns an optional, and the checks below dereference it, so the test must stop here if
    // it is empty.
    ASSERT_TRUE(sent);
    // A refusal with no cause but with a code, which lets the checks below see the cause fall back
    // while the code does not.
    const DesktopActionFailure refusedFirst = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "The window went away.", "Refresh.", std::nullopt, StandardErrorCode::windowNotFound);

    // Input went out: the reported outcome stands even though the clipboard was touched.
    const auto afterSend = ClipboardTemporaryWriteFailure::make(
        std::make_exception_ptr(*sent), true, ClipboardTemporaryCleanupStatus::restored, std::nullopt,
        std::nullopt, std::nullopt, "Literal insert");
    EXPECT_EQ(afterSend.outcome(), sent->outcome());
    // The message of the sent failure becomes the text in brackets and keeps its own full stop,
    // hence the one before the bracket and the one after.
    EXPECT_EQ(afterSend.message(), "Literal insert failed (The paste was sent, but not seen.).");
    EXPECT_EQ(afterSend.hint(), inspectHint);
    // The cause and code come from the failure found inside the exception; no code was passed as
    // an argument.
    EXPECT_EQ(afterSend.causeDescription(), "never observed");
    EXPECT_EQ(afterSend.standardErrorCode(), StandardErrorCode::timeout);
    EXPECT_EQ(afterSend.targetReceipt(), receipt);

    // Nothing sent and nothing touched: the refusal's own outcome, its code over the argument,
    // and its message as the cause since it has none of its own.
    const auto untouched = ClipboardTemporaryWriteFailure::make(
        temporaryFailureForeign("wrapper"), false, std::nullopt, std::nullopt, refusedFirst,
        StandardErrorCode::interactionFailed, "Paste input");
    EXPECT_EQ(untouched.outcome(), refusedFirst.outcome());
    EXPECT_EQ(untouched.message(), "Paste input failed (wrapper).");
    EXPECT_EQ(untouched.hint(), correctHint);
    // The cause is the text of the exception passed in. The refusal's own message appears nowhere
    // in this result.
    EXPECT_EQ(untouched.causeDescription(), "wrapper");
    EXPECT_EQ(untouched.standardErrorCode(), StandardErrorCode::windowNotFound);

    // Nothing sent, clipboard touched: indeterminate over the clipboard transaction.
    const auto touched =
        ClipboardTemporaryWriteFailure::make(std::make_exception_ptr(refusedFirst), true, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, "Paste input");
    // The same refusal that kept its outcome above loses it once didMutate is true, while its code
    // still carries over.
    EXPECT_EQ(touched.outcome(), temporaryFailureIndeterminate());
    // Here the exception is the refusal itself, so falling back to the exception text yields the
    // refusal's message.
    EXPECT_EQ(touched.causeDescription(), "The window went away.");
    EXPECT_EQ(touched.standardErrorCode(), StandardErrorCode::windowNotFound);
}

// The four calls that return nothing each break one condition of the guard; the fifth meets them
// all and is wrapped.
TEST(ClipboardTemporaryWriteFailure, RefusedInputOnlyWrapsAnUnsentFailureAfterTheClipboardChanged) {
    const DesktopActionFailure unsent = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "The receiver lost focus.", std::nullopt, "focus moved", StandardErrorCode::elementNotFound);
    // Counts as dispatched although nobody knows whether the input arrived, so refusedInput must
    // leave it alone just like the one that was sent.
    const DesktopActionFailure maybeSent = DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, temporaryFailureClipboardDelivery,
        DesktopActionOutcome::IndeterminateEvidence::responseLost, std::nullopt, "Lost.", std::nullopt,
        std::nullopt);
    const DesktopActionFailure sent = DesktopActionFailure::dispatchedUnverified(
        DesktopActionOutcome::Route::local, temporaryFailureClipboardDelivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt, "Sent.",
        std::nullopt, std::nullopt);

    // In order: no failure at all, an unsent failure over an untouched clipboard, input that may
    // have gone out, and input that did.
    EXPECT_EQ(ClipboardTemporaryWriteFailure::refusedInput(std::nullopt, true, std::nullopt, std::nullopt),
              std::nullopt);
    EXPECT_EQ(ClipboardTemporaryWriteFailure::refusedInput(unsent, false, std::nullopt, std::nullopt),
              std::nullopt);
    EXPECT_EQ(ClipboardTemporaryWriteFailure::refusedInput(maybeSent, true, std::nullopt, std::nullopt),
              std::nullopt);
    EXPECT_EQ(ClipboardTemporaryWriteFailure::refusedInput(sent, true, std::nullopt, std::nullopt),
              std::nullopt);

    // Uses the preserved status to show that refusedInput hands the cleanup details on to make.
    const auto wrapped = ClipboardTemporaryWriteFailure::refusedInput(
        unsent, true, ClipboardTemporaryCleanupStatus::preservedNewerContents, std::nullopt);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->outcome(), temporaryFailureIndeterminate());
    EXPECT_EQ(wrapped->message(),
              "Paste input failed (The receiver lost focus.). A newer clipboard update was "
              "preserved; the prior contents were not restored.");
    EXPECT_EQ(wrapped->hint(), inspectHint);
    // This failure has its own cause, so that is kept in place of its message, which still appears
    // in the text above.
    EXPECT_EQ(wrapped->causeDescription(), "focus moved");
    EXPECT_EQ(wrapped->standardErrorCode(), StandardErrorCode::elementNotFound);
}

// Each status is looked up from its string, so renaming an enumerator must not alter these
// spellings.
TEST(ClipboardTemporaryCleanupStatus, RawValuesAreExact) {
    using platform::fromRawValue;
    EXPECT_EQ(fromRawValue<ClipboardTemporaryCleanupStatus>("restored"),
              ClipboardTemporaryCleanupStatus::restored);
    EXPECT_EQ(fromRawValue<ClipboardTemporaryCleanupStatus>("preserved_newer_contents"),
              ClipboardTemporaryCleanupStatus::preservedNewerContents);
    EXPECT_EQ(fromRawValue<ClipboardTemporaryCleanupStatus>("not_needed"),
              ClipboardTemporaryCleanupStatus::notNeeded);
    // The lookup is case-sensitive, and an unknown word gives an empty result instead of a default
    // status.
    EXPECT_EQ(fromRawValue<ClipboardTemporaryCleanupStatus>("Restored"), std::nullopt);
    EXPECT_EQ(fromRawValue<ClipboardTemporaryCleanupStatus>("failed"), std::nullopt);
}

} // namespace
