/*
 * Tests background hit testing in two halves. The first feeds scripted elements straight to the
 * target choosers and checks which candidate wins and with what action. The second loads a text
 * editor scene into a simulated desktop and runs whole hit tests through a recording accessibility
 * backend, a private worker pool and a hand-driven clock. That second half covers the order of
 * candidates, the limits of the walk, the refusals, and a lane blocked by a hung application.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriverTesting.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

using Action = BackgroundInputDriver::PositionalClickAction;
using testing::BackgroundScriptedElement;
using ulmark::MouseButton;

// The default frame contains the test point, so a node lies under the click unless a test gives it
// another frame or none.
const platform::Rect kHitTestAround(0, 0, 100, 100);
const platform::Point kHitTestPoint{50, 50};

std::shared_ptr<BackgroundScriptedElement> hitTestNode(std::string name, std::optional<std::string> role,
                                                       std::optional<platform::Rect> frame = kHitTestAround) {
    return std::make_shared<BackgroundScriptedElement>(std::move(name), std::move(role), frame);
}

// The chosen candidate's name and action, or "none".
std::string chosenTarget(const std::vector<std::shared_ptr<BackgroundScriptedElement>>& list,
                         MouseButton button) {
    // Copies the pointers, not the elements, so the chosen target is one of the objects the test
    // created.
    BackgroundInputDriver::Candidates candidates(list.begin(), list.end());
    const auto target = BackgroundInputDriver::positionalClickTarget(candidates, kHitTestPoint, button);
    if (!target)
        return "none";
    // Every candidate put in the list is a scripted element, so the cast back succeeds and the
    // name can be read.
    const auto* chosen = dynamic_cast<const BackgroundScriptedElement*>(target->element.get());
    const char* action = "";
    switch (target->action) {
    case Action::press:
        action = "press";
        break;
    case Action::showMenu:
        action = "showMenu";
        break;
    case Action::select:
        action = "select";
        break;
    case Action::focus:
        action = "focus";
        break;
    }
    return chosen->name + " " + action;
}

TEST(BackgroundInputDriverHitTest, TheElementAndActionOfAPositionalClickAreChosenInCandidateOrder) {
    auto plainButton = hitTestNode("button", "AXButton");
    plainButton->actions({"AXPress"}).enabled(std::nullopt); // unreadable enabled state counts as enabled
    auto pressableGroup = hitTestNode("group", "AXGroup");
    // Offers both actions, so the button alone decides: left passes over it as a container, right
    // opens its menu.
    pressableGroup->actions({"AXPress", "AXShowMenu"});
    auto elsewhere = hitTestNode("elsewhere", "AXButton", platform::Rect(200, 200, 10, 10));
    elsewhere->actions({"AXPress"});
    auto frameless = hitTestNode("frameless", "AXButton", std::nullopt);
    frameless->actions({"AXPress"});
    auto disabled = hitTestNode("disabled", "AXButton");
    disabled->actions({"AXPress", "AXShowMenu"}).enabled(false);
    auto field = hitTestNode("field", "AXTextField");
    // Both pressable and focusable, which lets the same node show that left focuses and middle
    // presses.
    field->actions({"AXPress"}).settable({"AXFocused"});
    auto row = hitTestNode("row", "AXRow");
    // Has no press action, so only the row pass can pick it.
    row->settable({"AXSelected"});
    auto search = hitTestNode("search", "AXStaticText");
    // The role is deliberately not a text field; only the subrole makes this node focusable.
    search->subrole("AXSearchField").settable({"AXFocused"});
    auto label = hitTestNode("label", "AXStaticText");
    auto window = hitTestNode("window", "AXWindow");
    window->actions({"AXPress", "AXShowMenu"});
    // Built like "frameless" above, but the cases put it first in the list, where a missing frame
    // is allowed.
    auto unreadableFrameHit = hitTestNode("hit", "AXButton", std::nullopt);
    unreadableFrameHit->actions({"AXPress"});

    struct Case {
        std::string what;
        std::vector<std::shared_ptr<BackgroundScriptedElement>> candidates;
        MouseButton button;
        std::string expected;
    };
    // The first node in each list plays the hit element, so order matters. In the second case the
    // group is skipped as a container, "elsewhere" at (200, 200) and "frameless" fail the frame
    // check, and the plain button is left.
    const std::vector<Case> cases{
        {"a plain button is pressed first", {plainButton, pressableGroup}, MouseButton::left, "button press"},
        {"a pressable group is passed over for the left button",
         {pressableGroup, elsewhere, frameless, plainButton},
         MouseButton::left,
         "button press"},
        {"the right button opens the group's menu",
         {pressableGroup, plainButton},
         MouseButton::right,
         "group showMenu"},
        {"containers are not pressed by the middle button",
         {window, plainButton},
         MouseButton::middle,
         "button press"},
        {"a text field is focused by the left button",
         {field, plainButton},
         MouseButton::left,
         "field focus"},
        {"and pressed by the middle button", {field, plainButton}, MouseButton::middle, "field press"},
        {"a disabled element is never chosen", {disabled, row}, MouseButton::right, "none"},
        {"a settable row is selected", {label, disabled, row, search}, MouseButton::left, "row select"},
        {"rows are selected by the left button only", {label, row}, MouseButton::middle, "none"},
        {"a search field is focused in the fallback", {label, search}, MouseButton::left, "search focus"},
        {"nothing actionable", {label, window}, MouseButton::left, "none"},
        {"the hit element counts without a frame",
         {unreadableFrameHit, plainButton},
         MouseButton::left,
         "hit press"},
        {"others without a frame or away from the point do not",
         {label, frameless, elsewhere},
         MouseButton::left,
         "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosenTarget(c.candidates, c.button), c.expected) << c.what;
}

TEST(BackgroundInputDriverHitTest, PixelFocusTakesTheFirstFocusableCandidateAtThePoint) {
    auto field = hitTestNode("field", "AXTextField");
    field->settable({"AXFocused"});
    auto away = hitTestNode("away", "AXTextArea", platform::Rect(300, 300, 10, 10));
    away->settable({"AXFocused"});
    auto combo = hitTestNode("combo", "AXComboBox");
    combo->settable({"AXFocused"});
    auto fixed = hitTestNode("fixed", "AXTextField"); // its focus cannot be written
    auto label = hitTestNode("label", "AXStaticText");

    const auto target =
        BackgroundInputDriver::positionalFocusTarget({label, fixed, away, combo, field}, kHitTestPoint);
    // Label has the wrong role, fixed cannot take focus, and away does not contain the point.
    // Combo is therefore the first match, and field behind it is never reached.
    EXPECT_EQ(target, combo);
    // With combo and field gone nothing qualifies, and the answer is null, not the nearest miss.
    EXPECT_EQ(BackgroundInputDriver::positionalFocusTarget({label, fixed, away}, kHitTestPoint), nullptr);
    EXPECT_TRUE(BackgroundInputDriver::canFocusForPositionalClick(*field));
    EXPECT_FALSE(BackgroundInputDriver::canFocusForPositionalClick(*fixed));
}

// The negative coordinate tells truncation from rounding down: -3.7 has to read -3, where a floor
// would give -4.
TEST(BackgroundInputDriverHitTest, TheNoTargetMessageTruncatesTheCoordinatesTowardZero) {
    EXPECT_EQ(
        BackgroundInputDriver::noActionableElementMessage({10.9, -3.7}, 42),
        "No pressable accessibility element was found at (10, -3) in PID 42. Background clicks press the "
        "accessibility element at the target point, and nothing pressable was found there — the point may be "
        "empty, a custom-drawn view, or an element that exposes no press action; nothing was sent.");
}

// Records the hit test's calls and answers some of them itself.
class HitTestRecordingAX final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;

    // Logs the call first and then either answers with the planted code or forwards it, so a call
    // that fails on purpose is still recorded.
    std::int32_t setMessagingTimeout(const platform::ax::ElementRef& element, float seconds) override {
        record(element, "timeout " + std::to_string(seconds));
        if (timeoutCode != 0)
            return timeoutCode;
        return ForwardingAXBackend::setMessagingTimeout(element, seconds);
    }
    platform::ax::Result<platform::ax::ElementRef>
    copyElementAtPosition(const platform::ax::ElementRef& element, float x, float y) override {
        record(element, "hit");
        // Success without a value, to reach the branch that is separate from an AX error.
        if (hitsNothing)
            return {platform::ax::error::success, std::nullopt};
        return ForwardingAXBackend::copyElementAtPosition(element, x, y);
    }

    // The calls made on application elements, in order.
    std::vector<std::string> applicationCalls() const {
        // Returns a copy made under the lock, since the hit test's calls arrive on a worker
        // thread.
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // The two switches are read without the lock, so they are changed only between hit tests.
    std::int32_t timeoutCode = 0;
    bool hitsNothing = false;

private:
    // Calls on other elements are left out, which keeps the log to the time-out and the hit made
    // on the application.
    void record(const platform::ax::ElementRef& element, std::string call) {
        if (element.kind() != platform::ax::ElementRef::Kind::application)
            return;
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class BackgroundHitTestSceneTest : public ::testing::Test {
protected:
    // The recorder wraps the simulated backend and takes its place before the backends are
    // installed, so the code under test reaches the desktop through it. The scene's first process
    // becomes the editor.
    void SetUp() override {
        auto seams = desktop.backends();
        ax = std::make_shared<HitTestRecordingAX>(seams.ax);
        seams.ax = ax;
        scoped.emplace(seams);
        editor =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        // Dereferenced unchecked: the scene's process must have a start identity, which goes along
        // with its pid in each detached run.
        generation = *SystemIdentityResolver::processStartIdentity(editor);
    }

    // Ends a hang that a test may have left behind, then sends a trivial read for the same process
    // through the pool. It has to succeed, which shows that the lane is usable again before the
    // members are destroyed.
    void TearDown() override {
        desktop.setHung(editor, false);
        EXPECT_TRUE(ElementDetectionTimeoutRunner::runDetached(
            editor, generation, 30.0, std::nullopt, [] { return true; }, pool));
    }

    // The manual clock moves only when a test advances it, so no hit test here times out by being
    // slow.
    BackgroundInputDriver::HitTestLanes lanes() { return {&pool, clock}; }

    BackgroundInputDriver::Candidates hitTest(platform::Point at) {
        return ulmark::testing::outsideEveryDomain(
            [&] { return BackgroundInputDriver::hitTestCandidates(at, editor, generation, lanes()); });
    }

    // The refusal a hit test ends in.
    std::optional<DesktopActionFailure> hitTestRefusal(platform::Point at) {
        // An empty result means the hit test succeeded. Exceptions other than DesktopActionFailure
        // are not caught and fail the test.
        try {
            hitTest(at);
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    // The name must exist in the scene, as the lookup is dereferenced unchecked.
    ulmark::Element named(const std::string& name) const {
        return ulmark::Element(*desktop.element(editor, name));
    }

    // Members are destroyed in reverse order: the pool goes first while the backends are still
    // installed, then the installation is undone, and the desktop that everything refers to goes
    // last.
    platform::sim::Desktop desktop;
    std::shared_ptr<HitTestRecordingAX> ax;
    std::optional<platform::ScopedBackends> scoped;
    AXObservationWorkerPool pool;
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::int32_t editor = 0;
    std::uint64_t generation = 0;
};

TEST_F(BackgroundHitTestSceneTest, TheHitElementComesFirstThenItsDescendantsThenItsAncestors) {
    const auto window = *desktop.windowElement(*desktop.windowID(editor, "document"));
    ulmark::testing::outsideEveryDomain([&] {
        const auto candidates = BackgroundInputDriver::hitTestCandidates({280, 126}, editor, generation,
                                                                         lanes()); // the Save button
        // Guards the indexing below. A failed ASSERT leaves only the enclosing lambda, so the
        // check of the recorded calls still runs afterwards.
        ASSERT_GE(candidates.size(), 3U);
        EXPECT_EQ(candidates.front()->element(), named("save"));
        // A button has no children: its window and the application follow it, nearest first.
        EXPECT_EQ(candidates[1]->element().underlyingElement, window);
        // The walk upward ends at the application because the Save button sits fewer than eight
        // levels below it.
        EXPECT_EQ(candidates.back()->role(), "AXApplication");
    });
    // The time-out bounds the hit test and is cleared on the same element afterwards.
    EXPECT_EQ(ax->applicationCalls(),
              (std::vector<std::string>{"timeout 1.000000", "hit", "timeout 0.000000"}));
}

TEST_F(BackgroundHitTestSceneTest, DescendantsAreWalkedBreadthFirstWithinTheirLimits) {
    ulmark::testing::outsideEveryDomain([&] {
        // Lists the roles in visiting order, with "?" for one that cannot be read.
        const auto names = [&](std::int64_t visited, std::int64_t depth) {
            std::vector<std::string> roles;
            for (const auto& element :
                 BackgroundInputDriver::descendantsBreadthFirst(named("preview"), visited, depth))
                roles.push_back(element->role().value_or("?"));
            return roles;
        };
        // Below the preview lies a single chain: web area at depth 1, group at 2, link at 3. These
        // limits are wide enough for all of it.
        EXPECT_EQ(names(256, 8), (std::vector<std::string>{"AXWebArea", "AXGroup", "AXLink"}));
        // The group at depth 2 is still visited, but its children are not queued, so the link is
        // missing.
        EXPECT_EQ(names(256, 2), (std::vector<std::string>{"AXWebArea", "AXGroup"}));
        // Here the number of visits ends the walk, not the depth.
        EXPECT_EQ(names(1, 8), (std::vector<std::string>{"AXWebArea"}));
        // A negative limit counts as zero.
        EXPECT_TRUE(names(-1, 8).empty());
        EXPECT_TRUE(BackgroundInputDriver::descendantsBreadthFirst(named("save"), 256, 8).empty());
    });
}

TEST_F(BackgroundHitTestSceneTest, AFailedHitTestIsARefusalBeforeInput) {
    using Reason = DesktopActionOutcome::RefusalReason;
    const std::string hint = "Inspect the exact window again before choosing another action.";

    // The code for a disabled accessibility API, the one code that must be reported as a missing
    // permission.
    desktop.setHitTestFault(editor, -25211);
    auto refusal = hitTestRefusal({280, 126});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(),
              "The background Accessibility hit test failed before input (AX error -25211).");
    EXPECT_EQ(refusal->hint(), hint);
    EXPECT_EQ(refusal->outcome().refusalReason(), Reason::permissionDenied);
    // The refusal also has to state that no change was sent, so a caller can tell it from an input
    // that failed halfway.
    EXPECT_FALSE(refusal->outcome().dispatchState().mutationDispatched());

    desktop.setHitTestFault(editor, -25204);
    // An ordinary failure keeps the message pattern but gets the other reason.
    refusal = hitTestRefusal({280, 126});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(),
              "The background Accessibility hit test failed before input (AX error -25204).");
    EXPECT_EQ(refusal->outcome().refusalReason(), Reason::targetUnavailable);
    desktop.setHitTestFault(editor, std::nullopt);

    // From here the recorder answers the hit itself, and the scene is no longer asked.
    ax->hitsNothing = true;
    refusal = hitTestRefusal({280, 126});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), "The background Accessibility hit test returned no target before input.");
    EXPECT_EQ(refusal->hint(), std::nullopt);
    EXPECT_EQ(refusal->outcome().refusalReason(), Reason::targetUnavailable);

    // hitsNothing is still set, yet the time-out message must appear: setting the time-out comes
    // first, and its failure ends the test before any hit is requested.
    ax->timeoutCode = -25211;
    refusal = hitTestRefusal({280, 126});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), "The background hit-test timeout could not be set (AX error -25211).");
    EXPECT_EQ(refusal->hint(), std::nullopt);
    EXPECT_EQ(refusal->outcome().refusalReason(), Reason::permissionDenied);
}

TEST_F(BackgroundHitTestSceneTest, ALaneHeldByAHungReadRefusesTheNextHitTestAtOnce) {
    desktop.setHangScope(editor, platform::sim::HangScope::accessibility);
    desktop.setHung(editor, true);
    const std::string message = "The background click point could not be read before input.";
    // Built from the same two seconds that the driver allows a hit test, so changing that limit
    // must change this value too.
    const std::string timedOut = CaptureError::detectionTimedOut(2.0).localizedDescription();

    // Runs in its own task because the call blocks until this thread moves the clock.
    auto abandoned = platform::Task<std::optional<DesktopActionFailure>>::detached([this] {
        return hitTestRefusal({280, 126});
    });
    // The order matters. The read must first be stuck in the hung application, and the runner must
    // be asleep until two seconds from now; only then is the clock advanced. Advancing it sooner
    // would let the deadline be counted from the later time, and nothing would wake the runner.
    desktop.waitUntilBlocked(editor, 1);
    clock->waitForSleeperAt(clock->now() + std::chrono::seconds(2));
    clock->advance(std::chrono::seconds(2));
    const auto first = abandoned.value();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message(), message);
    EXPECT_EQ(first->hint(), "Inspect the exact window again before choosing another action.");
    // The caller sees the general message, while the time-out remains available as the cause.
    EXPECT_EQ(first->causeDescription(), timedOut);
    EXPECT_EQ(first->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);

    // The abandoned read still holds the lane: the next one is refused without waiting.
    const auto second = hitTestRefusal({280, 126});
    // The clock is not advanced again, so a hit test that waited for its own deadline would never
    // return. Getting here at all shows that the refusal came at once.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->message(), message);
    // A busy lane gives the same cause as a real time-out, so callers cannot tell the two apart by
    // this text.
    EXPECT_EQ(second->causeDescription(), timedOut);
}

} // namespace
} // namespace tovik::automation
