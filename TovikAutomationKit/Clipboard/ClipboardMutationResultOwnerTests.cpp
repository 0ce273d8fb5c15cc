/*
 * Runs clipboard writes, clears and restores and compares what they report with canonical outcomes
 * such as verified, delivered, refused or possibly applied. Most tests drive the real service
 * against a simulated pasteboard whose faults refuse types or let another program write in
 * between, and look at the board as well as the reply. A scripted service without outcome forms
 * covers the plain path. The last test calls perform directly, with callbacks that leave dispatch
 * unrecorded or throw during the read-back.
 */
#include <gtest/gtest.h>

#include "TovikAutomationKit/Clipboard/ClipboardMutationResultOwner.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardServiceError.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporarySnapshotTesting.hpp"

namespace {

using platform::bytesOf;
using platform::pasteboard::PasteboardItem;
using platform::pasteboard::stringType;
using platform::sim::SimPasteboard;
using tovik::DesktopActionFailure;
using tovik::DesktopActionOutcome;
using tovik::automation::ClipboardMutationResultOwner;
using tovik::automation::ClipboardReadAccessStatus;
using tovik::automation::ClipboardReadResult;
using tovik::automation::ClipboardService;
using tovik::automation::ClipboardRepresentation;
using tovik::automation::ClipboardServiceError;
using tovik::automation::ClipboardServiceProtocol;
using tovik::automation::ClipboardWriteRequest;
using tovik::automation::testing::clipboardErrorOf;
using tovik::automation::testing::ClipboardSessionFixture;

const DesktopActionOutcome ownerVerified = ClipboardMutationResultOwner::verifiedOutcome();
const DesktopActionOutcome ownerDelivered = ClipboardMutationResultOwner::deliveredOutcome();
const DesktopActionOutcome ownerRefused = DesktopActionOutcome::refused(
    DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest);
// Spelled out by hand instead of taken from the owner, so its delivery is an independent value to
// check the owner's outcomes against.
const DesktopActionOutcome ownerPossiblyApplied = DesktopActionOutcome::indeterminate(
    DesktopActionOutcome::Route::local,
    DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::clipboardTransaction,
                                   DesktopActionOutcome::Delivery::Mode::foreground},
    DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt);

// The text becomes two representations with the same bytes, which is why the five bytes of "hello"
// count as 10 against the size limit in the table below.
ClipboardWriteRequest ownerText(std::string_view text) {
    return ClipboardWriteRequest{ClipboardWriteRequest::textRepresentations(bytesOf(text)), std::nullopt,
                                 false};
}

TEST(ClipboardMutationResultOwner, TheOutcomeNamesAreTheCanonicalClipboardOutcomes) {
    EXPECT_EQ(ownerVerified.state(), DesktopActionOutcome::State::confirmedChange);
    EXPECT_EQ(ownerVerified.delivery(), ownerPossiblyApplied.delivery());
    EXPECT_EQ(ownerVerified.dispatchState(), DesktopActionOutcome::DispatchState::dispatched(std::nullopt));
    EXPECT_EQ(ownerDelivered.state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(ownerDelivered.evidence(), DesktopActionOutcome::Evidence::deliveryAccepted);
    EXPECT_EQ(ownerDelivered.delivery(), ownerPossiblyApplied.delivery());
    EXPECT_EQ(ownerDelivered.route(), DesktopActionOutcome::Route::local);
}

TEST(ClipboardMutationResultOwner, SetReportsEachPathOfTheWrite) {
    struct Case {
        const char* name;
        std::int64_t sizeLimit;
        ClipboardWriteRequest request;
        SimPasteboard::Faults faults;
        bool readsAdmitted;
        std::optional<DesktopActionOutcome> result; // none: a failure
        DesktopActionOutcome outcome;
        std::string message;
        std::optional<std::string> cause;
    };
    // Where the write went through but the read-back is barred or finds another program's text,
    // the answer drops from verified to delivered; it is not a failure, because the pasteboard
    // accepted the write. The refused rows have equal message and cause, since preDispatchFailure
    // uses the error's description for both.
    const Case cases[] = {
        {"verified", 100, ownerText("hello"), {}, true, ownerVerified, ownerVerified, "", std::nullopt},
        {"unreadable afterwards",
         100,
         ownerText("hello"),
         {},
         false,
         ownerDelivered,
         ownerDelivered,
         "",
         std::nullopt},
        {"overwritten before the read-back",
         100,
         ownerText("hello"),
         {.externalWriter = SimPasteboard::ExternalWriter{SimPasteboard::Operation::setData, 3, "theirs"}},
         true,
         ownerDelivered,
         ownerDelivered,
         "",
         std::nullopt},
        {"no representations",
         100,
         ClipboardWriteRequest{},
         {},
         true,
         std::nullopt,
         ownerRefused,
         "Failed to write to clipboard: No representations provided.",
         "Failed to write to clipboard: No representations provided."},
        {"above the size limit",
         4,
         ownerText("hello"),
         {},
         true,
         std::nullopt,
         ownerRefused,
         "Clipboard write blocked: size 10 bytes exceeds 4 bytes. Write a smaller text or image.",
         "Clipboard write blocked: size 10 bytes exceeds 4 bytes. Write a smaller text or image."},
        // A type the pasteboard says it refuses: refused untouched, whether the clipboard it
        // would replace can be read or not.
        {"a type the pasteboard refuses over an empty clipboard",
         100,
         ClipboardWriteRequest{
             {ClipboardRepresentation{"public.png", platform::Bytes{1}}}, std::nullopt, false},
         {.refusedTypes = {"public.png"}},
         true,
         std::nullopt,
         ownerRefused,
         "Failed to write to clipboard: The pasteboard refuses public.png; nothing was written",
         "Failed to write to clipboard: The pasteboard refuses public.png; nothing was written"},
        {"a type the pasteboard refuses, the clipboard unreadable beforehand",
         100,
         ClipboardWriteRequest{
             {ClipboardRepresentation{"public.png", platform::Bytes{1}}}, std::nullopt, false},
         {.refusedTypes = {"public.png"}},
         false,
         std::nullopt,
         ownerRefused,
         "Failed to write to clipboard: The pasteboard refuses public.png; nothing was written",
         "Failed to write to clipboard: The pasteboard refuses public.png; nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardSessionFixture session;
        const auto board = session.general();
        board->setFaults(c.faults);
        *session.readsAdmitted = c.readsAdmitted;
        const std::int64_t before = board->changeCount();
        const auto service = session.service(c.sizeLimit);
        // The checks inside run when the write returns; a thrown DesktopActionFailure comes back
        // as the value instead. So a failure must be present exactly where the row has no result.
        const auto failure = clipboardErrorOf<DesktopActionFailure>([&] {
            const auto result = service->setActionResult(c.request);
            EXPECT_EQ(result.outcome, c.result);
            EXPECT_EQ(result.payload.utiIdentifier, c.request.representations.front().utiIdentifier);
        });
        EXPECT_EQ(failure.has_value(), !c.result.has_value());
        if (failure) {
            EXPECT_EQ(failure->outcome(), c.outcome);
            EXPECT_EQ(failure->message(), c.message);
            EXPECT_EQ(failure->causeDescription(), c.cause);
            EXPECT_EQ(failure->hint(),
                      c.outcome == ownerRefused
                          ? "Correct the clipboard request before retrying."
                          : "Inspect the clipboard before retrying; replaying may overwrite newer "
                            "contents.");
            // A refusal before dispatch leaves the pasteboard alone.
            if (c.outcome == ownerRefused) {
                EXPECT_EQ(board->changeCount(), before);
            }
        }
    }
}

// The simulated pasteboard as a platform's that cannot say beforehand which types it refuses:
// it refuses them all the same, but only once they are written.
class OwnerUnguardedPasteboard final : public platform::pasteboard::Pasteboard {
public:
    // Passes reads and writes straight to the wrapped board but has no answer about refused types,
    // so the service's check before the write finds no reason to stop. The refusal then comes
    // while data is being set, after the clipboard was cleared, and that is the path which needs
    // the snapshot and the restore.
    explicit OwnerUnguardedPasteboard(std::shared_ptr<SimPasteboard> inner) : inner_(std::move(inner)) {}
    std::string name() const override { return inner_->name(); }
    std::int64_t changeCount() const override { return inner_->changeCount(); }
    std::int64_t accessBehavior() const override { return inner_->accessBehavior(); }
    std::int64_t clearContents() override { return inner_->clearContents(); }
    std::int64_t declareTypes(const std::vector<std::string>& types) override { return inner_->declareTypes(types); }
    std::optional<std::vector<PasteboardItem>> items() const override { return inner_->items(); }
    std::optional<std::vector<std::string>> types() const override { return inner_->types(); }
    std::optional<platform::Bytes> data(std::string_view type) const override { return inner_->data(type); }
    std::optional<std::string> string(std::string_view type) const override { return inner_->string(type); }
    bool setData(platform::Bytes data, std::string_view type) override { return inner_->setData(std::move(data), type); }
    bool setString(std::string_view text, std::string_view type) override { return inner_->setString(text, type); }
    bool writeItems(std::vector<PasteboardItem> items) override { return inner_->writeItems(std::move(items)); }
    std::vector<RefusedRepresentation> writeAcceptedRepresentations(std::vector<PasteboardItem> items) override {
        return inner_->writeAcceptedRepresentations(std::move(items));
    }

private:
    // The same board the test holds, so the test can set faults and inspect contents directly
    // while the service works through the wrapper.
    std::shared_ptr<SimPasteboard> inner_;
};

// A write the pasteboard refuses leaves the clipboard as it was. A pasteboard that says which
// types it refuses has the write refused before the clipboard is touched: nothing changes, not
// even the change count. One that says so only once the clipboard was cleared and written has
// what the user held put back byte for byte, and the reply says the clipboard was changed and
// put back. Only what cannot be put back whole (newer contents of another program) is reported
// as possibly applied.
TEST(ClipboardMutationResultOwner, AWriteThePasteboardRefusesLeavesTheClipboardAsItWas) {
    // Two items, the first with two representations: a restore that merged the items or kept the
    // plain text alone would not compare equal.
    const std::vector<PasteboardItem> userRich = {
        PasteboardItem({{std::string(stringType), bytesOf("user text")}, {"public.html", bytesOf("<b>user</b>")}}),
        ClipboardSessionFixture::textItem("second")};
    const ClipboardWriteRequest png{{ClipboardRepresentation{"public.png", platform::Bytes{1}}}, std::nullopt, false};
    // A promise stands for data its owner delivers later, so copying bytes could not bring it back
    // once cleared. The row using it therefore expects no change at all.
    const PasteboardItem promise({{"com.apple.pasteboard.promised-file-url", bytesOf("promised")},
                                  {std::string(stringType), bytesOf("user text")}});
    // One unit was dispatched and nothing of it is left. This sets a write that was put back apart
    // from a refusal, where nothing was dispatched.
    const DesktopActionOutcome putBack = DesktopActionOutcome::suspectedNoop(
        DesktopActionOutcome::Route::local, *ownerVerified.delivery(), DesktopActionOutcome::DispatchUnitCount::one());
    const std::string refusedAfter = "Clipboard set was refused by the pasteboard after the clipboard had been "
                                     "cleared and written; the prior clipboard was put back.";
    struct Case {
        const char* name;
        bool guarded; // the pasteboard says beforehand which types it refuses
        std::vector<PasteboardItem> prior;
        ClipboardWriteRequest request;
        SimPasteboard::Faults faults;
        DesktopActionOutcome outcome;
        std::string message;
        std::string cause;
        std::optional<std::vector<PasteboardItem>> after; // none: the prior contents
        // Two means one step for the write's own declaration and one for what followed it: the
        // restore, or the other program's copy. Zero means the write was stopped before clearing.
        std::int64_t changes;                             // of the change count
    };
    const std::string refusesPng = "Failed to write to clipboard: The pasteboard refuses public.png; nothing was written";
    // In the row with the other program, say the count is 7 at the snapshot. The write declares at
    // 8, the other copy moves it to 9, and the restore, which is bound to 8, gives up instead of
    // overwriting. The first refusal is thrown on and, as dispatch was recorded, reported as
    // possibly applied. Without that copy the count is still 8, the restore goes through and ends
    // at 9.
    const Case cases[] = {
        {"an image refused over rich text", true, userRich, png, {.refusedTypes = {"public.png"}}, ownerRefused,
         refusesPng, refusesPng, std::nullopt, 0},
        {"the plain text of a text write refused", true, userRich, ownerText("new"),
         {.refusedTypes = {"public.plain-text"}}, ownerRefused,
         "Failed to write to clipboard: The pasteboard refuses public.plain-text; nothing was written",
         "Failed to write to clipboard: The pasteboard refuses public.plain-text; nothing was written", std::nullopt,
         0},
        {"the user's own image refused as well", true,
         {PasteboardItem({{std::string(stringType), bytesOf("user text")}, {"public.png", platform::Bytes{9}}})}, png,
         {.refusedTypes = {"public.png"}}, ownerRefused, refusesPng, refusesPng, std::nullopt, 0},
        {"over a file promise", true, {promise}, png, {.refusedTypes = {"public.png"}}, ownerRefused, refusesPng,
         refusesPng, std::nullopt, 0},
        {"an image refused only once written", false, userRich, png, {.refusedTypes = {"public.png"}}, putBack,
         refusedAfter, "Failed to write to clipboard: Unable to set type public.png", std::nullopt, 2},
        {"another program's copy meanwhile stays", false, userRich, ownerText("new"),
         {.refusedTypes = {"public.plain-text"},
          .externalWriter = SimPasteboard::ExternalWriter{SimPasteboard::Operation::setData, 1, "theirs"}},
         ownerPossiblyApplied, "", "Failed to write to clipboard: Unable to set type public.plain-text",
         std::vector<PasteboardItem>{ClipboardSessionFixture::textItem("theirs")}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardSessionFixture session;
        const auto board = session.general();
        ClipboardSessionFixture::fill(*board, c.prior);
        board->setFaults(c.faults);
        const std::int64_t before = board->changeCount();
        std::shared_ptr<ClipboardService> service = session.service();
        // The replacement reaches the same board through the wrapper. Its reader has to admit
        // reads: otherwise no snapshot is taken, and the refused write would be reported as
        // possibly applied instead of put back.
        if (!c.guarded)
            service = std::make_shared<ClipboardService>(
                std::make_shared<OwnerUnguardedPasteboard>(board), 10'485'760,
                [](const platform::pasteboard::Pasteboard&) {
                    return ClipboardReadAccessStatus(ClipboardReadAccessStatus::Policy::alwaysAllow);
                });
        const auto failure = clipboardErrorOf<DesktopActionFailure>([&] { service->setActionResult(c.request); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(), c.outcome);
        EXPECT_EQ(failure->causeDescription(), c.cause);
        if (!c.message.empty()) {
            EXPECT_EQ(failure->message(), c.message);
        }
        EXPECT_EQ(board->items(), c.after ? *c.after : c.prior);
        EXPECT_EQ(board->changeCount() - before, c.changes);
    }
}

TEST(ClipboardMutationResultOwner, ClearIsVerifiedOnlyWhenNothingIsAdvertisedAfterwards) {
    ClipboardSessionFixture session;
    const auto board = session.general();
    ClipboardSessionFixture::fill(*board, {ClipboardSessionFixture::textItem("x")});
    EXPECT_EQ(session.service()->clearActionResult().outcome, ownerVerified);

    // The other program writes right at the clear. Types are then advertised again, so the check
    // can't tell this from a clear that had no effect, and the answer is delivered.
    board->setFaults({.externalWriter = SimPasteboard::ExternalWriter{SimPasteboard::Operation::clearContents,
                                                                      1, "refill"}});
    EXPECT_EQ(session.service()->clearActionResult().outcome, ownerDelivered);
    EXPECT_EQ(board->string(stringType), "refill");

    *session.readsAdmitted = false;
    // With reads barred the check returns false before asking for types, so a clear that worked is
    // still reported as delivered. The clear itself needs no read access.
    EXPECT_EQ(session.service()->clearActionResult().outcome, ownerDelivered);
}

TEST(ClipboardMutationResultOwner, RestoreRefusesUnknownSlotsAndVerifiesWhatItWrote) {
    ClipboardSessionFixture session;
    const auto service = session.service();
    // Asked twice, so a lookup that left an empty slot behind under that name would show on the
    // second attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto failure =
            clipboardErrorOf<DesktopActionFailure>([&] { service->restoreActionResult("never"); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(), ownerRefused);
        EXPECT_EQ(failure->message(), "Clipboard slot 'never' not found.");
        EXPECT_EQ(failure->causeDescription(), "Clipboard slot 'never' not found.");
    }

    // The first item holds no text, so the slot has to carry other types too, and the payload
    // names the type of that first item, public.rtf.
    ClipboardSessionFixture::fill(*session.general(), {PasteboardItem({{"public.rtf", bytesOf("{\\rtf1}")}}),
                                                       ClipboardSessionFixture::textItem("second")});
    service->save("s");
    // Empties the clipboard so that the read-back can succeed only on what the restore itself
    // writes.
    session.general()->clearContents();
    const auto restored = service->restoreActionResult("s");
    EXPECT_EQ(restored.outcome, ownerVerified);
    EXPECT_EQ(restored.payload.utiIdentifier, "public.rtf");

    // A gated slot pasteboard refuses through the gate's own failure, unchanged.
    session.general()->clearContents();
    service->save("t");
    *session.gatesEveryPasteboard = true;
    *session.readsAdmitted = false;
    const auto gated =
        clipboardErrorOf<DesktopActionFailure>([&] { session.service()->restoreActionResult("t"); });
    ASSERT_TRUE(gated);
    // The gate throws a DesktopActionFailure, which perform rethrows ahead of its catch-all.
    // Caught there instead, it would be wrapped as a refusal or a possibly applied write.
    EXPECT_EQ(gated->message(), "Programmatic clipboard reads require silently allowed access.");
}

// A service with only the plain operations, scripted per test.
class OwnerPlainClipboardService final : public ClipboardServiceProtocol {
public:
    // This class has no outcome forms, so setResult, clearResult and restoreResult find no
    // provider by their cast and use the plain calls. Tests replace this callback to choose how a
    // write ends; the default is a success.
    std::function<ClipboardReadResult()> onSet = [] {
        return ClipboardReadResult{"public.utf8-plain-text", {}, {}};
    };
    int clears = 0;
    // Counted before the callback runs, so a write that throws counts as well. An unchanged number
    // therefore shows that a refused request didn't reach the service.
    int sets = 0;

    std::optional<ClipboardReadResult> get(const std::optional<platform::UTType>&) override {
        return std::nullopt;
    }
    ClipboardReadResult set(const ClipboardWriteRequest&) override {
        ++sets;
        return onSet();
    }
    void clear() override { ++clears; }
    void save(const std::string&) override {}
    ClipboardReadResult restore(const std::string& slot) override {
        throw ClipboardServiceError::slotNotFound(slot);
    }
};

TEST(ClipboardMutationResultOwner, APlainServiceIsReportedAsDeliveredAndItsRefusalsStayRefusals) {
    OwnerPlainClipboardService plain;
    // The plain path does no read-back, so delivered is the best it can report, even for a clear
    // that worked.
    EXPECT_EQ(plain.clearResult().outcome, ownerDelivered);
    EXPECT_EQ(plain.clears, 1);
    EXPECT_EQ(plain.setResult(ownerText("x")).outcome, ownerDelivered);

    struct Case {
        const char* name;
        std::function<ClipboardReadResult()> onSet;
        DesktopActionOutcome outcome;
    };
    // Route and reason differ from those the owner gives its own refusals, so wrapping this
    // failure in a new one would show in the outcome.
    const DesktopActionFailure own = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::targetUnavailable, "own",
        std::nullopt, std::nullopt, std::nullopt);
    // A plain service doesn't tell whether it touched the pasteboard, so the error type decides. A
    // ClipboardServiceError other than WriteFailed, such as sizeExceeded(2, 1), counts as raised
    // before writing and is a refusal. WriteFailed may come halfway and a foreign error says
    // nothing of dispatch, so both are possibly applied. A DesktopActionFailure passes unchanged.
    const Case cases[] = {
        {"write failed", []() -> ClipboardReadResult { throw ClipboardServiceError::writeFailed("halfway"); },
         ownerPossiblyApplied},
        {"size exceeded", []() -> ClipboardReadResult { throw ClipboardServiceError::sizeExceeded(2, 1); },
         ownerRefused},
        {"another error", []() -> ClipboardReadResult { throw platform::ForeignError("odd"); },
         ownerPossiblyApplied},
        {"its own failure", [own]() -> ClipboardReadResult { throw own; }, own.outcome()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plain.onSet = c.onSet;
        const auto failure = clipboardErrorOf<DesktopActionFailure>([&] { plain.setResult(ownerText("x")); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(), c.outcome);
    }

    // Requests refused before the plain service is asked.
    const int setsBefore = plain.sets;
    // An empty request carries the write-failed error, which legacyFailure would report as
    // possibly applied. setResult hands it to preDispatchFailure itself, before calling set, so it
    // stays a refusal.
    const auto empty =
        clipboardErrorOf<DesktopActionFailure>([&] { plain.setResult(ClipboardWriteRequest{}); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->causeDescription(), "Failed to write to clipboard: No representations provided.");
    EXPECT_EQ(plain.sets, setsBefore);
    // Trimming leaves nothing, so the slot is refused without asking the service. The message
    // quotes the name as given, with its space and line break.
    const auto blank = clipboardErrorOf<DesktopActionFailure>([&] { plain.restoreResult(" \n"); });
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->outcome(), ownerRefused);
    EXPECT_EQ(blank->message(), "Clipboard slot ' \n' not found.");
    EXPECT_EQ(blank->causeDescription(), "Clipboard slot ' \n' not found.");
    // This name passes the blank check and reaches the service, whose slotNotFound becomes the
    // same kind of refusal.
    const auto unknown = clipboardErrorOf<DesktopActionFailure>([&] { plain.restoreResult("gone"); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->outcome(), ownerRefused);
}

TEST(ClipboardMutationResultOwner, AServiceWithOutcomeFormsAnswersThroughThem) {
    ClipboardSessionFixture session;
    // Held through the base type, so setResult and clearResult have to find the outcome forms by
    // their dynamic cast. Verified is the proof that they did, as the plain path answers delivered
    // at best.
    const std::shared_ptr<ClipboardServiceProtocol> service = session.service();
    EXPECT_EQ(service->setResult(ownerText("rich")).outcome, ownerVerified);
    EXPECT_EQ(service->clearResult().outcome, ownerVerified);
}

TEST(ClipboardMutationResultOwner, AMutationThatNeverRecordsDispatchIsIndeterminate) {
    const auto failure = clipboardErrorOf<DesktopActionFailure>([] {
        // The mutation returns normally but leaves the flag false. perform then throws before
        // calling the verifier, so the true it would return can't make the result verified. No
        // exception was caught, hence no cause.
        ClipboardMutationResultOwner::perform<int>(
            "Clipboard set", [](bool&) { return 1; }, [](const int&) { return true; });
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome(), ownerPossiblyApplied);
    EXPECT_EQ(failure->message(), "Clipboard set completed without recording clipboard dispatch.");
    EXPECT_EQ(failure->causeDescription(), std::nullopt);

    const auto verifyThrew = clipboardErrorOf<DesktopActionFailure>([] {
        ClipboardMutationResultOwner::perform<int>(
            "Clipboard clear",
            [](bool& dispatched) {
                // Set before the read-back throws, so the failure counts as one after dispatch:
                // the write may have been applied, and the error of the read-back is kept as the
                // cause.
                dispatched = true;
                return 1;
            },
            [](const int&) -> bool { throw platform::ForeignError("read-back failed"); });
    });
    ASSERT_TRUE(verifyThrew);
    EXPECT_EQ(verifyThrew->outcome(), ownerPossiblyApplied);
    EXPECT_EQ(verifyThrew->causeDescription(), "read-back failed");
}

} // namespace
