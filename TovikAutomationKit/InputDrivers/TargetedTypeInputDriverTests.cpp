/*
 * Tests the targeted typing driver against a simulated desktop on which the editor runs in the
 * background behind a second application. Some tests call the live default operations and inspect
 * the posted events and the field's text; others replace the function members with lambdas to
 * watch which road specialKey picks. Three outcomes are kept apart throughout: refused with
 * nothing sent, sent, and indeterminate because something may have landed. The desktop keeps its
 * list of postings for the length of a test, so tests with several rows remember the count before
 * each row and look only at what came after.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+Keyboard.hpp"
#include "TovikAutomationKit/InputDrivers/ProcessInputGate.hpp"
#include "TovikAutomationKit/InputDrivers/TargetedTypeInputDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

using Delivery = DesktopActionOutcome::Delivery;
using Phase = KeyboardFocusValidationPhase;
namespace keycode = platform::keyboard::keycode;

// Handed to specialKey as the delivery of a stroke; finding it again in a summary shows that the
// key road was taken, since edits report accessibilityValue.
const Delivery kTargetedKeyDelivery{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background};

// Reduces any exception to its description, so a test can compare the text without naming the
// type. The fixed answer for no exception makes a body that wrongly succeeds fail the comparison.
std::string targetedDriverFailureOf(const std::function<void()>& body) {
    try {
        ulmark::testing::outsideEveryDomain(body);
    } catch (...) {
        return platform::localizedDescriptionOf(std::current_exception());
    }
    return "no failure";
}

// The editor in the background behind a second application, its text field focused with the
// caret at the end.
class TargetedTypeInputDriverTest : public platform::testing::EditorDesktopTest {
protected:
    // The order matters: the desktop must be set up before its backends are installed, and the
    // editor's field is focused before the mixer takes the front.
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
        // The field holds Hello, five units, so location 5 with length 0 is a caret behind the
        // last letter. Typed text is therefore appended and delete removes the o.
        desktop.setFocusedElement(el("field"), platform::Range{5, 0});
        mixer = desktop.launch(platform::testing::mixerApp());
        // Puts the editor in the background; tests then compare the frontmost pid with the mixer
        // to show that typing did not activate the editor.
        desktop.activate(mixer);
    }
    // A read-back that a write outlived ends before the backends go away.
    void TearDown() override {
        detachedReads.drain();
        scoped.reset();
    }

    // Keeps the order of posting and drops events of other types, so indices into the result are
    // positions among key events only.
    std::vector<platform::cg::EventPosting> keyPostings() const {
        std::vector<platform::cg::EventPosting> keys;
        for (const auto& posting : desktop.postedEvents())
            if (posting.event.type() == platform::cg::EventType::keyDown ||
                posting.event.type() == platform::cg::EventType::keyUp)
                keys.push_back(posting);
        return keys;
    }

    // Optional because it is filled in SetUp, once the desktop can supply its backends, and
    // emptied in TearDown after the read-backs have drained.
    std::optional<platform::ScopedBackends> scoped;
    // The live driver's read-backs never meet a real-clock deadline.
    testing::HeldDetachedReads detachedReads;
    std::int32_t mixer = 0;
};

TEST_F(TargetedTypeInputDriverTest, ACharacterOfSeveralCodeUnitsIsOneKeyPairToTheProcess) {
    const std::string thumbsUp = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // U+1F44D U+1F3FD: four UTF-16 units
    ulmark::testing::outsideEveryDomain(
        [&] { TargetedTypeInputDriver::defaultTypeCharacter(thumbsUp, editor); });
    const auto keys = keyPostings();
    // Asserted and not just expected, because keys[0] is read below. One event per unit or per
    // code point would give more than two.
    ASSERT_EQ(keys.size(), 2U);
    for (const auto& posting : keys) {
        // The pid is checked twice, as the address of the posting and below as the field inside
        // the event, since the driver sets the field itself.
        EXPECT_EQ(posting.pid, editor);
        EXPECT_EQ(posting.event.keyboardUnicodeString().size(), 4U);
        EXPECT_EQ(posting.event.integerValueField(platform::cg::EventField::eventTargetUnixProcessID),
                  editor);
        EXPECT_EQ(posting.event.flags().rawValue(), 0U);
    }
    EXPECT_EQ(keys[0].event.type(), platform::cg::EventType::keyDown);
    // The cluster appears once, so the key-up, which carries the same four units, did not insert
    // it again.
    EXPECT_EQ(desktop.text(editor, "field"), "Hello" + thumbsUp);
    EXPECT_EQ(desktop.frontmostPid(), mixer);
}

// What the driver finds before its first event (no process by that pid, one that quit) refuses the
// key with nothing sent, in the words of what it found: a pid below 1 as the request's own mistake,
// a process gone with the hint to list the applications again, by every road of the driver.
TEST_F(TargetedTypeInputDriverTest, DeadProcessesAndAMissingPermissionPostNothing) {
    // A pid that was valid and has ended, unlike 0 and -3, which cannot name a process. The rows
    // expect different reasons for the two kinds.
    const std::int32_t gone = desktop.launch(platform::testing::mixerApp());
    desktop.quit(gone);
    struct Row {
        std::int32_t pid;
        DesktopActionOutcome::RefusalReason reason;
        std::optional<std::string> hint;
        std::optional<StandardErrorCode> code;
    };
    const std::string listAgain = "List the running applications again (`apps`), inspect a window of the one to "
                                  "type into, and type on that inspection.";
    // Only the ended process gets a hint and an error code; listing the applications again would
    // not mend a malformed pid.
    const Row rows[] = {
        {0, DesktopActionOutcome::RefusalReason::invalidRequest, std::nullopt, std::nullopt},
        {-3, DesktopActionOutcome::RefusalReason::invalidRequest, std::nullopt, std::nullopt},
        {gone, DesktopActionOutcome::RefusalReason::targetUnavailable, listAgain, StandardErrorCode::applicationNotFound},
    };
    for (const Row& row : rows) {
        // Two roads post keys and two edit the focused text. All four check the target first, so
        // they must fail alike for the same pid.
        const std::function<void()> roads[] = {
            [&] { TargetedTypeInputDriver::defaultTypeCharacter("a", row.pid); },
            [&] { TargetedTypeInputDriver::defaultTapKey(keycode::a, platform::cg::EventFlags(), row.pid); },
            [&] {
                (void)TargetedTypeInputDriver::defaultInsertText("a", row.pid, std::nullopt, Phase::initial,
                                                                 std::nullopt);
            },
            [&] {
                (void)TargetedTypeInputDriver::defaultPerformTextKey(SpecialKey::delete_, row.pid, std::nullopt,
                                                                     Phase::initial, std::nullopt);
            },
        };
        for (std::size_t road = 0; road < std::size(roads); ++road) {
            SCOPED_TRACE(std::to_string(row.pid) + " road " + std::to_string(road));
            try {
                ulmark::testing::outsideEveryDomain(roads[road]);
                ADD_FAILURE() << "typed into a process that is not running";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local, row.reason));
                // The wording is the same for each row; the reason, hint and code are what tell a
                // bad request from a process that has gone.
                EXPECT_EQ(failure.message(), "Target process identifier is not running: " + std::to_string(row.pid));
                EXPECT_EQ(failure.hint(), row.hint);
                EXPECT_EQ(failure.standardErrorCode(), row.code);
            }
        }
    }
    // Checked before the permission is withdrawn, so this proves the point for the dead processes
    // alone.
    EXPECT_TRUE(keyPostings().empty());
    // From here on the live editor is the target, so the failures below can come only from the
    // missing permission.
    desktop.setPostEventAllowed(false);
    try {
        ulmark::testing::outsideEveryDomain(
            [&] { TargetedTypeInputDriver::defaultTypeCharacter("a", editor); });
        ADD_FAILURE() << "typed without permission";
    } catch (const TovikError& error) {
        // Called directly, the default operation lets the raw error out, as performEvent is not
        // involved.
        EXPECT_TRUE(error.is<TovikError::PermissionDeniedEventSynthesizing>());
    }
    // The same missing permission through tapKeyboardKey passes performEvent and arrives as a
    // refusal.
    const TargetedTypeInputDriver driver;
    try {
        ulmark::testing::outsideEveryDomain(
            [&] { driver.tapKeyboardKey(keycode::a, platform::cg::EventFlags::command(), editor); });
        ADD_FAILURE() << "tapped without permission";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::permissionDenied);
        EXPECT_EQ(failure.message(), "Event Synthesizing permission is required for keyboard delivery.");
        EXPECT_EQ(failure.hint(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
    }
    EXPECT_TRUE(keyPostings().empty());
    EXPECT_EQ(desktop.text(editor, "field"), "Hello");
}

// The generation the keys were meant for ends before the gate's first event: nothing goes out and
// the keys are refused, with what the gate found as the cause; ended after the first event went
// out, the keys are indeterminate.
TEST_F(TargetedTypeInputDriverTest, AGenerationEndedBeforeTheFirstKeyRefusesTheKeys) {
    const std::string ended =
        "Process " + std::to_string(editor) + " no longer runs in the generation its input was meant for.";
    // The value is the index of the event before which the process generation changes: 0 is ahead
    // of the first event, 1 is between the first and the second.
    for (const std::int64_t endsBefore : {0, 1}) {
        SCOPED_TRACE(endsBefore);
        // Declared inside the loop so that each pass starts again at 7. The gate's lookup reads it
        // by reference, so a change made during the post is seen at once.
        std::optional<std::uint64_t> generation = 7;
        // The gate is bound to generation 7 and asks the lambda for the current one, which lets
        // the test end a generation without quitting the editor.
        auto gate = ProcessInputGate::make(editor, platform::cg::InputGate::ProcessPost::privateElsePublic,
                                           std::uint64_t{7}, nullptr, nullptr,
                                           [&generation](std::int32_t) { return generation; });
        const auto events =
            BackgroundInputDriver::keyboardEventPlan(keycode::a, platform::cg::EventFlags(), editor).postingOrder();
        const std::size_t before = keyPostings().size();
        // The callback runs ahead of the event with the given index. Setting 8 at index 0
        // therefore stops the whole run, while at index 1 the first event has already gone.
        const auto run = gate.post(events, [&](std::int64_t index) {
            if (index == endsBefore)
                generation = 8;
        });
        try {
            ProcessInputGate::requireTyped(run, gate, editor);
            ADD_FAILURE() << "every key went out";
        } catch (const DesktopActionFailure& failure) {
            // A refusal is right only for the pass in which nothing was posted; the other pass
            // must not land here.
            EXPECT_EQ(endsBefore, 0);
            EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                       DesktopActionOutcome::RefusalReason::targetUnavailable));
            EXPECT_EQ(failure.message(), "Target process identifier is not running: " + std::to_string(editor));
            // The gate's own finding is kept as the cause, while the message stays the same as for
            // a process found dead before any event.
            EXPECT_EQ(failure.causeDescription(), ended);
            EXPECT_EQ(keyPostings().size(), before);
        } catch (const InputDeliveryIndeterminateError& error) {
            EXPECT_EQ(endsBefore, 1);
            // A missing count is read as 0 and fails, so the error has to say that at least one
            // unit went out.
            EXPECT_GE(error.emittedUnitCount().value_or(0), 1);
            EXPECT_GT(keyPostings().size(), before);
        }
    }
}

// The simulated desktop's input hook throws right after the counted event reached the process,
// so that post fails although the key went down.
TEST_F(TargetedTypeInputDriverTest, AKeyPostThatThrowsLeavesNoKeyDownInTheProcess) {
    // Describes the key events from a given position on, such as "down 55", so that a row compares
    // only its own postings.
    const auto keyLines = [&](std::size_t from) {
        std::vector<std::string> lines;
        const auto keys = keyPostings();
        for (std::size_t index = from; index < keys.size(); ++index) {
            EXPECT_EQ(keys[index].pid, editor);
            lines.push_back(
                std::string(keys[index].event.type() == platform::cg::EventType::keyDown ? "down " : "up ") +
                std::to_string(
                    keys[index].event.integerValueField(platform::cg::EventField::keyboardEventKeycode)));
        }
        return lines;
    };
    // Built from the same error as the hook throws, so equality shows that the driver passes the
    // failure on in its own words.
    const std::string failed = TovikError::serviceUnavailable("posting failed").localizedDescription();
    using KeyLines = std::vector<std::string>;
    // 55 is the Command key and 0 is A. The modifier encloses the key, and it must be the last one
    // released.
    const KeyLines wholeTap{"down 55", "down 0", "up 0", "up 55"};
    // If post 1 throws, Command is already down, so A is not pressed and only 55 is released. If
    // post 2 throws, A is down as well, and both come up, A first. From post 3 on only releases
    // remain, and they are still carried out.
    struct Row {
        std::int64_t throwingPost;
        KeyLines expected;
    };
    // Command-A tapped into the background editor.
    for (const Row& row :
         std::vector<Row>{{1, {"down 55", "up 55"}}, {2, wholeTap}, {3, wholeTap}, {4, wholeTap}}) {
        SCOPED_TRACE(row.throwingPost);
        const std::size_t before = keyPostings().size();
        // Counts posts from now, so throwingPost 2 fails on the second event of this row, whatever
        // earlier rows posted.
        desktop.setInputHook(row.throwingPost,
                             [] { throw TovikError::serviceUnavailable("posting failed"); });
        EXPECT_EQ(targetedDriverFailureOf([&] {
                      TargetedTypeInputDriver::defaultTapKey(keycode::a, platform::cg::EventFlags::command(),
                                                             editor);
                  }),
                  failed);
        // Disarmed before the result is read, so the hook cannot carry over into the next row.
        desktop.setInputHook(0, nullptr);
        EXPECT_EQ(keyLines(before), row.expected);
    }
    // A character as its text: one key pair, whichever post throws.
    for (const std::int64_t throwingPost : {1, 2}) {
        // The pair has no modifiers, so both rows expect the same two lines: a throw at the down
        // still sends the up, and a throw at the up comes after it has arrived.
        SCOPED_TRACE(throwingPost);
        const std::size_t before = keyPostings().size();
        desktop.setInputHook(throwingPost, [] { throw TovikError::serviceUnavailable("posting failed"); });
        EXPECT_EQ(
            targetedDriverFailureOf([&] { TargetedTypeInputDriver::defaultTypeCharacter("é", editor); }),
            failed);
        desktop.setInputHook(0, nullptr);
        EXPECT_EQ(keyLines(before), (KeyLines{"down 0", "up 0"}));
    }
}

TEST_F(TargetedTypeInputDriverTest, KeysWithoutAnAccessibilityEditAreUnsupportedEvenForADeadProcess) {
    // Pid 0 would be refused by the liveness check. The answer unsupported, instead of an
    // exception, proves that the key is sorted out before the process is looked at.
    for (const SpecialKey key : {SpecialKey::return_, SpecialKey::tab, SpecialKey::escape,
                                 SpecialKey::upArrow, SpecialKey::downArrow, SpecialKey::pageUp,
                                 SpecialKey::f3, SpecialKey::capsLock, SpecialKey::clear, SpecialKey::help})
        EXPECT_EQ(TargetedTypeInputDriver::defaultPerformTextKey(key, 0, std::nullopt, Phase::initial,
                                                                 std::nullopt),
                  FocusedTextKeyDispatch::unsupported)
            << platform::rawValue(key);
    // Delete has one, so a dead process is refused.
    EXPECT_EQ(targetedDriverFailureOf([] {
                  TargetedTypeInputDriver::defaultPerformTextKey(SpecialKey::delete_, 0, std::nullopt,
                                                                 Phase::initial, std::nullopt);
              }),
              "Target process identifier is not running: 0");
}

// Both operations are replaced, so the test follows only the choice in specialKey; neither the
// field nor the event system takes part.
TEST_F(TargetedTypeInputDriverTest, SpecialKeysFollowTheStrategy) {
    std::vector<SpecialKey> edits;
    std::vector<std::uint16_t> taps;
    FocusedTextKeyDispatch editAnswer = FocusedTextKeyDispatch::unsupported;
    TargetedTypeInputDriver driver;
    // Answers with whatever editAnswer holds at the time of the call, which lets the steps below
    // change the control's behaviour without a new driver.
    driver.performTextKey = [&](SpecialKey key, std::int32_t, const auto&, Phase, const auto&) {
        edits.push_back(key);
        return editAnswer;
    };
    driver.tapKey = [&](std::uint16_t code, platform::cg::EventFlags flags, std::int32_t) {
        // Special keys are tapped without modifiers on both the direct road and the fallback.
        EXPECT_EQ(flags.rawValue(), 0U);
        taps.push_back(code);
    };
    const auto press = [&](SpecialKey key, UIInputStrategy strategy) {
        return driver.specialKey(key, editor, std::nullopt, Phase::initial, std::nullopt, strategy,
                                 kTargetedKeyDelivery);
    };

    EXPECT_EQ(press(SpecialKey::forwardDelete, UIInputStrategy::synthOnly),
              (TypeActionDispatchSummary{1, 1, kTargetedKeyDelivery, std::nullopt}));
    // synthOnly must not even try the edit; the recorded tap, 117 for forwardDelete, is all that
    // happened.
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(taps, std::vector<std::uint16_t>{117});

    // Here the edit is tried first and turned down, so the summary names the fallback reason. The
    // second tap, 51, belongs to delete.
    EXPECT_EQ(
        press(SpecialKey::delete_, UIInputStrategy::actionFirst),
        (TypeActionDispatchSummary{1, 1, kTargetedKeyDelivery, UIInputFallbackReason::attributeUnsupported}));
    EXPECT_EQ(taps, (std::vector<std::uint16_t>{117, 51}));

    // Emptied so that the check after the refusal speaks only of the actionOnly press.
    taps.clear();
    try {
        press(SpecialKey::delete_, UIInputStrategy::actionOnly);
        ADD_FAILURE() << "actionOnly fell back to a key event";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(),
                  DesktopActionOutcome::RefusalReason::operationUnsupported);
        EXPECT_EQ(failure.message(), "The focused control does not support this accessibility text edit.");
        EXPECT_EQ(failure.hint(), "This host sends no key events to this application; write the field's whole "
                                  "text with `type` on its element instead.");
    }
    EXPECT_TRUE(taps.empty());

    // Nothing to change counts as handled: even under actionOnly the press returns an empty
    // summary and is not refused, because the fallback is not entered.
    editAnswer = FocusedTextKeyDispatch::noChange;
    EXPECT_EQ(press(SpecialKey::home, UIInputStrategy::actionOnly), TypeActionDispatchSummary{});
    editAnswer = FocusedTextKeyDispatch::accessibilityValue;
    EXPECT_EQ(press(SpecialKey::space, UIInputStrategy::actionFirst),
              (TypeActionDispatchSummary{
                  1, 0, Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                  std::nullopt}));
    // Still empty after noChange and accessibilityValue, so neither answer was followed by a key.
    EXPECT_TRUE(taps.empty());
}

// An edit the field answered unsupported went out: the key that falls back after it and is turned
// away before it is sent is unknown, naming the edit; with nothing written it stays a refusal.
TEST_F(TargetedTypeInputDriverTest, AKeyRefusedAfterAnEditAnsweredUnsupportedIsUnknown) {
    const std::string noKeyEvents = "The focused control does not support this accessibility text edit.";
    const std::string noPermission = "Event Synthesizing permission is required for keyboard delivery.";
    // Crosses the two unsupported answers with the two ways a key can be turned away. Only the
    // edit's answer decides whether the result is unknown; the refusal text is the same in both
    // halves.
    const struct {
        const char* name;
        FocusedTextKeyDispatch edit;
        UIInputStrategy strategy;
        std::string refusal;
        bool unknown;
    } cases[] = {
        {"answered, no key events", FocusedTextKeyDispatch::answeredUnsupported, UIInputStrategy::actionOnly,
         noKeyEvents, true},
        {"answered, no permission", FocusedTextKeyDispatch::answeredUnsupported, UIInputStrategy::actionFirst,
         noPermission, true},
        {"unwritten, no key events", FocusedTextKeyDispatch::unsupported, UIInputStrategy::actionOnly, noKeyEvents,
         false},
        {"unwritten, no permission", FocusedTextKeyDispatch::unsupported, UIInputStrategy::actionFirst, noPermission,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetedTypeInputDriver driver;
        driver.performTextKey = [&](SpecialKey, std::int32_t, const auto&, Phase, const auto&) { return c.edit; };
        // Throws the raw permission error, which performEvent maps to noPermission. In the
        // actionOnly cases this is not reached, since the policy check throws before the tap.
        driver.tapKey = [](std::uint16_t, platform::cg::EventFlags, std::int32_t) {
            throw TovikError::permissionDeniedEventSynthesizing();
        };
        try {
            driver.specialKey(SpecialKey::delete_, editor, std::nullopt, Phase::initial, std::nullopt, c.strategy,
                              kTargetedKeyDelivery);
            ADD_FAILURE() << "no failure";
        } catch (const DesktopActionFailure& failure) {
            // Without a write the refusal must come out untouched, with its message exactly as it
            // was raised.
            if (!c.unknown) {
                EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
                EXPECT_EQ(failure.message(), c.refusal);
                continue;
            }
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::indeterminate);
            // The write may have landed, so repeating the key could delete a second character.
            EXPECT_EQ(failure.outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
            // The one unit is the accessibility write, as the delivery below confirms; the key
            // that was turned away adds nothing to the count.
            EXPECT_EQ(failure.outcome().dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::one());
            EXPECT_EQ(failure.outcome().delivery(),
                      (Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background}));
            // The original refusal is kept at the end of the longer message, so the reason why the
            // keys stopped is not lost.
            EXPECT_EQ(failure.message(), "The accessibility text write was answered unsupported and may have "
                                         "landed; the keys that followed sent nothing: " +
                                             c.refusal);
        }
    }
}

// The same key is pressed twice by different roads on one field: Hello becomes Hell by an edit and
// then Hel by a posted stroke.
TEST_F(TargetedTypeInputDriverTest, TheLiveDriverEditsTheBackgroundFieldOrPostsTheKey) {
    const TargetedTypeInputDriver driver;
    ulmark::testing::outsideEveryDomain([&] {
        EXPECT_EQ(driver.specialKey(SpecialKey::delete_, editor, std::nullopt, Phase::initial, std::nullopt,
                                    UIInputStrategy::actionFirst, kTargetedKeyDelivery),
                  (TypeActionDispatchSummary{
                      1, 0, Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                      std::nullopt}));
    });
    EXPECT_EQ(desktop.text(editor, "field"), "Hell");
    // The edit alone changed the text. The list being empty here also means that the two events
    // counted below belong to the second press.
    EXPECT_TRUE(keyPostings().empty());
    ulmark::testing::outsideEveryDomain([&] {
        // synthOnly skips the edit, so the next letter can go only through a key event.
        driver.specialKey(SpecialKey::delete_, editor, std::nullopt, Phase::initial, std::nullopt,
                          UIInputStrategy::synthOnly, kTargetedKeyDelivery);
    });
    EXPECT_EQ(desktop.text(editor, "field"), "Hel");
    const auto keys = keyPostings();
    ASSERT_EQ(keys.size(), 2U);
    EXPECT_EQ(keys[0].event.integerValueField(platform::cg::EventField::keyboardEventKeycode),
              keycode::delete_);
    // Neither the edit nor the stroke brought the editor to the front.
    EXPECT_EQ(desktop.frontmostPid(), mixer);
}

TEST_F(TargetedTypeInputDriverTest, ACancelledTaskTapsNothing) {
    // Holds the task back until it has been cancelled. Without the latch the tap might run before
    // the cancellation and the test would depend on timing.
    auto gate = std::make_shared<platform::Latch>(1);
    // Shared ownership lets the detached task keep the counter and the latch alive by itself,
    // independent of the test's own scope.
    auto taps = std::make_shared<int>(0);
    auto task = platform::Task<void>::detached([gate, taps] {
        gate->wait();
        TargetedTypeInputDriver driver;
        driver.tapKey = [taps](std::uint16_t, platform::cg::EventFlags, std::int32_t) { ++*taps; };
        // The pid need not exist: tapKey is replaced, and performEvent throws at its cancellation
        // check before the delivery is called.
        driver.tapKeyboardKey(keycode::a, platform::cg::EventFlags::command(), 4242);
    });
    task.cancel();
    gate->countDown();
    // Reading the task's value waits for its end and rethrows its error, so the count checked next
    // is final.
    EXPECT_THROW(task.value(), platform::CancellationError);
    EXPECT_EQ(*taps, 0);
}

} // namespace
} // namespace tovik::automation
