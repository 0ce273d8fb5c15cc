/*
 * Checks the exact-window keyboard focus proof in two settings. The first fixture runs
 * ExactWindowKeyboardFocusProof alone: its readers answer from one shared Script, and outcome()
 * builds a proof, runs it and turns the return or the exception into a string the tests compare.
 * The second fixture runs UIAutomationService over a simulated desktop whose accessibility backend
 * gives away a secure field's text. There the backend override goes in after the base fixture is
 * set up and comes out before that fixture is torn down. Time limits are tested by moving a manual
 * clock once the read in question is known to be blocked.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundKeyboardFocusRemediation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowKeyboardFocusProof.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace facade_keyboard_focus_tests {

using namespace std::chrono_literals;
using platform::Rect;
using Phase = KeyboardFocusValidationPhase;

// The first sentence is spelled out here while the remediation comes from its constant, so
// rewording the first sentence in the proof breaks these tests and rewording the remediation does
// not.
const std::string notOnTarget = "Exact-window keyboard focus is not on the target window at dispatch. " +
                                std::string(BackgroundKeyboardFocusRemediation::message);
// Unlike the other two texts this one has no remediation appended, so a sheet refusal cannot be
// mistaken for focus being elsewhere.
const std::string sheet =
    "The exact parent window has an attached sheet at dispatch. Dismiss the sheet first (inspect the "
    "window and click one of the sheet's buttons), then inspect it again and type.";

// The detail must bring its own full stop; one space joins it to the text on either side.
std::string staleReceipt(const std::string& detail) {
    return "Exact focused-element receipt is stale: " + detail + " " +
           std::string(BackgroundKeyboardFocusRemediation::message);
}

// The readers the proof is given, answering what the test scripts; a clock that never moves
// unless the test moves it, and worker lanes of the test's own.
class KeyboardFocusProofTest : public ::testing::Test {
protected:
    // The process id and start value also name the worker lane in the runDetached calls, so the
    // drain in TearDown waits on the same lane the proof's reads use.
    static constexpr std::int32_t pid = 42;
    static constexpr std::uint64_t start = 9;
    static constexpr std::int64_t window = 7;

    // Runs before the fixture's members are destroyed, so a read that a test abandoned is finished
    // before the pool goes away.
    void TearDown() override {
        // Queued behind anything still held, so the lane has drained once this answers.
        EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(
                      pid, start, 30.0, std::nullopt, [] { return 1; }, pool),
                  1);
    }

    // The readers capture the shared Script rather than the fixture, so a read still running late
    // on a lane has a live object to answer from. Changes made through *state also show in proofs
    // built earlier.
    ExactWindowKeyboardFocusProof proof() {
        const auto script = state;
        return ExactWindowKeyboardFocusProof(
            [script](std::int32_t asked) {
                // This reader alone leaves a trace, which lets a test tell whether the proof asked
                // for the process's focus or went to an expected-identity reader.
                script->focusAsks.push_back(asked);
                return script->focus;
            },
            [script](const FocusedElementIdentity&) { return script->initialAnswer(); },
            [script](const FocusedElementIdentity&) { return script->continuationAnswer(); },
            [script](std::int32_t) { return script->keyWindow; },
            [script](const WindowMutationIdentity&, const Rect&) { return script->windowValid; }, pool,
            clock);
    }

    // The frame's centre is (200, 160), well inside the window's 100 to 500 by 100 to 400, so an
    // unaltered snapshot passes containment.
    static ExactWindowFocusSnapshot field() {
        ExactWindowFocusSnapshot snapshot;
        snapshot.processIdentifier = pid;
        snapshot.windowID = window;
        snapshot.frame = Rect(150, 150, 100, 20);
        snapshot.role = "AXTextField";
        snapshot.title = "Name";
        return snapshot;
    }

    // Repeats the process, window, role, title and frame of field(), so the two match until a test
    // alters one side; a change to either function has to be made in both.
    static FocusedElementIdentity expectedField() {
        return FocusedElementIdentity{pid,    window,       "AXTextField",
                                      "Name", std::nullopt, Rect(150, 150, 100, 20)};
    }

    // How the proof failed, or "passed".
    std::string outcome(std::optional<FocusedElementIdentity> expected = std::nullopt,
                        Phase phase = Phase::initial) {
        try {
            // The snapshot that require returns is dropped: here a return without an exception is
            // what counts as passing.
            proof().require(identity, bounds, expected, phase);
            return "passed";
        } catch (...) {
            return failureText(std::current_exception());
        }
    }

    // A refusal with nothing sent as "refused: <message>", a plain error by its description.
    static std::string failureText(const std::exception_ptr& failure) {
        // Tried first because a refusal before the first key arrives as this type, while the
        // continuation phase throws a TovikError that falls through to the plain description
        // below.
        if (const auto* refused = platform::errorAs<DesktopActionFailure>(failure)) {
            const DesktopActionOutcome& outcome = refused->outcome();
            // The four conditions must hold together. If one is off, the prefix becomes "failed: "
            // and the comparison with refusal() fails even when the message is right.
            const bool nothingSent = outcome.state() == DesktopActionOutcome::State::refused &&
                                     outcome.dispatchState().is<DesktopActionOutcome::DispatchState::None>() &&
                                     outcome.refusalReason() == DesktopActionOutcome::RefusalReason::targetUnavailable &&
                                     outcome.retrySafety() == DesktopActionOutcome::RetrySafety::safe;
            return (nothingSent ? "refused: " : "failed: ") + refused->message();
        }
        return platform::localizedDescriptionOf(failure);
    }

    // Before the first key: the input is refused for the reason, nothing sent.
    static std::string refusal(const std::string& reason) { return "refused: " + reason; }
    // Between keys: the plain error the sender counts its keys around.
    static std::string continuationFailure(const std::string& reason) {
        // Goes through the same error factory and description the caller would see, so the tests
        // follow the wrapping around the reason instead of copying it.
        return TovikError::invalidInput("target", reason).localizedDescription();
    }

    // The defaults describe a desktop where the proof passes: focus, key window and both receiver
    // answers agree on process 42 and window 7. A test then breaks just the part it is about.
    struct Script {
        std::optional<ExactWindowFocusSnapshot> focus = field();
        std::optional<ExactKeyWindowSnapshot> keyWindow = ExactKeyWindowSnapshot{pid, window, false, false, std::nullopt};
        bool windowValid = true;
        // A resolution can hold either a snapshot or a receipt error, so a test can replace this
        // with a function that answers either one.
        std::function<DetachedExactWindowFocusReader::FocusResolution()> initialAnswer = [] {
            return field();
        };
        // Tests that run an expected receiver through both phases script this along with
        // initialAnswer, since the proof takes a separate reader for each phase.
        std::function<DetachedExactWindowFocusReader::FocusResolution()> continuationAnswer = [] {
            return field();
        };
        // A list rather than a flag, so a test can check both which process was asked about and
        // that it was asked just once.
        std::vector<std::int32_t> focusAsks;
    };

    std::shared_ptr<Script> state = std::make_shared<Script>();
    WindowMutationIdentity identity{window, pid, start, Rect(100, 100, 400, 300), false};
    // Spans x from 100 to 500 and y from 100 to 400; the edge cases in the tests are worked out
    // from these numbers, and the identity above carries the same rectangle.
    Rect bounds{100, 100, 400, 300};
    AXObservationWorkerPool pool;
    // Time stands still here until a test advances it, so a slow machine cannot push a read in
    // these proofs past its deadline.
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
};

// The table breaks one thing at a time, without an expected receiver, and runs in both phases.
// Check 12 needs a receipt to compare with, so it stands apart at the end.
TEST_F(KeyboardFocusProofTest, TheThirteenChecksRefuseInOrder) {
    struct Case {
        std::string name;
        std::function<void(Script&)> change;
        // The bare reason; the loop wraps it as a refusal or as a continuation error, depending on
        // the phase.
        std::string reason;
    };
    // Case 11 puts the centre at x = 450 + 100 / 2 = 500, exactly the window's right edge, which
    // must count as outside. Case 10 keeps its origin inside the window, so it is the zero width
    // that gets it refused.
    const std::vector<Case> cases = {
        {"1 no focused element", [](Script& s) { s.focus.reset(); }, notOnTarget},
        {"2 focus of another process", [](Script& s) { s.focus->processIdentifier = 43; }, notOnTarget},
        {"3 focus without a window id", [](Script& s) { s.focus->windowID.reset(); }, notOnTarget},
        {"4 focus in another window", [](Script& s) { s.focus->windowID = 8; }, notOnTarget},
        {"5 no key window", [](Script& s) { s.keyWindow.reset(); }, notOnTarget},
        {"6 key window of another process", [](Script& s) { s.keyWindow->processIdentifier = 43; },
         notOnTarget},
        {"7 key window without an id", [](Script& s) { s.keyWindow->windowID.reset(); }, notOnTarget},
        {"8 another key window", [](Script& s) { s.keyWindow->windowID = 8; }, notOnTarget},
        {"9 an attached sheet", [](Script& s) { s.keyWindow->hasAttachedSheet = true; }, sheet},
        {"10 an empty frame", [](Script& s) { s.focus->frame = Rect(150, 150, 0, 20); }, notOnTarget},
        {"11 centre on the maximum edge", [](Script& s) { s.focus->frame = Rect(450, 150, 100, 20); },
         notOnTarget},
        {"13 the window no longer validates", [](Script& s) { s.windowValid = false; }, notOnTarget},
        // A sheet is reported only once the focus and key window agree.
        {"order: window before sheet",
         [](Script& s) {
             // Two things are wrong at once, and the expected text shows which check speaks first.
             s.focus->windowID = 8;
             s.keyWindow->hasAttachedSheet = true;
         },
         notOnTarget},
    };
    for (const Case& c : cases) {
        for (const Phase phase : {Phase::initial, Phase::continuation}) {
            *state = Script{};
            // The script has to be fresh here: case 1 empties the focus that case 2 writes
            // through, and dereferencing an empty optional is undefined.
            c.change(*state);
            EXPECT_EQ(outcome(std::nullopt, phase),
                      phase == Phase::initial ? refusal(c.reason) : continuationFailure(c.reason))
                << c.name;
        }
    }
    *state = Script{};
    // The control for the table: an unchanged script passes, so the refusals above come from the
    // changes and not from the fixture.
    EXPECT_EQ(outcome(), "passed");
    // The reset just before also emptied the list, so the single entry belongs to the one
    // outcome() call above.
    EXPECT_EQ(state->focusAsks, std::vector<std::int32_t>{pid}) << "the owner's focus, read once";

    // 12: the expected receiver must be the one focused.
    state->initialAnswer = [] {
        // Differs from the expected receiver in its role alone; process, window, title and frame
        // still agree.
        ExactWindowFocusSnapshot other = field();
        other.role = "AXTextArea";
        return DetachedExactWindowFocusReader::FocusResolution(other);
    };
    EXPECT_EQ(outcome(expectedField()), refusal(notOnTarget));
    // The one entry is left from the earlier call without a receipt; the call with a receipt added
    // none.
    EXPECT_TRUE(state->focusAsks.size() == 1u) << "with a receipt the expected-identity reader answers";
}

// Containment is judged by the centre of the focused frame, with 100 <= x < 500 and 100 <= y <
// 400. No expected receiver is given, so moving the frame about cannot cause a mismatch.
TEST_F(KeyboardFocusProofTest, ContainmentTakesTheMinimumEdgesInAndAnyFocusedElementOfTheKeyWindowPasses) {
    state->focus->frame = Rect(50, 50, 100, 100); // centre (100, 100): the window's origin
    EXPECT_EQ(outcome(), "passed");
    state->focus->frame = Rect(450, 350, 100, 100); // centre (500, 400): its far corner
    EXPECT_EQ(outcome(), refusal(notOnTarget));
    // The frame starts at y = 300, inside the window, yet is refused because its centre lies past
    // 400: overlapping the window is not enough.
    state->focus->frame = Rect(110, 300, 10, 300); // centre (115, 450): below it
    EXPECT_EQ(outcome(), refusal(notOnTarget));
}

// A frame mismatch is worded differently in the two phases, while a window mismatch keeps the same
// detail in both; only the wrapping around it changes.
TEST_F(KeyboardFocusProofTest, ReceiptErrorsAreStaleAndAMovedReceiverIsWordedInTheContinuationPhase) {
    // The error is copied into the returned function, which runs after this helper's argument has
    // gone.
    const auto answering = [](FocusedElementReceiptError error) {
        return [error] { return DetachedExactWindowFocusReader::FocusResolution(error); };
    };
    state->initialAnswer = answering(FocusedElementReceiptError::frameMismatch());
    state->continuationAnswer = answering(FocusedElementReceiptError::frameMismatch());
    EXPECT_EQ(outcome(expectedField(), Phase::initial),
              refusal(staleReceipt("The focused element frame changed.")));
    EXPECT_EQ(outcome(expectedField(), Phase::continuation),
              continuationFailure(staleReceipt("The keyboard receiver moved or changed window; it could no "
                                               "longer be found in the target window.")));
    state->initialAnswer = answering(FocusedElementReceiptError::windowMismatch());
    state->continuationAnswer = answering(FocusedElementReceiptError::windowMismatch());
    const std::string otherWindow = staleReceipt("The focused element belongs to a different window.");
    EXPECT_EQ(outcome(expectedField(), Phase::initial), refusal(otherWindow));
    EXPECT_EQ(outcome(expectedField(), Phase::continuation), continuationFailure(otherWindow));
}

TEST_F(KeyboardFocusProofTest, FramesOfTheExpectedReceiverAreComparedOnlyInTheInitialPhase) {
    // The frame lies 30 points lower than the receipt's, with its centre at (200, 190), still
    // inside the window. Containment therefore passes, and only the comparison with the receipt
    // can refuse it.
    const auto moved = [] {
        ExactWindowFocusSnapshot snapshot = field();
        snapshot.frame = Rect(150, 180, 100, 20);
        return DetachedExactWindowFocusReader::FocusResolution(snapshot);
    };
    state->initialAnswer = moved;
    state->continuationAnswer = moved;
    // A receiver may shift within its window between keys without stopping the input, but the same
    // shift before the first key is refused, as the next line checks.
    EXPECT_EQ(outcome(expectedField(), Phase::continuation), "passed");
    EXPECT_EQ(outcome(expectedField(), Phase::initial), refusal(notOnTarget));

    ExactWindowFocusSnapshot untitled = field();
    untitled.title.reset();
    // The continuation phase relaxes the frame alone: a title that has vanished still does not
    // match "Name".
    EXPECT_FALSE(
        ExactWindowKeyboardFocusProof::focusedElementMatches(untitled, expectedField(), Phase::continuation));
    // Without an expected receiver there is nothing to compare, so a missing title does no harm.
    EXPECT_TRUE(ExactWindowKeyboardFocusProof::focusedElementMatches(untitled, std::nullopt, Phase::initial));
    untitled.role.reset();
    FocusedElementIdentity roleless = expectedField();
    EXPECT_FALSE(
        ExactWindowKeyboardFocusProof::focusedElementMatches(untitled, roleless, Phase::continuation));
}

TEST_F(KeyboardFocusProofTest, AReadHeldPastItsDeadlineRefusesAndItsLateAnswerIsDropped) {
    const auto gate = std::make_shared<platform::Latch>(1);
    // Opens the gate when the test leaves early too; otherwise the held read would keep its lane
    // blocked and TearDown would wait behind it. The count is checked first because the normal
    // path has already brought it to zero.
    platform::ScopeExit open([gate]() noexcept {
        if (gate->remaining() > 0)
            gate->countDown();
    });
    // Counted down once the read is on its lane, so the deadline passes while it is held there.
    const auto entered = std::make_shared<platform::Latch>(1);
    const auto script = state;
    const ExactWindowKeyboardFocusProof holding(
        [script, gate, entered](std::int32_t) {
            entered->countDown();
            // Holds the worker thread rather than the clock, so the read cannot answer before the
            // deadline however the threads are scheduled.
            gate->wait();
            return script->focus;
        },
        [](const FocusedElementIdentity&) {
            return DetachedExactWindowFocusReader::FocusResolution(field());
        },
        [](const FocusedElementIdentity&) {
            return DetachedExactWindowFocusReader::FocusResolution(field());
        },
        [script](std::int32_t) { return script->keyWindow; },
        [](const WindowMutationIdentity&, const Rect&) { return true; }, pool, clock);
    // Taken before the proof starts. As the clock does not move, the proof's own deadline must
    // equal this instant, which pins the limit at 200 ms.
    const auto deadline = clock->now() + std::chrono::duration_cast<std::chrono::nanoseconds>(200ms);
    // Runs on another thread because require blocks until the read answers or times out, and this
    // thread has to move the clock meanwhile.
    auto run = platform::Task<std::string>::detached([&] {
        try {
            holding.require(identity, bounds, std::nullopt, Phase::initial);
            return std::string("passed");
        } catch (...) {
            return failureText(std::current_exception());
        }
    });
    // The order matters: first the read is on its lane, then the proof is asleep until the
    // expected deadline, and only then does time move. Advancing earlier would let the deadline be
    // reckoned from the later time and never be reached.
    entered->wait();
    clock->waitForSleeperAt(deadline);
    clock->advance(200ms);
    // A read that times out is told like focus in the wrong place, with nothing sent.
    EXPECT_EQ(run.value(), refusal(notOnTarget));
    // The abandoned read is still running on its lane; its answer, once it comes, changes nothing.
    gate->countDown();
    // Queued on the same lane, so an answer of 1 shows that the late read has finished and the
    // lane still takes work.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(
                  pid, start, 30.0, std::nullopt, [] { return 1; }, pool),
              1);
}

// ---- The facade over the simulated desktop -------------------------------------------------

// Answers the text of one element as its value, as an accessibility layer that leaks a secure
// field's text would.
class SecretRevealingAXBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;
    platform::ax::AttributeRead copyAttributeValue(const platform::ax::ElementRef& e,
                                                   std::string_view a) override {
        // Just the one attribute of the one element is replaced; its role, title and frame still
        // come from the simulated desktop.
        if (secret && e == *secret && a == "AXValue")
            return platform::ax::AttributeRead{0, platform::Value::string("hunter2")};
        return inner_->copyAttributeValue(e, a);
    }
    // While empty, reads pass straight through, so the backend can be built before the element is
    // looked up.
    std::optional<platform::ax::ElementRef> secret;
};

class FacadeFocusedElementTest : public testing::ClickServiceSceneTest {
protected:
    // The base goes first because the desktop and the editor process used below come from it.
    void SetUp() override {
        ClickServiceSceneTest::SetUp();
        platform::sim::Desktop::WindowSpec vault;
        vault.name = "vault";
        vault.title = "Vault";
        vault.frame = Rect(800, 400, 300, 200);
        platform::sim::Desktop::NodeSpec pin;
        pin.name = "pin";
        pin.role = "AXTextField";
        pin.subrole = "AXSecureTextField";
        pin.title = "PIN";
        pin.frame = Rect(10, 40, 200, 24);
        pin.text = "hunter2";
        pin.secure = true;
        pin.settable = {"AXValue", "AXFocused"};
        vault.children.push_back(pin);
        vaultID = desktop.openWindow(editor, vault);
        revealing = std::make_shared<SecretRevealingAXBackend>(desktop.backends().ax);
        // Looked up after openWindow, since the element does not exist until its window does.
        revealing->secret = *desktop.element(editor, "pin");
        platform::Backends leaking = desktop.backends();
        leaking.ax = revealing;
        // From here code that asks for the current accessibility backend gets the leaking one.
        scoped.emplace(leaking);
    }

    // The override ends before the base dismantles the desktop it forwards to.
    void TearDown() override {
        scoped.reset();
        ClickServiceSceneTest::TearDown();
    }

    // Takes whatever store holds at the time of the call, so a test that replaces the store must
    // ask for a new facade to have it used.
    std::shared_ptr<UIAutomationService> facade() {
        return std::make_shared<UIAutomationService>(
            store, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, {}),
            nullptr, synthetic, nullptr, nullptr, nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, coordinator);
    }

    std::uint32_t vaultID = 0;
    std::shared_ptr<SecretRevealingAXBackend> revealing;
    std::optional<platform::ScopedBackends> scoped;
};

// Covers the three ways the text could get out: a focus read by process, a focus read without one,
// and a write with its result or error. The backend is first shown to give the text away, so an
// absent value means the facade held it back.
TEST_F(FacadeFocusedElementTest, ASecureFieldsTextIsNeverReportedOrQuotedEvenWhenTheLayerExposesIt) {
    const auto focus = facade();
    desktop.setFocusedElement(*desktop.element(editor, "pin"), std::nullopt);
    // The test's own reads are made on its thread, outside every domain.
    EXPECT_EQ(AutomationElement(ulmark::Element(*revealing->secret)).value(), platform::Value::string("hunter2"))
        << "the layer does expose it";
    const auto info = focus->getFocusedElement(editor);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->role, "AXTextField");
    EXPECT_EQ(info->title, "PIN");
    // The value alone is withheld; the role, title, window and application are still reported.
    EXPECT_EQ(info->value, std::nullopt);
    EXPECT_EQ(info->windowID, std::int64_t{vaultID});
    EXPECT_EQ(info->processId, editor);
    EXPECT_EQ(info->applicationName, "TextEditor");
    EXPECT_EQ(info->bundleIdentifier, "com.example.TextEditor");
    // The next read names no process, so the editor is made active for its focus to be the one
    // found.
    desktop.activate(editor);
    const auto systemWide = focus->getFocusedElement();
    ASSERT_TRUE(systemWide);
    EXPECT_EQ(systemWide->value, std::nullopt);

    // A value write on it is refused, and neither the refusal nor a result quotes the text.
    WindowContext context = windowContext();
    context.windowTitle = "Vault";
    context.windowID = vaultID;
    context.windowBounds = *desktop.windowFrame(vaultID);
    context.windowMutationIdentity = *SystemIdentityResolver::windowMutationIdentity(vaultID);
    DetectedElement leaked;
    leaked.id = "pin";
    leaked.type = ElementType::textField;
    // The snapshot element carries the text as well, so a refusal that quoted the element's stored
    // value would be caught.
    leaked.value = "hunter2";
    leaked.bounds = *AutomationElement(ulmark::Element(*revealing->secret)).frame();
    leaked.isEnabled = true;
    // The snapshot read the field's title, as it reads every element's words.
    leaked.attributes = {{"role", "AXTextField"}, {"subrole", "AXSecureTextField"}, {"title", "PIN"}};
    DetectedElements elements;
    elements.textFields = {leaked};
    // The facade made at the start keeps the earlier store; the write below calls facade() again
    // to get one that knows this snapshot.
    store = InMemorySnapshotManager::containing(
        ElementDetectionResult{kSnapshot, "", elements,
                               DetectionMetadata(0.1, 1, "Ulmark", {}, context, false)},
        {600, 25, false, false}, nullptr);
    try {
        const auto result =
            facade()->setValueWithOutcome("pin", UIElementValue::string("x"), std::string(kSnapshot));
        ADD_FAILURE() << "written; old " << result.payload.oldValue.value_or("-") << " new "
                      << result.payload.newValue.value_or("-");
    } catch (const platform::Error& error) {
        // The absence of the text is checked apart from the wording that follows, so a reworded
        // refusal and a leak show up as different failures.
        EXPECT_EQ(error.localizedDescription().find("hunter2"), std::string::npos)
            << error.localizedDescription();
        EXPECT_NE(error.localizedDescription().find("Cannot set value on pin textField: PIN: Direct value setting is not allowed for secure text fields"),
                  std::string::npos)
            << error.localizedDescription();
    }

    // An ordinary field's value is reported.
    preset(editor, "body", "AXValue", platform::Value::string("Dear diary"));
    // The counterpart to the secure field: a plain field's value comes through the same call, so
    // the missing value above is not simply a reader that reports none.
    desktop.setFocusedElement(*desktop.element(editor, "body"), std::nullopt);
    EXPECT_EQ(focus->getFocusedElement(editor)->value, "Dear diary");
    // Process 0 gives an empty answer rather than an error.
    EXPECT_EQ(focus->getFocusedElement(0), std::nullopt);
}

// The focused element of an application whose accessibility does not answer is read on that
// application's lane: the main actor stays free meanwhile, and the request ends with a time-out
// naming the application once the reads' time has passed on the read-budget clock.
TEST_F(FacadeFocusedElementTest, AHungApplicationsFocusedElementEndsWithATimeOutWhileTheMainActorStaysFree) {
    const auto focus = facade();
    desktop.setFocusedElement(*desktop.element(editor, "body"), std::nullopt);
    // The scope is chosen before the hang is switched on, so the application stops answering
    // accessibility from the start.
    desktop.setHangScope(editor, platform::sim::HangScope::accessibility);
    desktop.setHung(editor, true);
    // Lets the application answer again on an early exit too, so the blocked read can end.
    const platform::ScopeExit release([&] { desktop.setHung(editor, false); });
    auto reading = platform::Task<std::string>::detached([&] {
        try {
            (void)focus->getFocusedElement(editor);
        } catch (const TovikError& error) {
            // Another TovikError gets a prefix, so it cannot equal the expected time-out text even
            // if its description did.
            return error.is<TovikError::Timeout>() ? error.localizedDescription()
                                                   : "other: " + error.localizedDescription();
        }
        return std::string("answered");
    });
    // Without this wait the checks below could run before the read had reached the application,
    // and would prove nothing about a hang.
    desktop.waitUntilBlocked(editor, 1);
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
    EXPECT_FALSE(reading.isFinished());
    // An hour is far beyond the 2 seconds in the expected text, so the read's time is surely used
    // up in one step.
    detachedReads.clock()->advance(std::chrono::hours(1));
    EXPECT_EQ(reading.value(),
              ApplicationReadLane::timedOut("The focused element of " +
                                                DetachedAXActionRunner::applicationName(
                                                    DetachedAXActionRunner::CallTarget{editor, std::nullopt}),
                                            2.0)
                  .localizedDescription());
    EXPECT_NE(reading.value().find("TextEditor"), std::string::npos) << reading.value();

    // Once it answers again, its focus is read as before.
    desktop.setHung(editor, false);
    const auto info = focus->getFocusedElement(editor);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->processId, editor);
}

// Runs the proof through the facade's own readers instead of scripted ones. The vault holds no
// element but the PIN field, so focus on "body" is in another window.
TEST_F(FacadeFocusedElementTest, TheFacadeProvesItsOwnWindowsFocusThroughItsReaders) {
    const auto focus = facade();
    desktop.setFocusedElement(*desktop.element(editor, "body"), std::nullopt);
    // The vault is not the key window: whatever the timing, focus is not on it.
    const WindowMutationIdentity vault = *SystemIdentityResolver::windowMutationIdentity(vaultID);
    try {
        // The identity and frame are the vault's current ones, so the refusal comes from where the
        // focus is and not from an outdated target.
        focus->requireExactWindowKeyboardFocus(vault, *desktop.windowFrame(vaultID), std::nullopt,
                                               Phase::initial);
        ADD_FAILURE() << "proved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure.message(), notOnTarget);
    }
}

} // namespace facade_keyboard_focus_tests
} // namespace tovik::automation
