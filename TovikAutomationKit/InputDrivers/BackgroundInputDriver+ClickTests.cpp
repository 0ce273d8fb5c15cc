/*
 * Runs the background click against a simulated desktop and checks both what it reports and what
 * reached the processes. The fixture loads an editor scene, puts another application in front,
 * pins the document window's identity and bounds, and installs a window list that counts its
 * reads. The tests click through a helper that supplies this receipt, or call single steps of the
 * driver directly, and then compare the outcome or the error text. The read count is cleared at
 * the end of the set-up, so a count still at zero shows that a click was refused before the list
 * was consulted. The last two tests need no desktop and work on a scripted element and on outcomes
 * built by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriverTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

using testing::backgroundInputErrorText;

using platform::Value;
using platform::ValueBox;
using ulmark::MouseButton;
using Mechanism = DesktopActionOutcome::Delivery::Mechanism;
using Mode = DesktopActionOutcome::Delivery::Mode;

// Repeats the driver's text, whose constant is local to its own source file, so a change of
// wording has to be made in both places.
const char* const kClickFinalDispatchStale =
    "Exact-window background pointer receipt changed before final dispatch";

// How a click found to be on a receipt the window no longer holds is refused, nothing sent.
std::string backgroundClickStaleRefusal(const std::string& changed) {
    // Follows the form in which the tests compare errors: the kind, the message, then the hint
    // after a slash. The stale text is built by TovikError, and only the hint is spelled out.
    return "refused: " + TovikError::snapshotStale(changed).localizedDescription() +
           " / Inspect the window again with desktop_inspect and retry with its new snapshot ID.";
}

// Counts the reads of the window list it passes on.
class ClickCountingWindowList final : public platform::cg::WindowListBackend {
public:
    explicit ClickCountingWindowList(std::shared_ptr<platform::cg::WindowListBackend> inner)
        : inner_(std::move(inner)) {}
    std::optional<Value> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) override {
        // Only this call is counted. A lookup of a window level goes through uncounted, so zero
        // reads says nothing about levels.
        ++reads;
        return inner_->copyWindowInfo(options, relativeToWindow);
    }
    std::optional<std::int32_t> windowLevelForKey(std::int32_t key) override {
        return inner_->windowLevelForKey(key);
    }

    // Atomic, so that reads made on different threads are all counted.
    std::atomic<std::int64_t> reads{0};

private:
    std::shared_ptr<platform::cg::WindowListBackend> inner_;
};

// The TextEditor scene with another application frontmost, the document window pinned as an
// observation would have pinned it.
class BackgroundClickTest : public ::testing::Test {
protected:
    // The order matters: the counting list has to be in place before the backends are installed,
    // and the window has to exist before its identity can be pinned.
    void SetUp() override {
        auto seams = desktop.backends();
        // Wraps the simulated list instead of replacing it, so the driver sees the real state of
        // the scene while its reads are counted.
        windowList = std::make_shared<ClickCountingWindowList>(seams.windowList);
        seams.windowList = windowList;
        scoped.emplace(seams);
        // The first process the scene launches is the editor.
        editor =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        document = *desktop.windowID(editor, "document");
        platform::sim::Desktop::WindowSpec notes;
        notes.name = "notes";
        notes.title = "Notes";
        // Spans x 900 to 1200 and y 500 to 700, well away from the points clicked in these tests,
        // so it never covers the document there.
        notes.frame = platform::Rect(900, 500, 300, 200);
        platform::sim::Desktop::AppSpec other;
        other.name = "Notes";
        other.bundleIdentifier = "com.example.Notes";
        other.windows = {notes};
        otherApp = desktop.launch(other);
        // Puts the editor in the background. A click that activated it would then show up as a
        // change of the frontmost process.
        desktop.activate(otherApp);
        generation = *SystemIdentityResolver::processStartIdentity(editor);
        // Taken while the window is where the scene put it. Tests of a stale receipt move the
        // window afterwards and keep these values.
        identity = *SystemIdentityResolver::windowMutationIdentity(document);
        bounds = *identity.capturedBounds;
        cursor = desktop.displays()->cursor();
        // Pinning the window may read the list too, so counting starts only after it.
        windowList->reads = 0;
    }

    void TearDown() override {
        // Runs a trivial job for the editor on the fixture's pool and expects it back within 30
        // seconds, so that work left blocking the pool shows up as a failure of the test that
        // caused it.
        EXPECT_TRUE(ElementDetectionTimeoutRunner::runDetached(
            editor, generation, 30.0, std::nullopt, [] { return true; }, pool));
    }

    // Uses the fixture's own pool, which is the one that TearDown checks.
    BackgroundInputDriver::HitTestLanes lanes() { return {&pool, platform::ReadBudgetClock::shared()}; }

    // Clicks with the complete receipt from SetUp and without an aim. A test that needs part of
    // the receipt missing has to call the driver itself.
    DesktopActionOutcome clickAt(platform::Point at, MouseButton button = MouseButton::left,
                                 std::int64_t count = 1, bool allowsValue = true) {
        return BackgroundInputDriver::click(at, button, count, editor, document, identity, bounds,
                                            allowsValue, lanes());
    }

    std::optional<Value> attribute(const std::string& element, const std::string& name) const {
        return desktop.backends().ax->copyAttributeValue(*desktop.element(editor, element), name).value;
    }

    // An attribute that cannot be read is empty and compares unequal, so this is false then as
    // well. The tests use it as the trace of a press, since pressing Save disables it.
    bool saveEnabled() const { return attribute("save", "AXEnabled") == Value::boolean(true); }

    // The refusal `body` throws, as "message / hint", after checking that it is one: found before
    // anything was sent, and that nothing reached any process.
    template <typename F> std::string refusalOf(F&& body) {
        try {
            ulmark::testing::outsideEveryDomain(body);
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            // The state alone is not enough here: the outcome must also say that no unit was
            // dispatched.
            EXPECT_TRUE(failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
            expectNothingSent();
            return failure.message() + (failure.hint() ? " / " + *failure.hint() : std::string());
        } catch (...) {
            // Any other error comes back as text instead of failing on the spot, so the caller's
            // comparison fails and shows what was thrown.
            return "not a refusal: " + platform::localizedDescriptionOf(std::current_exception());
        }
        return "no error";
    }

    // Moves the window through accessibility, as a user's change would appear to the driver. The
    // offset counts from the pinned origin and not from the present place, so two calls with 1
    // leave the window one point away, not two.
    void moveDocumentBy(double dx) {
        const platform::Point moved{bounds.origin.x + dx, bounds.origin.y};
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(*desktop.windowElement(document), "AXPosition",
                                                           Value::box(ValueBox::point(moved))),
                  0);
    }

    // Nothing reached any process: no event posted, none in the window's log, the pointer where
    // it was, the other application still in front.
    void expectNothingSent() const {
        // The global posts and the window's own log are looked at separately, so that an event
        // that took either way is noticed.
        EXPECT_TRUE(desktop.postedEvents().empty());
        EXPECT_TRUE(desktop.windowEventLog(document).empty());
        // Compares with the pointer noted in SetUp, before any click.
        EXPECT_EQ(desktop.displays()->cursor(), cursor);
        EXPECT_EQ(desktop.frontmostPid(), otherApp);
    }

    // Declared first and so destroyed last: the pool and the installed backends are gone before
    // the desktop they work on.
    platform::sim::Desktop desktop;
    std::shared_ptr<ClickCountingWindowList> windowList;
    std::optional<platform::ScopedBackends> scoped;
    AXObservationWorkerPool pool;
    std::int32_t editor = 0;
    std::int32_t otherApp = 0;
    std::uint32_t document = 0;
    std::uint64_t generation = 0;
    WindowMutationIdentity identity;
    // Part of the receipt: a live window whose frame differs from this by one point no longer
    // matches it.
    platform::Rect bounds;
    platform::Point cursor;
};

// Lies on the Save button in desktop coordinates. The panel of the occlusion test is placed to
// cover this spot.
const platform::Point kClickSave{280, 126};
const platform::Point kClickClear{210, 126};

TEST_F(BackgroundClickTest, ASingleLeftClickPressesTheElementWithoutMovingThePointerOrActivating) {
    ASSERT_TRUE(saveEnabled());
    const DesktopActionOutcome outcome = ulmark::testing::outsideEveryDomain([&] { return clickAt(kClickSave); });

    // The press does work, yet the outcome stays unverified: the driver learns that the call was
    // accepted and does not look at its effect.
    EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(outcome.delivery(),
              (DesktopActionOutcome::Delivery{Mechanism::accessibilityAction, Mode::background}));
    EXPECT_EQ(outcome.evidence(), DesktopActionOutcome::Evidence::deliveryAccepted);
    EXPECT_FALSE(saveEnabled()); // Save's press disables it
    expectNothingSent();
}

TEST_F(BackgroundClickTest, ThePinnedClickOnClearEmptiesTheBody) {
    // The body gets text first, as an empty body at the end would otherwise prove nothing about
    // the click.
    ASSERT_EQ(desktop.backends().ax->setAttributeValue(*desktop.element(editor, "body"), "AXValue",
                                                       Value::string("Dear diary")),
              0);
    ulmark::testing::outsideEveryDomain([&] { clickAt(kClickClear); });
    EXPECT_EQ(desktop.text(editor, "body"), "");
    expectNothingSent();
}

// Takes the routed path twice, once because of the count and once because of the button, and
// checks that each event is bound to the editor and its window.
TEST_F(BackgroundClickTest, DoubleAndRightClicksGoOnlyToThePinnedWindowAsRoutedEvents) {
    const platform::Point body{300, 300};
    const DesktopActionOutcome twice =
        platform::MainActor::run([&] { return clickAt(body, MouseButton::left, 2); });
    EXPECT_EQ(twice.delivery(),
              (DesktopActionOutcome::Delivery{Mechanism::windowTargetedEvents, Mode::background}));
    // Five units for two presses, against three for the single right click below, fit two events
    // for each press and one more for the click as a whole.
    EXPECT_EQ(twice.dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(5));
    EXPECT_EQ(desktop.windowEventLog(document).size(), 5U);

    const DesktopActionOutcome right =
        platform::MainActor::run([&] { return clickAt(body, MouseButton::right); });
    EXPECT_EQ(right.dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(3));
    // The log adds up over the test: 5 events of the double click and 3 of the right click.
    EXPECT_EQ(desktop.windowEventLog(document).size(), 8U);

    // Every event went to the process itself, none to the global stream.
    const auto posted = desktop.postedEvents();
    EXPECT_EQ(posted.size(), 8U);
    for (const auto& posting : posted) {
        EXPECT_EQ(posting.pid, editor);
        // No tap means that the event did not enter the global stream, where the frontmost
        // application could have received it.
        EXPECT_EQ(posting.tap, std::nullopt);
    }
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(desktop.frontmostPid(), otherApp);
    EXPECT_TRUE(saveEnabled());
}

// Leaves out parts of the receipt in turn. Both paths are covered, since the driver asks for the
// whole receipt before button and count are looked at.
TEST_F(BackgroundClickTest, AClickWithoutItsWindowReceiptIsRefusedBeforeAnyWindowListRead) {
    struct Case {
        std::string what;
        MouseButton button;
        std::int64_t count;
        bool windowID, identity, bounds;
    };
    // The flags tell which parts are passed on. One missing part is enough for a refusal, and the
    // message is the same whichever it is.
    const std::vector<Case> cases{
        {"right click without window id", MouseButton::right, 1, false, true, true},
        {"double click without window id", MouseButton::left, 2, false, true, true},
        {"right click without identity or bounds", MouseButton::right, 1, false, false, false},
        {"double click without identity", MouseButton::left, 2, true, false, true},
        {"middle click without bounds", MouseButton::middle, 1, true, true, false},
        {"single click without window id", MouseButton::left, 1, false, true, true},
    };
    for (const Case& c : cases) {
        const auto text = backgroundInputErrorText([&] {
            // Called directly, because clickAt would fill in the missing parts.
            BackgroundInputDriver::click(
                kClickSave, c.button, c.count, editor,
                c.windowID ? std::optional<std::uint32_t>(document) : std::nullopt,
                c.identity ? std::optional<WindowMutationIdentity>(identity) : std::nullopt,
                c.bounds ? std::optional<platform::Rect>(bounds) : std::nullopt, true, lanes());
        });
        EXPECT_EQ(text, backgroundClickStaleRefusal(kClickFinalDispatchStale)) << c.what;
    }
    // Shows that the refusal came before the route was resolved, which is the first step that
    // needs the list.
    EXPECT_EQ(windowList->reads, 0);
    EXPECT_TRUE(saveEnabled());
    expectNothingSent();
}

TEST_F(BackgroundClickTest, AWindowIdOutsideTheUInt32RangeIsRefusedBeforeAnythingIsRead) {
    desktop.quit(editor); // the range is checked before the process is
    // The last value is 2 to the power of 32, one more than the largest 32-bit id. Narrowed
    // without a check it would lose its meaning.
    for (const std::int64_t windowID : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4294967296}}) {
        ExactWindowPointerTarget target{identity, bounds};
        // Only the id is changed, so the rest of the target still matches and cannot be the cause
        // of the refusal.
        target.identity.windowID = windowID;
        EXPECT_EQ(backgroundInputErrorText([&] {
                      BackgroundInputDriver::click(kClickSave, MouseButton::left, 2, target, true, lanes());
                  }),
                  backgroundClickStaleRefusal(kClickFinalDispatchStale))
            << windowID;
    }
    // The overload with a 32-bit id can be given just one value out of range, which is 0.
    EXPECT_EQ(backgroundInputErrorText([&] {
                  BackgroundInputDriver::click(kClickSave, MouseButton::left, 1, editor, 0U, identity, bounds,
                                               true, lanes());
              }),
              backgroundClickStaleRefusal(kClickFinalDispatchStale));
    EXPECT_EQ(windowList->reads, 0);
}

TEST_F(BackgroundClickTest, TheProcessMustBeRunning) {
    desktop.quit(editor);
    EXPECT_EQ(backgroundInputErrorText([&] { clickAt(kClickSave); }),
              "refused: Target process identifier is not running: " + std::to_string(editor) +
                  "; nothing was sent.");
    // Zero is turned down without asking the backend. The prefix differs from the click above
    // because validateLiveTarget throws invalid input and not a refusal.
    EXPECT_EQ(backgroundInputErrorText([&] { BackgroundInputDriver::validateLiveTarget(0); }),
              "invalid: Target process identifier is not running: 0");
    EXPECT_EQ(windowList->reads, 0);

    // A process of another user may not be signalled, yet it exists.
    platform::sim::Desktop::AppSpec foreign;
    foreign.name = "Daemon";
    foreign.effectiveUserID = 4242;
    const std::int32_t daemon = desktop.launch(foreign);
    // The helper's text for a body that throws nothing. A process that exists under another user
    // must count as running.
    EXPECT_EQ(backgroundInputErrorText([&] { BackgroundInputDriver::validateLiveTarget(daemon); }),
              "no error");
}

TEST_F(BackgroundClickTest, AWindowMovedByOnePointAfterTheSnapshotIsRefusedBeforeAnythingIsPosted) {
    moveDocumentBy(1);
    // One left click takes the accessibility path and the other two the routed one. All three give
    // the same text, as they fail at the identity check made before the paths part.
    for (const auto& [button, count] :
         {std::pair{MouseButton::left, std::int64_t{1}}, std::pair{MouseButton::left, std::int64_t{2}},
          std::pair{MouseButton::right, std::int64_t{1}}}) {
        EXPECT_EQ(backgroundInputErrorText([&] { clickAt(kClickSave, button, count); }),
                  backgroundClickStaleRefusal(kClickFinalDispatchStale));
    }
    EXPECT_TRUE(saveEnabled());
    expectNothingSent();
}

TEST_F(BackgroundClickTest, TheRouteRefusesAPointOutsideThePinnedWindow) {
    EXPECT_EQ(backgroundInputErrorText([&] {
                  clickAt({50, 50});
              }),
              backgroundClickStaleRefusal("Resolved click point is outside target window " + std::to_string(document)));
    // Comparisons with NaN are false, so such a point cannot lie within the window's bounds and is
    // refused like one outside them.
    EXPECT_EQ(backgroundInputErrorText([&] {
                  clickAt({std::numeric_limits<double>::quiet_NaN(), 126});
              }),
              backgroundClickStaleRefusal("Resolved click point is outside target window " + std::to_string(document)));
}

TEST_F(BackgroundClickTest, ALeftClickCountBelowOneIsRefusedAfterTheRouteChecks) {
    // Zero with the left button passes the branch for routed clicks and reaches the check of the
    // count.
    EXPECT_EQ(backgroundInputErrorText([&] { clickAt(kClickSave, MouseButton::left, 0); }),
              "refused: Background click count must be between 1 and 3");
    // Reads above zero show that route and receipt were checked first, so a bad count on a stale
    // window is reported as stale.
    EXPECT_GT(windowList->reads, 0);
    EXPECT_TRUE(saveEnabled());
}

// Opens a second window of the same application over Save. The hit test then finds an element that
// can be pressed but belongs to the wrong window, and the click has to stop there instead of
// pressing it.
TEST_F(BackgroundClickTest, AnotherWindowOfTheApplicationOverThePointIsReportedAsOcclusion) {
    platform::sim::Desktop::NodeSpec cover;
    cover.name = "cover";
    cover.role = "AXButton";
    cover.title = "Cover";
    cover.frame = platform::Rect(0, 0, 200, 100);
    cover.actions["AXPress"] = {};
    platform::sim::Desktop::WindowSpec panel;
    panel.name = "panel";
    panel.title = "Panel";
    // Spans x 230 to 430 and y 100 to 200, and so holds the clicked point 280.9, 126.2.
    panel.frame = platform::Rect(230, 100, 200, 100);
    panel.children = {cover};
    desktop.openWindow(editor, panel);
    // Opening the window may bring the editor forward, while refusalOf expects the other
    // application in front.
    desktop.activate(otherApp);

    EXPECT_EQ(refusalOf([&] { clickAt({280.9, 126.2}); }),
              BackgroundInputDriver::occludedWindowMessage({280.9, 126.2}, document) +
                  " / Move the overlapping window aside (`management` with op `move`) or bring the target window "
                  "forward (`management` with op `focus`), then inspect it again and click.");
    EXPECT_EQ(
        BackgroundInputDriver::occludedWindowMessage({280.9, -126.2}, 77),
        "Point (280, -126) is occluded for the pinned target window 77: accessibility hit-testing resolved "
        "an "
        "element in a different window of the same app. Background clicks press the frontmost element at the "
        "point and cannot reach an overlapped window; nothing was sent.");
    EXPECT_TRUE(saveEnabled());
}

TEST_F(BackgroundClickTest, APointWithNothingPressableGivesTheNoTargetMessage) {
    // A point inside the window that passes the route and receipt checks, so the click is refused
    // only when no element there offers an action.
    const platform::Point label{488, 126};
    EXPECT_EQ(refusalOf([&] { clickAt(label); }),
              BackgroundInputDriver::noActionableElementMessage(label, editor) +
                  " / Click one of the elements the window's inspection lists, by its id, instead.");
}

// Checks the refusal on a whole click and then on the single step, where the hook can be watched.
TEST_F(BackgroundClickTest, FocusAndSelectionNeedValueDeliveryToBeAdmitted) {
    const std::string refusal = "refused: Targeted click Accessibility-value delivery is disabled. / Use an "
                                "allowed Accessibility action or explicitly admit value delivery.";
    // A click on the body would have to write a value, which the last argument forbids.
    EXPECT_EQ(backgroundInputErrorText([&] {
                  clickAt({300, 300}, MouseButton::left, 1, false);
              }),
              refusal); // the body
    platform::MainActor::run([&] {
        const AutomationElement save(ulmark::Element(*desktop.element(editor, "save")));
        bool ran = false;
        try {
            // Save is a button and would not normally be selected. The action is forced here, as
            // only the check for leave is of interest.
            BackgroundInputDriver::performPositionalClickAction(
                BackgroundInputDriver::PositionalClickAction::select, save, false, [&] { ran = true; });
            ADD_FAILURE() << "selection ran";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "Targeted click Accessibility-value delivery is disabled.");
            EXPECT_EQ(failure.hint(),
                      "Use an allowed Accessibility action or explicitly admit value delivery.");
            EXPECT_EQ(failure.outcome().refusalReason(),
                      DesktopActionOutcome::RefusalReason::operationUnsupported);
        }
        // The hook must not have run: in a real click it also takes the admission, which a refused
        // action has no use for.
        EXPECT_FALSE(ran);
    });
}

// The error comes out with the prefix "stale:", just as the hook threw it. That holds because
// performDetachedAction calls the hook outside the block that classifies errors of the action.
TEST_F(BackgroundClickTest, ARefusalRightBeforeThePressPassesThroughAndNothingIsPressed) {
    const std::string text = backgroundInputErrorText([&] {
        const AutomationElement save(ulmark::Element(*desktop.element(editor, "save")));
        BackgroundInputDriver::performDetachedAction("AXPress", save, std::nullopt, [] {
            throw TovikError::snapshotStale(
                "Exact-window background pointer receipt changed before AX dispatch");
        });
    });
    EXPECT_EQ(text, "stale: Exact-window background pointer receipt changed before AX dispatch");
    EXPECT_TRUE(saveEnabled());
}

TEST_F(BackgroundClickTest, AWindowThatMovesRightBeforeThePressIsRefusedAtTheFinalCheck) {
    // The hook of the press itself sees the window moved after the route and the first check.
    const std::string text = backgroundInputErrorText([&] {
        const AutomationElement save(ulmark::Element(*desktop.element(editor, "save")));
        BackgroundInputDriver::performPositionalClickAction(
            BackgroundInputDriver::PositionalClickAction::press, save, true, [&] {
                // Moves the window inside the hook, later than any check made before it, and then
                // makes the same comparison as the hook that click passes.
                moveDocumentBy(1);
                if (!SystemIdentityResolver::validateWindowMutationIdentity(identity, bounds))
                    throw TovikError::snapshotStale(
                        "Exact-window background pointer receipt changed before AX dispatch");
            });
    });
    EXPECT_EQ(text, "stale: Exact-window background pointer receipt changed before AX dispatch");
    // Save is still enabled, so the press did not follow once the hook had thrown.
    EXPECT_TRUE(saveEnabled());
}

TEST_F(BackgroundClickTest, APressThatFailsAfterItWasSentIsIndeterminate) {
    // Bold's press answers "cannot complete" and lands anyway.
    platform::MainActor::run([&] {
        const AutomationElement bold(ulmark::Element(*desktop.element(editor, "bold")));
        try {
            // The empty braces give an empty hook, which the driver skips.
            BackgroundInputDriver::performDetachedAction("AXPress", bold, std::nullopt, {});
            ADD_FAILURE() << "the press reported success";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "Accessibility click returned without reliable completion evidence.");
            EXPECT_EQ(failure.hint(),
                      "Observe the exact target before deciding whether to retry this click.");
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::indeterminate);
            EXPECT_EQ(failure.outcome().delivery(),
                      (DesktopActionOutcome::Delivery{Mechanism::accessibilityAction, Mode::background}));
            // One call did go out, so it is counted although nobody knows what became of it.
            EXPECT_EQ(failure.outcome().dispatchState().unitCount(),
                      DesktopActionOutcome::DispatchUnitCount::one());
            // The original error is kept as the cause, since the message itself is general.
            EXPECT_TRUE(failure.causeDescription().has_value());
        }
        // The same failure of another action keeps its classification.
        try {
            // Only a press is turned into an indeterminate failure. A menu that fails this way
            // surfaces as an ActionInputError.
            BackgroundInputDriver::performDetachedAction("AXShowMenu", bold, std::nullopt, {});
        } catch (const ActionInputError& error) {
            EXPECT_TRUE(error.is<ActionInputError::Unsupported>() ||
                        error.is<ActionInputError::TargetUnavailable>());
        } catch (...) {
            ADD_FAILURE() << platform::localizedDescriptionOf(std::current_exception());
        }
    });
}

// The show-menu action's 0.5 s grace period is a budget on the application's answer: it passes
// when the desktop's read-budget clock reaches it.
TEST_F(BackgroundClickTest, AMenuThatKeepsItsCallBlockedIsReportedAsStillRunningAfterItsGracePeriod) {
    // Only the accessibility side of the editor hangs, so the action's call blocks without an
    // answer.
    desktop.setHangScope(editor, platform::sim::HangScope::accessibility);
    desktop.setHung(editor, true);
    const auto& reads = desktop.readBudgetClock();
    // Worked out before the task starts. The clock moves only when the test advances it, so the
    // grace period must end exactly here.
    const auto due = reads->now() + std::chrono::milliseconds(500);
    // Runs detached, because the call stays blocked until this thread advances the clock. The
    // element is copied into the closure so that the task does not read the desktop's table from
    // its own thread.
    auto showing = platform::Task<DesktopActionOutcome>::detached([save = *desktop.element(editor, "save")] {
        return platform::MainActor::run([&] {
            const AutomationElement element((ulmark::Element(save)));
            return BackgroundInputDriver::performPositionalClickAction(
                BackgroundInputDriver::PositionalClickAction::showMenu, element, false, {});
        });
    });
    // The clock may be advanced only after the call is blocked and the runner sleeps until the due
    // time. Advanced sooner, the grace period would begin at the later time and its end would not
    // be reached.
    desktop.waitUntilBlocked(editor, 1);
    reads->waitForSleeperAt(due);
    EXPECT_FALSE(showing.isFinished());
    reads->advance(std::chrono::milliseconds(500));
    const DesktopActionOutcome outcome = showing.value();
    // Ends the hang before the results are checked, so that the blocked call can finish and
    // TearDown gets its worker back.
    desktop.setHung(editor, false);
    EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);
    // Still running is a normal result for a menu; with AXPress the same evidence would have been
    // thrown as a failure.
    EXPECT_EQ(outcome.evidence(), DesktopActionOutcome::Evidence::operationStillRunning);
    EXPECT_EQ(outcome.delivery(),
              (DesktopActionOutcome::Delivery{Mechanism::accessibilityAction, Mode::background}));
}

TEST(BackgroundInputDriverClick, ASelectionWritesTheRowsSelectedStateAfterTheFinalCheck) {
    testing::BackgroundScriptedElement row("row", "AXRow", platform::Rect(0, 0, 10, 10));
    std::vector<bool> seenAtCheck;
    const DesktopActionOutcome outcome = platform::MainActor::run([&] {
        return BackgroundInputDriver::performPositionalClickAction(
            BackgroundInputDriver::PositionalClickAction::select, row, true,
            [&] { seenAtCheck = row.selectedWrites; });
    });
    EXPECT_TRUE(seenAtCheck.empty());
    EXPECT_EQ(row.selectedWrites, std::vector<bool>{true});
    // Delivery is named as a value and not as an action, and there is no unit count, because a
    // selection is a written attribute.
    EXPECT_EQ(outcome,
              DesktopActionOutcome::dispatchedUnverified(
                  DesktopActionOutcome::Route::local, {Mechanism::accessibilityValue, Mode::background},
                  DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt));

    // A failing final check leaves the row alone.
    const std::string text = backgroundInputErrorText([&] {
        BackgroundInputDriver::performPositionalClickAction(
            BackgroundInputDriver::PositionalClickAction::select, row, true,
            [] { throw TovikError::snapshotStale("moved"); });
    });
    EXPECT_EQ(text, "stale: moved");
    // Still the one write from the first part; the second attempt added none.
    EXPECT_EQ(row.selectedWrites.size(), 1U);
}

// Calls the validation on its own with the outcomes built here, so that no press has to hang for
// it.
TEST(BackgroundInputDriverClick, AnUnfinishedPressIsAFailureThatKeepsItsOutcome) {
    const DesktopActionOutcome::Delivery delivery{Mechanism::accessibilityAction, Mode::background};
    const auto running = DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, delivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::operationStillRunning,
        DesktopActionOutcome::DispatchUnitCount::one());
    const auto accepted = DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, delivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::one());

    // The evidence is the same as in the failing case below and only the action differs; the next
    // line keeps the press and changes the evidence. Both conditions are needed for the failure.
    EXPECT_EQ(BackgroundInputDriver::validateDetachedActionOutcome(running, "AXShowMenu"), running);
    EXPECT_EQ(BackgroundInputDriver::validateDetachedActionOutcome(accepted, "AXPress"), accepted);
    try {
        BackgroundInputDriver::validateDetachedActionOutcome(running, "AXPress");
        ADD_FAILURE() << "an unfinished press passed";
    } catch (const DesktopActionFailure& failure) {
        // The outcome is carried over whole, so a caller that catches the failure still learns
        // that one unit was dispatched and may yet land.
        EXPECT_EQ(failure.outcome(), running);
        EXPECT_EQ(
            failure.message(),
            "The accessibility press did not complete, so Tovik cannot verify that the click was delivered; the "
            "press may still land.");
        EXPECT_EQ(failure.hint(), "Inspect the window again with desktop_inspect to see whether the press landed "
                                  "before clicking again.");
    }
}

} // namespace
} // namespace tovik::automation
