/*
 * Drives the focused-text edits against a scripted field and checks both the returned dispatch and
 * the writes that reached the field. The script holds the text and selection in memory, and its
 * access object feeds them to the driver and records each value and caret that gets past the
 * driver's own guards. Tests set up a script, run one edit and compare the recordings, so an edit
 * that reports success without writing is caught too. Later tests make the caret step fail, cancel
 * at chosen moments, or change the window and receiver to show which failures come before a write
 * and which after.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"

namespace tovik::automation {
namespace {

using platform::Range;
using platform::ax::ElementRef;
using EditState = BackgroundInputDriver::FocusedTextEditState;
using EditResult = BackgroundInputDriver::FocusedTextValueResult;
using EditAccess = BackgroundInputDriver::FocusedTextEditAccess<ElementRef>;
using Phase = KeyboardFocusValidationPhase;

// Elements compare by value here, so a node with a different second number stands for another
// control.
const ElementRef kEditField = ElementRef::node(4242, 21, 1);

// One focused field whose text and selection the edits change; the writes are recorded.
struct FocusedTextEditScript {
    // Cleared to play a process in which nothing has the focus.
    std::optional<ElementRef> focused = kEditField;
    bool editable = true;
    std::optional<std::string> text = "abc";
    // Empty by default, which the driver treats as a caret at the end of the text.
    std::optional<Range> selection;
    // Makes the field answer unsupported before the guard runs, so nothing is recorded.
    bool refusesValue = false;
    std::function<FocusedTextKeyDispatch()> selectAnswer; // replaces the selection write
    std::optional<ExactWindowFocusSnapshot> snapshot;
    // Runs after the text has changed but before the driver gets the result, the point where a
    // test can cancel between value and caret.
    std::function<void()> afterWrite;
    std::vector<std::string> values;
    // Holds caret writes that took effect; a caret already in place leaves no entry.
    std::vector<Range> carets;

    // The callbacks capture this script by pointer, so it has to outlive the access object and the
    // edit that uses it.
    EditAccess access() {
        return EditAccess(
            [this] { return focused; }, [](const ElementRef& a, const ElementRef& b) { return a == b; },
            [this](const ElementRef&) { return editable; }, [this](const ElementRef&) { return text; },
            [this](const ElementRef&) { return selection; }, [this](const ElementRef&) { return snapshot; },
            [](const ElementRef&) {},
            [this](const std::string& written, const ElementRef&,
                   const std::function<void()>& beforeMutation) {
                if (refusesValue)
                    return EditResult::unsupported();
                // The guard comes before the recording, so a guard that throws leaves both the
                // list and the text as they were.
                beforeMutation();
                values.push_back(written);
                text = written;
                if (afterWrite)
                    afterWrite();
                // Writing the value leaves the selection alone, so the driver has to place the
                // caret in a second step.
                return EditResult::accessibilityValue(EditState{text, selection});
            },
            [this](Range range, const ElementRef&, const std::function<bool()>& beforeMutation) {
                // A scripted answer bypasses the guard and the recording, which lets a test fail
                // the caret step on its own.
                if (selectAnswer)
                    return selectAnswer();
                // A true answer from this guard means that the selection is already as wanted, so
                // the write is skipped and reported as no change.
                if (beforeMutation())
                    return FocusedTextKeyDispatch::noChange;
                carets.push_back(range);
                selection = range;
                return FocusedTextKeyDispatch::accessibilityValue;
            });
    }
};

// Runs a key without an exact window, so no receiver check can interfere with the edit under test.
FocusedTextKeyDispatch editKey(FocusedTextEditScript& script, SpecialKey key) {
    return BackgroundInputDriver::performFocusedTextKey(key, std::nullopt, Phase::initial, std::nullopt,
                                                        script.access());
}

TEST(BackgroundInputDriverFocusedTextKeys, InsertReplacesTheSelectionOrAppends) {
    FocusedTextEditScript selected;
    // Selects the "b" of "abc". Putting "xy" there gives "axyc", and the caret goes to 1 + 2 = 3.
    selected.selection = Range{1, 1};
    EXPECT_EQ(BackgroundInputDriver::insertTextIntoFocusedText("xy", std::nullopt, Phase::initial,
                                                               std::nullopt, selected.access()),
              FocusedTextKeyDispatch::accessibilityValue);
    EXPECT_EQ(selected.values, std::vector<std::string>{"axyc"});
    EXPECT_EQ(selected.carets, (std::vector<Range>{Range{3, 0}}));

    // With no selection the text goes to the end, and the caret follows to 3 + 2 = 5.
    FocusedTextEditScript unselected;
    EXPECT_EQ(BackgroundInputDriver::insertTextIntoFocusedText("xy", std::nullopt, Phase::initial,
                                                               std::nullopt, unselected.access()),
              FocusedTextKeyDispatch::accessibilityValue);
    EXPECT_EQ(unselected.values, std::vector<std::string>{"abcxy"});
    EXPECT_EQ(unselected.carets, (std::vector<Range>{Range{5, 0}}));
}

TEST(BackgroundInputDriverFocusedTextKeys, ReplaceWritesEvenAnAbsentValueButInsertAndKeysNeedOne) {
    FocusedTextEditScript absent;
    // A field that reports no text can still be overwritten, because replacing needs no old text
    // to build on.
    absent.text.reset();
    EXPECT_EQ(BackgroundInputDriver::replaceFocusedText("Bye", std::nullopt, Phase::initial, std::nullopt,
                                                        absent.access()),
              FocusedTextKeyDispatch::accessibilityValue);
    EXPECT_EQ(absent.values, std::vector<std::string>{"Bye"});
    EXPECT_EQ(absent.carets, (std::vector<Range>{Range{3, 0}}));

    FocusedTextEditScript noValue;
    noValue.text.reset();
    EXPECT_EQ(BackgroundInputDriver::insertTextIntoFocusedText("x", std::nullopt, Phase::initial,
                                                               std::nullopt, noValue.access()),
              FocusedTextKeyDispatch::unsupported);
    // Delete needs the old text to know what remains, so it gives up before a write, as inserting
    // does.
    EXPECT_EQ(editKey(noValue, SpecialKey::delete_), FocusedTextKeyDispatch::unsupported);
    EXPECT_TRUE(noValue.values.empty());

    // The same text already there: nothing written, and the caret already at the end.
    FocusedTextEditScript same;
    same.text = "Bye";
    // The caret has to match as well: with another selection the caret would be moved and the
    // answer would be a change, not noChange.
    same.selection = Range{3, 0};
    EXPECT_EQ(BackgroundInputDriver::replaceFocusedText("Bye", std::nullopt, Phase::initial, std::nullopt,
                                                        same.access()),
              FocusedTextKeyDispatch::noChange);
    EXPECT_TRUE(same.values.empty());
}

// Each row lists the writes a key should cause. Keys that edit produce a value, and a caret if it
// has to move; caret keys produce no value. For example, delete on "abc" without a selection
// starts from caret 3, removes {2, 1}, writes "ab" and places the caret at 2.
TEST(BackgroundInputDriverFocusedTextKeys, EditingKeysWorkOnWholeCharactersOfTheWorkingSelection) {
    const std::string emoji = "a\xF0\x9F\x98\x80"; // "a" + one emoji of two UTF-16 units
    struct Case {
        const char* name;
        std::string text;
        // Given as the field would report it, before clamping, so that rows can hold a range
        // beyond the text.
        std::optional<Range> selection;
        SpecialKey key;
        FocusedTextKeyDispatch dispatch;
        std::vector<std::string> values;
        std::vector<Range> carets;
    };
    const std::vector<Case> cases{
        {"delete at start",
         "abc",
         Range{0, 0},
         SpecialKey::delete_,
         FocusedTextKeyDispatch::noChange,
         {},
         {}},
        {"delete without selection",
         "abc",
         std::nullopt,
         SpecialKey::delete_,
         FocusedTextKeyDispatch::accessibilityValue,
         {"ab"},
         {Range{2, 0}}},
        {"delete after emoji",
         emoji,
         Range{3, 0},
         SpecialKey::delete_,
         FocusedTextKeyDispatch::accessibilityValue,
         {"a"},
         {Range{1, 0}}},
        {"delete selection",
         "abcdef",
         Range{1, 3},
         SpecialKey::delete_,
         FocusedTextKeyDispatch::accessibilityValue,
         {"aef"},
         {Range{1, 0}}},
        // The caret already stands where the deletion leaves it: only the value is written.
        {"forward delete emoji",
         emoji,
         Range{1, 0},
         SpecialKey::forwardDelete,
         FocusedTextKeyDispatch::accessibilityValue,
         {"a"},
         {}},
        {"forward delete at end",
         "abc",
         Range{3, 0},
         SpecialKey::forwardDelete,
         FocusedTextKeyDispatch::noChange,
         {},
         {}},
        {"space",
         "abc",
         Range{1, 1},
         SpecialKey::space,
         FocusedTextKeyDispatch::accessibilityValue,
         {"a c"},
         {Range{2, 0}}},
        {"left of selection",
         "abcdef",
         Range{2, 3},
         SpecialKey::leftArrow,
         FocusedTextKeyDispatch::accessibilityValue,
         {},
         {Range{2, 0}}},
        {"right of selection",
         "abcdef",
         Range{2, 3},
         SpecialKey::rightArrow,
         FocusedTextKeyDispatch::accessibilityValue,
         {},
         {Range{5, 0}}},
        {"left at start",
         "abc",
         Range{0, 0},
         SpecialKey::leftArrow,
         FocusedTextKeyDispatch::noChange,
         {},
         {}},
        {"left over emoji",
         emoji,
         Range{3, 0},
         SpecialKey::leftArrow,
         FocusedTextKeyDispatch::accessibilityValue,
         {},
         {Range{1, 0}}},
        {"right over emoji",
         emoji,
         Range{1, 0},
         SpecialKey::rightArrow,
         FocusedTextKeyDispatch::accessibilityValue,
         {},
         {Range{3, 0}}},
        {"inside emoji",
         emoji,
         Range{2, 0},
         SpecialKey::rightArrow,
         FocusedTextKeyDispatch::accessibilityValue,
         {},
         {Range{3, 0}}},
        {"home",
         "abc",
         Range{2, 0},
         SpecialKey::home,
         FocusedTextKeyDispatch::accessibilityValue,
         {},
         {Range{0, 0}}},
        {"end",
         "abc",
         Range{0, 0},
         SpecialKey::end,
         FocusedTextKeyDispatch::accessibilityValue,
         {},
         {Range{3, 0}}},
        // A selection past the end is clamped there first.
        {"clamped delete",
         "abc",
         Range{9, 4},
         SpecialKey::delete_,
         FocusedTextKeyDispatch::accessibilityValue,
         {"ab"},
         {Range{2, 0}}},
        {"clamped left",
         "abc",
         Range{9, 0},
         SpecialKey::leftArrow,
         FocusedTextKeyDispatch::accessibilityValue,
         {},
         {Range{2, 0}}},
    };
    for (const Case& testCase : cases) {
        // A fresh script for each row keeps recorded writes and moved carets from leaking into the
        // next one.
        FocusedTextEditScript script;
        script.text = testCase.text;
        script.selection = testCase.selection;
        EXPECT_EQ(editKey(script, testCase.key), testCase.dispatch) << testCase.name;
        EXPECT_EQ(script.values, testCase.values) << testCase.name;
        EXPECT_EQ(script.carets, testCase.carets) << testCase.name;
    }
}

TEST(BackgroundInputDriverFocusedTextKeys, KeysWithoutAnAccessibilityEditAreUnsupported) {
    for (const SpecialKey key :
         {SpecialKey::upArrow, SpecialKey::downArrow, SpecialKey::pageUp, SpecialKey::pageDown,
          SpecialKey::return_, SpecialKey::tab, SpecialKey::escape, SpecialKey::f5}) {
        // The field is editable and has text, so the unsupported answer can come from nothing but
        // the key.
        FocusedTextEditScript script;
        EXPECT_EQ(editKey(script, key), FocusedTextKeyDispatch::unsupported) << platform::rawValue(key);
        EXPECT_TRUE(script.values.empty());
        EXPECT_TRUE(script.carets.empty());
    }
    // A value the field answered unsupported was written all the same: the keys that follow know it.
    FocusedTextEditScript refused;
    refused.refusesValue = true;
    // The distinct answer tells a field that was asked and declined from an edit that was not
    // attempted.
    EXPECT_EQ(editKey(refused, SpecialKey::delete_), FocusedTextKeyDispatch::answeredUnsupported);
    FocusedTextEditScript notEditable;
    notEditable.editable = false;
    // Home writes no value, yet it needs an editable field just as the deleting keys do.
    EXPECT_EQ(editKey(notEditable, SpecialKey::home), FocusedTextKeyDispatch::unsupported);
}

// Runs an edit that must throw after its value was written, and checks the whole outcome. The
// cause is the one part that varies between callers, as it carries the reason of the caret step.
void expectUnconfirmedSelection(const std::function<void()>& body, const std::string& cause) {
    try {
        body();
        // Reached when the edit returns normally, which would hide from the caller that the caret
        // was not confirmed.
        ADD_FAILURE() << "no failure";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::indeterminate);
        EXPECT_EQ(
            failure.outcome().delivery(),
            (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                            DesktopActionOutcome::Delivery::Mode::background}));
        // One unit counts as dispatched, the value write, even though the edit as a whole failed.
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(),
                  DesktopActionOutcome::DispatchUnitCount::one());
        EXPECT_EQ(failure.outcome().evidence(), DesktopActionOutcome::Evidence::completionUnknown);
        EXPECT_EQ(failure.message(), "The text value was written, but its selection could not be confirmed.");
        EXPECT_EQ(failure.hint(), "Observe the exact target before deciding whether to retry typing.");
        EXPECT_EQ(failure.causeDescription(), cause);
    }
}

TEST(BackgroundInputDriverFocusedTextKeys, ACaretFailureAfterTheWriteIsIndeterminate) {
    FocusedTextEditScript refusedCaret;
    // The refusal is a return value, not an exception, so the driver has to supply the cause text
    // itself.
    refusedCaret.selectAnswer = [] { return FocusedTextKeyDispatch::unsupported; };
    expectUnconfirmedSelection(
        [&] {
            BackgroundInputDriver::replaceFocusedText("Bye", std::nullopt, Phase::initial, std::nullopt,
                                                      refusedCaret.access());
        },
        "Accessibility attribute is not supported");
    // Shows that the text did reach the field before the failure, which is why the outcome cannot
    // be a refusal.
    EXPECT_EQ(refusedCaret.values, std::vector<std::string>{"Bye"});

    FocusedTextEditScript throwingCaret;
    throwingCaret.selectAnswer = []() -> FocusedTextKeyDispatch {
        // On its own this error says that nothing was dispatched. That would be untrue after a
        // value write, so the driver must wrap it and keep just its message as the cause.
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            "caret refused", std::nullopt, std::nullopt, std::nullopt);
    };
    // Space writes "abc " first, because the missing selection means the end of the text, and then
    // meets the throwing caret.
    expectUnconfirmedSelection([&] { editKey(throwingCaret, SpecialKey::space); }, "caret refused");

    // Nothing written (the value was already there): the caret's error and refusal pass as they are.
    FocusedTextEditScript unwritten;
    unwritten.text = "Bye";
    // The same refusal as above, but now it comes back as a plain result, since the field already
    // holds "Bye".
    unwritten.selectAnswer = [] { return FocusedTextKeyDispatch::unsupported; };
    EXPECT_EQ(BackgroundInputDriver::replaceFocusedText("Bye", std::nullopt, Phase::initial, std::nullopt,
                                                        unwritten.access()),
              FocusedTextKeyDispatch::unsupported);
}

TEST(BackgroundInputDriverFocusedTextKeys, CancellationAfterTheWriteIsIndeterminateBeforeItACancellation) {
    // Shared ownership keeps the script alive for the detached task, whose access object points
    // into it.
    auto script = std::make_shared<FocusedTextEditScript>();
    // The gate holds the task back until it has been cancelled, so the result does not depend on
    // thread timing.
    auto gate = std::make_shared<platform::Latch>(1);
    auto task = platform::Task<FocusedTextKeyDispatch>::detached([script, gate] {
        gate->wait();
        return BackgroundInputDriver::replaceFocusedText("Bye", std::nullopt, Phase::initial, std::nullopt,
                                                         script->access());
    });
    // Cancelling has to come before the gate opens; the other way round, the edit could finish
    // first.
    task.cancel();
    gate->countDown();
    // The guarded write checks cancellation itself, so nothing is written.
    EXPECT_THROW(task.value(), platform::CancellationError);
    EXPECT_TRUE(script->values.empty());

    // Cancelled once the value is written: the caret is never placed.
    auto written = std::make_shared<FocusedTextEditScript>();
    auto start = std::make_shared<platform::Latch>(1);
    // The hook must cancel a task that exists only after the script has been captured, so it goes
    // through a shared slot that is filled in later.
    auto cancelDuringWrite = std::make_shared<std::function<void()>>();
    written->afterWrite = [cancelDuringWrite] { (*cancelDuringWrite)(); };
    auto writing = platform::Task<FocusedTextKeyDispatch>::detached([written, start] {
        start->wait();
        return BackgroundInputDriver::replaceFocusedText("Bye", std::nullopt, Phase::initial, std::nullopt,
                                                         written->access());
    });
    *cancelDuringWrite = [writing] { writing.cancel(); };
    // Opened after the slot is filled, because the write calls the hook, and calling an empty
    // std::function throws.
    start->countDown();
    // The cancellation arrives after the text was stored, so it is reported as the cause of an
    // unconfirmed selection and not as a cancellation.
    expectUnconfirmedSelection([&] { writing.value(); },
                               platform::CancellationError().localizedDescription());
    *cancelDuringWrite = nullptr; // the hook held the task that held the hook
    EXPECT_EQ(written->values, std::vector<std::string>{"Bye"});
    // The check between the two writes stops the edit before the caret step.
    EXPECT_TRUE(written->carets.empty());
}

TEST(BackgroundInputDriverFocusedTextKeys, TheExactWindowPinsTheReceiver) {
    // The field's frame runs from (120, 140) to (320, 164) and so lies within these bounds, which
    // reach from (100, 100) to (500, 400).
    const platform::Rect bounds{{100, 100}, {400, 300}};
    const FocusedElementIdentity receipt{
        4242, 7, "AXTextField", std::nullopt, std::string("greeting"), platform::Rect{{120, 140}, {200, 24}}};
    // Carries a receipt for the field, so the driver also demands the receiver that the caller
    // validated.
    const UIAutomationTarget::ExactWindow pinned(WindowMutationIdentity{7, 4242, 99, bounds, false}, bounds,
                                                 receipt);
    // The same window without a receipt: the focused element must still pass the window check, but
    // no validated receiver is needed.
    const UIAutomationTarget::ExactWindow unpinned(WindowMutationIdentity{7, 4242, 99, bounds, false}, bounds,
                                                   std::nullopt);
    ExactWindowFocusSnapshot snapshot;
    snapshot.processIdentifier = 4242;
    snapshot.windowID = 7;
    snapshot.frame = receipt.frame;
    snapshot.role = "AXTextField";
    snapshot.identifier = "greeting";
    // This is the element that gets compared with the caller's validated receiver.
    snapshot.nativeElement = RetainedFocusElement{kEditField};
    const std::string mismatch =
        "The Accessibility text receiver no longer matches the exact target; observe it again.";
    // Returns the refusal's message so that each case fits in one comparison; an edit that goes
    // through gives a text that matches no refusal.
    const auto refusal = [&](FocusedTextEditScript& script, const UIAutomationTarget::ExactWindow& window,
                             const std::optional<ElementRef>& validated) {
        try {
            BackgroundInputDriver::insertTextIntoFocusedText("x", window, Phase::initial, validated,
                                                             script.access());
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().refusalReason(),
                      DesktopActionOutcome::RefusalReason::targetUnavailable);
            return failure.message();
        }
        return std::string("no refusal");
    };

    FocusedTextEditScript none;
    none.focused.reset();
    EXPECT_EQ(BackgroundInputDriver::insertTextIntoFocusedText("x", std::nullopt, Phase::initial,
                                                               std::nullopt, none.access()),
              FocusedTextKeyDispatch::unsupported);
    // The missing focus that was just "unsupported" without a window is an error once an exact
    // target is named.
    EXPECT_EQ(refusal(none, unpinned, std::nullopt), mismatch);

    FocusedTextEditScript right;
    right.snapshot = snapshot;
    // A receipt without the caller's validated receiver is refused even on the right element.
    EXPECT_EQ(refusal(right, pinned, std::nullopt), mismatch);
    // A validated receiver that is a different element fails as well, though the snapshot matches
    // the receipt.
    EXPECT_EQ(refusal(right, pinned, ElementRef::node(4242, 22, 1)), mismatch);
    // The refusals came before the value write, so the field still holds "abc" for the next steps.
    EXPECT_TRUE(right.values.empty());
    EXPECT_EQ(BackgroundInputDriver::insertTextIntoFocusedText("x", pinned, Phase::initial, kEditField,
                                                               right.access()),
              FocusedTextKeyDispatch::accessibilityValue);
    // Continues on the same script: the caret now stands at 4, after "abcx", so "y" gives "abcxy".
    EXPECT_EQ(BackgroundInputDriver::insertTextIntoFocusedText("y", unpinned, Phase::continuation,
                                                               std::nullopt, right.access()),
              FocusedTextKeyDispatch::accessibilityValue);
    EXPECT_EQ(right.values, (std::vector<std::string>{"abcx", "abcxy"}));

    FocusedTextEditScript outside;
    outside.snapshot = snapshot;
    // Moves the field to (900, 900), beyond the window's far corner at (500, 400), while
    // everything else still matches.
    outside.snapshot->frame = platform::Rect{{900, 900}, {20, 20}};
    // Even without a receipt, the element's place in the window is checked before text is written.
    EXPECT_EQ(refusal(outside, unpinned, std::nullopt), mismatch);
}

} // namespace
} // namespace tovik::automation
