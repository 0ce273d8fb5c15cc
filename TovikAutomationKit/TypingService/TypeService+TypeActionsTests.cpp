/*
 * Runs the typing service against a simulated desktop in which the Notes greeting field starts as
 * "Hello world" and another application, the viewer, is in front. The tests send actions to an
 * exact window, a process or the foreground and compare the field's text, the posted keys and the
 * reported outcome. A recurring rule ties them together: a failure before the first unit stays a
 * refusal or plain error, while a failure after it becomes an indeterminate error that carries the
 * number of units already sent. Some tests replace single service parts to force a refusal, a
 * cancellation or a hang at a chosen point.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceDemoTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Delivery = DesktopActionOutcome::Delivery;
using testing::TypeServiceParts;

class TypeActionsDemoTest : public testing::TypeServiceDemoTest {
protected:
    // Brings the viewer to the front so that Notes is a background target by default; tests of
    // foreground typing activate Notes themselves. The log is cleared last, so the activation does
    // not show up among a test's own calls.
    void SetUp() override {
        TypeServiceDemoTest::SetUp();
        desktop.activate(viewer);
        desktop.clearCallLog();
    }

    // Runs the actions on the main actor with no delay between characters. The delivery validator
    // and lane hooks are null, so the optional continuation is the one caller check in the run.
    TypeService::TypeActionExecutionSummary
    typeInto(const TypeService& typing, const UIAutomationTarget& target,
             const std::vector<TypeAction>& actions,
             const TypeService::DeliveryValidator& continuation = nullptr) {
        // The receiver a focus proof would have found: the greeting field.
        const TypeService::ValidatedReceiverProvider greeting = [this] {
            // Looks the field up on each call, so the element is the one present when the service
            // asks for its receiver.
            return std::optional<ulmark::Element>(ulmark::Element(*desktop.element(notes, "greeting")));
        };
        return platform::MainActor::run([&] {
            return typing.typeActionsTrackingSecureInput(actions, TypingCadence::fixed(0),
                                                         std::string(kDemoSnapshot), target, nullptr,
                                                         continuation, greeting, nullptr, nullptr);
        });
    }
    // Catches the failure as an exception pointer so a test can examine its concrete type. Null
    // means the run finished without throwing, so a non-null check alone proves a failure.
    std::exception_ptr failureTypingInto(const TypeService& typing, const UIAutomationTarget& target,
                                         const std::vector<TypeAction>& actions,
                                         const TypeService::DeliveryValidator& continuation = nullptr) {
        try {
            typeInto(typing, target, actions, continuation);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

TEST_F(TypeActionsDemoTest, AClearedFieldOfABackgroundWindowIsRewrittenThroughAccessibilityAndConfirmed) {
    const auto typing = service(UIInputStrategy::actionFirst);
    const auto summary = typeInto(*typing, UIAutomationTarget::exactWindow(greetingWindow()),
                                  {TypeAction::clear(), TypeAction::text("Bye")});
    EXPECT_EQ(desktop.text(notes, "greeting"), "Bye");
    // Three characters and no key presses, since the whole run went through accessibility edits.
    EXPECT_EQ(summary.result, (TypeResult{3, 0, 0}));
    // Four units: one for the clear, which is a single edit here, and one for each of the three
    // characters. The outcome is confirmed because the target is an exact window whose text could
    // be compared with its baseline.
    EXPECT_EQ(summary.executionResult.outcome,
              DesktopActionOutcome::confirmedChange(
                  DesktopActionOutcome::Route::local,
                  Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                  DesktopActionOutcome::DispatchUnitCount::make(4)));
    EXPECT_EQ(summary.executionResult.path, UIInputExecutionPath::action);
    EXPECT_TRUE(keyPostings().empty());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
    // The operation finalizer ran exactly once for the whole run, not once per action.
    EXPECT_EQ(finalized, 1);
}

TEST_F(TypeActionsDemoTest, UnderSynthOnlyTheSameRunIsWindowTargetedKeysAndConfirmed) {
    const auto typing = service(UIInputStrategy::synthOnly);
    const auto summary = typeInto(*typing, UIAutomationTarget::exactWindow(greetingWindow()),
                                  {TypeAction::clear(), TypeAction::text("Bye")});
    EXPECT_EQ(desktop.text(notes, "greeting"), "Bye");
    // With keys the clear costs two presses instead of one edit: 2 for the clear and 3 for "Bye"
    // give 5 presses, of which 2 typed no character.
    EXPECT_EQ(summary.result, (TypeResult{3, 5, 2}));
    // Five units, one per key press, against four for the accessibility run of the same actions.
    EXPECT_EQ(summary.executionResult.outcome,
              DesktopActionOutcome::confirmedChange(
                  DesktopActionOutcome::Route::local,
                  Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background},
                  DesktopActionOutcome::DispatchUnitCount::make(5)));
    EXPECT_EQ(summary.executionResult.path, UIInputExecutionPath::synth);
    const auto keys = keyPostings();
    ASSERT_FALSE(keys.empty());
    // The viewer is in front during the run, so a key without the Notes process identifier could
    // land in the wrong application.
    for (const auto& posting : keys)
        EXPECT_EQ(posting.pid, notes);
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

TEST_F(TypeActionsDemoTest, AProcessTargetIsNeverConfirmedAndCountsItsUnits) {
    const auto typing = service(UIInputStrategy::actionFirst);
    const auto summary =
        typeInto(*typing, UIAutomationTarget::process(UIAutomationTarget::Process(notes, std::nullopt)),
                 {TypeAction::clear(), TypeAction::text("Bye")});
    EXPECT_EQ(desktop.text(notes, "greeting"), "Bye");
    // The text did change, as checked above, yet the outcome stays unverified: confirmation is
    // planned for exact windows only, and a process target names none.
    EXPECT_EQ(summary.executionResult.outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);
    // Again one unit for the clear and three for the characters; the kind of target does not alter
    // the count.
    EXPECT_EQ(summary.executionResult.outcome.dispatchState().unitCount(),
              DesktopActionOutcome::DispatchUnitCount::make(4));
}

TEST_F(TypeActionsDemoTest, ContinuationFailureBeforeTheFifthCharacterIsIndeterminateWithFourUnits) {
    const auto typing = service(UIInputStrategy::actionFirst);
    int checks = 0;
    const auto error = failureTypingInto(*typing, UIAutomationTarget::exactWindow(greetingWindow()),
                                         {TypeAction::text("abcdef")}, [&] {
                                             // The check runs before each character after the
                                             // first: call 1 precedes "b", call 2 "c", call 3 "d"
                                             // and call 4 "e". Throwing on the fourth call
                                             // therefore leaves "abcd" delivered.
                                             if (++checks == 4)
                                                 throw TovikError::invalidInput("focus moved");
                                         });
    const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error);
    ASSERT_NE(indeterminate, nullptr);
    // Four units are reported and the field, which held "Hello world", ends in "abcd". The count
    // must match the text, because the caller learns from it how much was typed.
    EXPECT_EQ(indeterminate->emittedUnitCount(), 4);
    EXPECT_EQ(indeterminate->delivery(),
              (Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background}));
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello worldabcd");
}

TEST_F(TypeActionsDemoTest, ActionOnlyOnARefusingFieldRefusesFirstAndIsIndeterminateLater) {
    TypeServiceParts parts;
    int edits = 0;
    TargetedTypeInputDriver driver;
    // Lets the first two edits through to the default implementation and refuses later ones. The
    // counter is captured by reference, so the test can raise it between runs to make the same
    // service refuse at once.
    driver.insertText = [&](const std::string& text, std::int32_t pid, const auto& window,
                            KeyboardFocusValidationPhase phase, const auto& receiver) {
        if (++edits > 2)
            return FocusedTextKeyDispatch::unsupported;
        return TargetedTypeInputDriver::defaultInsertText(text, pid, window, phase, receiver);
    };
    parts.targetedInputDriver = driver;
    const auto typing = service(UIInputStrategy::actionOnly, parts);
    const auto target = UIAutomationTarget::process(UIAutomationTarget::Process(notes, std::nullopt));
    const auto laterError = failureTypingInto(*typing, target, {TypeAction::text("xyz")});
    const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(laterError);
    ASSERT_NE(indeterminate, nullptr);
    // "x" and "y" went in and "z" was refused, so two units are out and the error can no longer be
    // a plain refusal.
    EXPECT_EQ(indeterminate->emittedUnitCount(), 2);

    // Refused on the first character: nothing was sent, so the refusal stays a refusal.
    edits = 10;
    // With the counter at 10 the very first edit is refused.
    const auto firstError = failureTypingInto(*typing, target, {TypeAction::text("q")});
    const auto* refusal = platform::errorAs<DesktopActionFailure>(firstError);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::operationUnsupported);
    EXPECT_EQ(refusal->message(), "The focused control does not support this accessibility text edit.");
    // Covers both runs: actionOnly must not fall back to key events when an accessibility edit is
    // refused.
    EXPECT_TRUE(keyPostings().empty());
}

TEST_F(TypeActionsDemoTest, ForegroundActionOnlyHasNoRouteAndAnEmptyRunChangesNothing) {
    const auto typing = service(UIInputStrategy::actionOnly);
    // Foreground plans carry no action route, and actionOnly forbids synthesis, so the run fails
    // with an input error and no key is posted.
    const auto routeError =
        failureTypingInto(*typing, UIAutomationTarget::foreground(), {TypeAction::text("a")});
    const auto* error = platform::errorAs<ActionInputError>(routeError);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(keyPostings().empty());

    // Uses synthFirst so that a route exists and the run gets as far as delivery. Both texts are
    // empty, so 0 units are dispatched and the result is a confirmed absence of change, not an
    // error.
    const auto empty = typeInto(*service(UIInputStrategy::synthFirst), UIAutomationTarget::foreground(),
                                {TypeAction::text(""), TypeAction::text("")});
    EXPECT_EQ(empty.result, (TypeResult{0, 0, 0}));
    EXPECT_EQ(empty.executionResult.outcome,
              DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local));
}

TEST_F(TypeActionsDemoTest, ForegroundRunsTypeGlobalEventsAndReportTheFallback) {
    // Foreground keys go to the frontmost application, so Notes has to be in front for its field
    // to receive them.
    desktop.activate(notes);
    const auto typing = service(UIInputStrategy::actionFirst);
    const auto summary =
        typeInto(*typing, UIAutomationTarget::foreground(),
                 {TypeAction::text("!"), TypeAction::key(SpecialKey::delete_), TypeAction::text("?")});
    // "!" is typed, the delete key removes it again, then "?" is typed, which leaves one added
    // character.
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world?");
    // Two characters and three presses, one of which is the delete key. Deleted characters still
    // count as typed.
    EXPECT_EQ(summary.result, (TypeResult{2, 3, 1}));
    EXPECT_EQ(summary.executionResult.path, UIInputExecutionPath::synth);
    // actionFirst found no action route for the foreground and fell back. The completion step
    // leaves this reason alone for foreground runs.
    EXPECT_EQ(summary.executionResult.fallbackReason, UIInputFallbackReason::missingElement);
    EXPECT_EQ(summary.executionResult.outcome.delivery(),
              (Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}));
}

// The simulated desktop's input hook throws right after the counted event reached the session:
// a foreground special key whose down or up post threw is still released.
TEST_F(TypeActionsDemoTest, AForegroundKeyWhosePostThrowsIsStillReleased) {
    desktop.activate(notes);
    const auto typing = service(UIInputStrategy::synthOnly);
    // One tab press makes two posts, so round 1 throws on the key down and round 2 on the key up.
    for (const std::int64_t throwingPost : {1, 2}) {
        SCOPED_TRACE(throwingPost);
        // The posting log grows across both rounds, so each round examines only the entries after
        // this mark.
        const std::size_t before = keyPostings().size();
        desktop.setInputHook(throwingPost, [] { throw TovikError::serviceUnavailable("posting failed"); });
        EXPECT_TRUE(
            failureTypingInto(*typing, UIAutomationTarget::foreground(), {TypeAction::key(SpecialKey::tab)}));
        // Removes the hook before the next round sets its own count.
        desktop.setInputHook(0, nullptr);
        const auto keys = keyPostings();
        // Two postings in either round. When the down throws, the up still follows as the release;
        // when the up throws, it has already reached the session and no third event is posted.
        ASSERT_EQ(keys.size(), before + 2);
        EXPECT_EQ(keys[before].event.type(), platform::cg::EventType::keyDown);
        EXPECT_EQ(keys[before + 1].event.type(), platform::cg::EventType::keyUp);
        for (std::size_t index = before; index < keys.size(); ++index) {
            EXPECT_EQ(keys[index].tap, platform::cg::EventTapLocation::hidEventTap);
            EXPECT_EQ(keys[index].event.integerValueField(platform::cg::EventField::keyboardEventKeycode),
                      48);
        }
        // Checks the resulting key state as well as the log: without a release, tab (key code 48)
        // would still read as held down.
        EXPECT_FALSE(platform::cg::eventSystem()->keyState(platform::cg::EventSource::hidSystemState, 48));
    }
}

TEST_F(TypeActionsDemoTest, ClearingUnderSynthOnlyIsTwoProcessKeys) {
    const auto typing = service(UIInputStrategy::synthOnly);
    const auto summary = platform::MainActor::run([&] {
        // Calls the clear directly, outside a plan. The last argument is the number of units sent
        // earlier in the sequence, zero here.
        return typing->clearCurrentField(notes, std::nullopt, UIInputStrategy::synthOnly, std::nullopt,
                                         nullptr, nullptr, nullptr, 0);
    });
    // Two keys give two units, and with no window supplied the delivery is process-targeted
    // instead of window-targeted.
    EXPECT_EQ(summary,
              (TypeActionDispatchSummary{
                  2, 2, Delivery{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background},
                  std::nullopt}));
    EXPECT_EQ(desktop.text(notes, "greeting"), "");
}

// A clear that cannot edit through accessibility under `actionOnly` sends nothing: as the first
// unit of a sequence that is a refusal, after earlier units it leaves the sequence indeterminate.
TEST_F(TypeActionsDemoTest, AClearRefusedUnderActionOnlyIsARefusalOnlyBeforeAnyUnit) {
    TypeServiceParts parts;
    // Refuses each replacement, so under actionOnly the clear has no way left to edit the field.
    parts.targetedTextReplacer = [](const std::string&, std::int32_t, const auto&,
                                    KeyboardFocusValidationPhase,
                                    const auto&) { return FocusedTextKeyDispatch::unsupported; };
    const auto typing = service(UIInputStrategy::actionOnly, parts);
    // Runs the same refused clear with a varying number of earlier units, which is the only
    // difference between the two cases below.
    const auto clearAfter = [&](std::int64_t prior) -> std::exception_ptr {
        try {
            platform::MainActor::run([&] {
                typing->clearCurrentField(notes, std::nullopt, UIInputStrategy::actionOnly, std::nullopt,
                                          nullptr, nullptr, nullptr, prior);
            });
        } catch (...) {
            return std::current_exception();
        }
        // Reached only if the clear did not throw; it marks the test as failed, and the null it
        // returns then fails the type checks below.
        ADD_FAILURE() << "cleared";
        return nullptr;
    };
    const auto first = clearAfter(0);
    const auto* refusal = platform::errorAs<DesktopActionFailure>(first);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::operationUnsupported);
    EXPECT_EQ(refusal->message(), "The focused control does not support this accessibility text edit.");

    const auto later = clearAfter(3);
    // A refusal would tell the caller that nothing was sent, which is untrue once three units have
    // gone out.
    EXPECT_EQ(platform::errorAs<DesktopActionFailure>(later), nullptr);
    const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(later);
    ASSERT_NE(indeterminate, nullptr);
    // Exactly the three earlier units: the refused clear adds none of its own.
    EXPECT_EQ(indeterminate->emittedUnitCount(), 3);
    EXPECT_TRUE(keyPostings().empty());
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
}

// Cancelled in the pause after its n-th key, a clear that followed one earlier unit is
// indeterminate with 1 + n units, never a bare cancellation.
TEST_F(TypeActionsDemoTest, ACancelledPauseInAClearCountsTheKeysAlreadySent) {
    for (const std::int64_t cancelledAfterTap : {1, 2}) {
        SCOPED_TRACE(cancelledAfterTap);
        // The key tapper must exist before the service, and the service before the task, so the
        // tapper can only reach the task through this function, which is filled in later.
        auto cancel = std::make_shared<std::function<void()>>();
        auto taps = std::make_shared<std::int64_t>(0);
        TypeServiceParts parts;
        parts.targetedKeyTapper = [cancel, taps, cancelledAfterTap](std::uint16_t, platform::cg::EventFlags,
                                                                    std::int32_t) {
            // Cancels from inside the tap, so the key counts as sent and the cancellation is
            // noticed in the pause that follows it.
            if (++*taps == cancelledAfterTap)
                (*cancel)();
        };
        const auto typing = service(UIInputStrategy::synthOnly, parts);
        // Holds the task back until the cancel function is set. Without it the first tap could
        // call an empty std::function, which throws bad_function_call.
        auto gate = std::make_shared<platform::Latch>(1);
        const std::int32_t pid = notes;
        auto task = platform::Task<TypeActionDispatchSummary>::detached([gate, typing, pid] {
            gate->wait();
            return platform::MainActor::run([&] {
                // The final argument, 1, stands for one unit sent before this clear, so the
                // reported count must include it.
                return typing->clearCurrentField(pid, std::nullopt, UIInputStrategy::synthOnly, std::nullopt,
                                                 nullptr, nullptr, nullptr, 1);
            });
        });
        *cancel = [task] { task.cancel(); };
        // Opened only after the cancel function has been assigned.
        gate->countDown();
        std::exception_ptr error;
        try {
            (void)task.value();
        } catch (...) {
            error = std::current_exception();
        }
        *cancel = nullptr; // the hook held the task that held the hook
        const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error);
        ASSERT_NE(indeterminate, nullptr) << platform::localizedDescriptionOf(error);
        // The earlier unit plus the clear's own keys: 2 when cancelled after the first key, 3
        // after the second.
        EXPECT_EQ(indeterminate->emittedUnitCount(), 1 + cancelledAfterTap);
        EXPECT_EQ(indeterminate->delivery(),
                  (Delivery{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background}));
        // No further key after the cancelled pause.
        EXPECT_EQ(*taps, cancelledAfterTap);
    }
}

// An application whose accessibility does not answer holds only its own lane: the main actor
// stays free, and a run into it ends when the time-out of the read it waits on (the secure-field
// probe's, or the unit's own) passes, before any key and so retry-safe, naming the application
// and the time; a unit left behind on the lane writes nothing once the application answers again.
TEST_F(TypeActionsDemoTest, AHungTargetsRunEndsRetrySafeWhileTheMainActorStaysFree) {
    desktop.setHangScope(notes, platform::sim::HangScope::accessibility);
    // Lets Notes answer again however the test ends, including an early return from a failed
    // assertion.
    const platform::ScopeExit release([&] { desktop.setHung(notes, false); });
    for (const bool probeAnswers : {false, true}) {
        SCOPED_TRACE(probeAnswers ? "the unit's own reads wait" : "the probe waits");
        TypeServiceParts parts;
        // Answers the secure-field question without asking Notes, so the run gets past the probe
        // and waits on the typing unit's own read instead.
        if (probeAnswers)
            parts.focusedElementSecurityProbe = [](std::optional<std::int32_t>) { return false; };
        const auto typing = service(UIInputStrategy::actionFirst, parts);
        desktop.setHung(notes, true);
        // The request must time out while Notes is still hung, so the hang is lifted only after
        // this returns.
        testing::expectTypingTimedOutBeforeAnyKey(
            testing::failureOfARequestIntoAHungApplication(
                desktop, notes, *detachedReads.clock(),
                [this, typing] {
                    (void)typeInto(*typing,
                                   UIAutomationTarget::process(UIAutomationTarget::Process(notes, std::nullopt)),
                                   {TypeAction::text("B")});
                }),
            notes);
        // What the run left on the lane ends before the next case hangs Notes again.
        desktop.setHung(notes, false);
        detachedReads.drain();
        // Checked after the drain, when a leftover unit would have had its chance to write; an
        // earlier check could pass while a late "B" was still on its way.
        EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
        EXPECT_TRUE(keyPostings().empty());
    }
}

// A target that stops answering after a key went out ends the run indeterminate with the keys
// sent so far, and nothing more is posted.
TEST_F(TypeActionsDemoTest, ATargetThatHangsAfterAKeyIsIndeterminateWithTheKeysSent) {
    desktop.setHangScope(notes, platform::sim::HangScope::accessibility);
    const platform::ScopeExit release([&] { desktop.setHung(notes, false); });
    TypeServiceParts parts;
    // The pause after the first character: from here on, Notes answers nothing.
    parts.pause = [this](std::chrono::nanoseconds) { desktop.setHung(notes, true); };
    const auto typing = service(UIInputStrategy::synthOnly, parts);
    const std::exception_ptr error = testing::failureOfARequestIntoAHungApplication(
        desktop, notes, *detachedReads.clock(), [this, typing] {
            (void)typing->typeActionsTrackingSecureInput(
                {TypeAction::text("a"), TypeAction::text("b")}, TypingCadence::fixed(1),
                std::string(kDemoSnapshot),
                UIAutomationTarget::process(UIAutomationTarget::Process(notes, std::nullopt)), nullptr,
                nullptr, nullptr, nullptr, nullptr);
        });
    const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error);
    ASSERT_NE(indeterminate, nullptr) << platform::localizedDescriptionOf(error);
    // Only "a" counts. The unit for "b" timed out on its read before a key was posted.
    EXPECT_EQ(indeterminate->emittedUnitCount(), 1);
    EXPECT_EQ(indeterminate->delivery(),
              (Delivery{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background}));
    // The time-out stays readable as the cause inside the indeterminate error, with the
    // application and the time it was given.
    EXPECT_EQ(indeterminate->causeDescription(),
              "Operation timed out: The focused control of application PID " + std::to_string(notes) +
                  " did not answer within 5.00s");
    // Units and postings differ: one typed character is one unit but two events, so 2 postings
    // agree with the count of 1 above.
    EXPECT_EQ(keyPostings().size(), 2U) << "the first character's down and up alone";
}

} // namespace
} // namespace tovik::automation
