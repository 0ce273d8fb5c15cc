/*
 * Exercises the foreground close fallback end to end on the simulated demo desktop, and its
 * readiness check and accounting helpers on their own. The fixture's open edits the scene so that
 * Scratch reacts to close requests as a case needs, applies it and puts the service on a clock
 * that moves only when it sleeps. A test then pins Scratch, runs the close and compares outcome,
 * dispatch units, receipt and posted shortcuts with the desktop's state. Pinning has to follow
 * open, and changes meant to break the pin have to follow the pinning.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventPosting.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimFaults.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/PinnedForegroundCloseReadiness.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailureTesting.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Step = DesktopActionSequenceAccumulator::Step;
using Readiness = PinnedForegroundCloseReadiness;
using CloseKind = Desktop::CloseBehaviour::Kind;

// Both ids belong to Viewer's windows in the demo scene. Expected texts below spell 202 and 201
// out, so they have to change together with these constants.
constexpr std::uint32_t kSlider = 201;
constexpr std::uint32_t kScratch = 202;
const Delivery kShortcut{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground};

// Viewer's File menu: "Close" (⌘W) and "Close Window" (⇧⌘W), each closing the key window unless
// given other effects.
Desktop::NodeSpec viewerMenuBar(const std::vector<Desktop::Effect>& effects) {
    // Both items share the same effects, so a case that changes what Close does changes Close
    // Window as well.
    const auto item = [&](std::string name, std::string title, std::int64_t modifiers) {
        Desktop::NodeSpec spec;
        spec.name = std::move(name);
        spec.role = "AXMenuItem";
        spec.title = std::move(title);
        // The two items differ only in the modifier mask: 0x120000 is the 0x100000 of Close plus
        // 0x20000 for the shift key.
        spec.attributes = {{"AXMenuItemCmdChar", platform::Value::string("W")},
                           {"AXMenuItemCmdModifiers", platform::Value::integer(modifiers)}};
        spec.actions["AXPress"] = effects;
        return spec;
    };
    Desktop::NodeSpec file;
    file.name = "viewerFileMenu";
    file.role = "AXMenuBarItem";
    file.title = "File";
    file.frame = platform::Rect(70, 0, 40, 25);
    file.menu = {item("closeItem", "Close", 0x100000), item("closeWindowItem", "Close Window", 0x120000)};
    Desktop::NodeSpec bar;
    bar.name = "viewerMenuBar";
    bar.role = "AXMenuBar";
    bar.frame = platform::Rect(0, 0, 1440, 25);
    bar.children = {file};
    return bar;
}

// The demo desktop (Notes' "Untitled" frontmost) with Viewer given its File menu and "Scratch"
// a close action of its own and the close behaviour each case needs; the service's waits run on
// a clock that moves only when it sleeps.
class ForegroundCloseFallbackTest : public ::testing::Test {
protected:
    // Has to run first in a test: until then the process ids are 0 and the service is not on the
    // simulated clock. The scene is edited before it is applied, as the desktop is built from the
    // edited specs. An ASSERT in here leaves only this method, not the test that called it.
    void open(Desktop::CloseBehaviour scratchClose, bool minimized = false,
              const std::vector<Desktop::Effect>& closeItemEffects = {Desktop::Effect::closeWindow()}) {
        platform::sim::Scene scene = platform::sim::Scene::load(platform::testing::demoSceneFile());
        Desktop::AppSpec& viewerSpec = scene.apps.at(1).spec;
        viewerSpec.menuBar = viewerMenuBar(closeItemEffects);
        Desktop::WindowSpec& scratch = viewerSpec.windows.at(1);
        // The window is picked by position, so its id is checked before its behaviour is replaced;
        // a reordered scene fails here instead of altering another window.
        ASSERT_EQ(scratch.id, std::optional<std::uint32_t>(kScratch));
        scratch.closeAction = true;
        scratch.close = std::move(scratchClose);
        scratch.minimized = minimized;
        // The ids come back in the order of the scene's applications, Notes at 0 and Viewer at 1,
        // matching apps.at(1) above.
        const auto pids = scene.apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        // A sleep first moves the clock and then runs duringPause, which lets a test act in the
        // middle of a wait, for example to cancel the close.
        service.setWaitTiming({[this] { return at; },
                               [this](std::chrono::nanoseconds duration) {
                                   at += duration;
                                   if (duringPause)
                                       duringPause();
                               }});
    }

    // Dereferences the lookup directly, so the window has to be open. Bounds and process
    // generation are those of this moment, and later changes make the pin stale.
    static WindowMutationIdentity pin(std::uint32_t window) {
        return *SystemIdentityResolver::windowMutationIdentity(window);
    }

    // Enters through closeWindowActionResult with its last argument true, the call these cases use
    // to reach the foreground fallback.
    DesktopActionResult<> closeScratch(const WindowMutationIdentity& identity) {
        return service.closeWindowActionResult(WindowTarget::windowId(kScratch), identity, true);
    }

    // Gives the failure of a close that is expected to fail. A close that succeeds, or throws
    // something else, marks the test as failed and returns nullopt, so callers assert has_value
    // before they read it.
    std::optional<DesktopActionFailure> failedClose(const WindowMutationIdentity& identity) {
        try {
            (void)closeScratch(identity);
            ADD_FAILURE() << "closed";
        } catch (const DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << platform::localizedDescriptionOf(std::current_exception());
        }
        return std::nullopt;
    }

    // The close shortcuts posted at the tap: the flags of each "w" key-down.
    std::vector<std::uint64_t> closeShortcutsPosted() const {
        // Counting only the key-down of W gives one entry per shortcut, in the order sent; key-ups
        // and modifier events are left out. The flags then tell the two shortcuts apart.
        std::vector<std::uint64_t> flags;
        for (const auto& posting : desktop.postedEvents())
            if (posting.event.type() == platform::cg::EventType::keyDown &&
                posting.event.integerValueField(platform::cg::EventField::keyboardEventKeycode) ==
                    platform::keyboard::keycode::w)
                flags.push_back(posting.event.flags().rawValue());
        return flags;
    }

    // Activation alone would leave open which of Viewer's windows is key; the raise settles it for
    // the given one.
    void makeViewerKey(std::uint32_t window) {
        desktop.activate(viewer);
        ASSERT_EQ(platform::ax::backend()->performAction(*desktop.windowElement(window), "AXRaise"),
                  code::success);
    }

    static DesktopActionTargetReceipt scratchReceipt(const WindowMutationIdentity& identity) {
        return {identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity, identity.windowID};
    }

    // The order of these members matters: backends are taken from desktop, the coordinator's path
    // from temp, and the service is built with the coordinator. Destruction runs the other way
    // round, so the service goes before what it was given.
    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    WindowManagementService service{std::make_shared<testing::FakeWindowApplications>(),
                                    std::make_shared<NoopAutomationFeedbackClient>(), coordinator};
    platform::ContinuousClock::time_point at{};
    // Empty unless a test sets it, hence the check before it is called in the sleep.
    std::function<void()> duringPause;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
};

// Both background routes are accepted and leave Scratch open; the fallback brings Viewer
// forward, proves Scratch key and closes it with the first shortcut. The outcome is the
// sequence's: the suspected no-op of the two background requests, the focus stages and the
// shortcut, all of them dispatched, in the foreground.
TEST_F(ForegroundCloseFallbackTest, AWindowTheBackgroundRoutesLeaveOpenIsClosedByTheFirstShortcutOnceKey) {
    // ignoresChromeClose makes the background requests go unheeded, while atOnce lets the menu's
    // Close work, so the shortcut is what closes the window.
    open({.kind = CloseKind::atOnce, .ignoresChromeClose = true});
    const WindowMutationIdentity identity = pin(kScratch);
    // Confirms that Viewer starts in the background; otherwise the activation counted among the 6
    // units would not be needed.
    ASSERT_EQ(desktop.frontmostPid(), notes);
    const platform::testing::LogCapture log;

    const auto result = closeScratch(identity);

    ASSERT_TRUE(result.outcome.has_value());
    const Outcome& outcome = *result.outcome;
    EXPECT_EQ(outcome.state(), Outcome::State::confirmedChange);
    EXPECT_EQ(outcome.route(), Outcome::Route::local);
    ASSERT_TRUE(outcome.delivery().has_value());
    EXPECT_EQ(outcome.delivery()->mode, Delivery::Mode::foreground);
    // The recorded steps use different mechanisms, accessibility requests and global events, so
    // the combined delivery is named composite.
    EXPECT_EQ(outcome.delivery()->mechanism, Delivery::Mechanism::composite);
    // 2 background requests + activation, main window and raise + 1 shortcut.
    EXPECT_EQ(outcome.dispatchState(),
              Outcome::DispatchState::dispatched(Outcome::DispatchUnitCount::make(6)));
    EXPECT_EQ(desktop.windowFrame(kScratch), std::nullopt);
    // The shortcut acts on whatever is key, so Viewer's other window still being open shows that
    // it reached Scratch.
    EXPECT_TRUE(desktop.windowFrame(kSlider).has_value());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
    // A single entry with the command flag alone: the verification after the first shortcut
    // succeeded, and the shift variant was not sent.
    EXPECT_EQ(closeShortcutsPosted(),
              std::vector<std::uint64_t>{platform::cg::EventFlags::command().rawValue()});
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Background close left window; foreground fallback. id=202"});
}

// The first shortcut makes Scratch ask about its unsaved edits in a sheet while it stays key:
// no second shortcut is sent, and the failure accounts for what was dispatched.
TEST_F(ForegroundCloseFallbackTest, ASheetAfterTheFirstShortcutSendsNoSecondOneAndNamesTheSheet) {
    // Scratch stays key beneath its sheet, so the next readiness check finds the right window id
    // and stops at the sheet, not at a key window mismatch.
    open({.kind = CloseKind::sheet, .ignoresChromeClose = true, .sheetLeavesWindowKey = true});
    const WindowMutationIdentity identity = pin(kScratch);

    const auto failure = failedClose(identity);

    ASSERT_TRUE(failure.has_value());
    // The readiness refusal claims no units while the sequence holds some, so the two are
    // combined: the composite message stands in front and the refusal's text moves into the cause.
    EXPECT_EQ(failure->message(), "Window close did not complete with a verified exact result.");
    EXPECT_EQ(failure->hint(), "Observe the exact window before retrying close.");
    ASSERT_TRUE(failure->causeDescription().has_value());
    EXPECT_NE(failure->causeDescription()->find(
                  "Pinned window 202 presented a sheet; refusing a broader global close shortcut"),
              std::string::npos)
        << *failure->causeDescription();
    EXPECT_TRUE(failure->outcome().dispatchState().mutationDispatched());
    EXPECT_NE(failure->outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure->targetReceipt(), scratchReceipt(identity));
    EXPECT_EQ(closeShortcutsPosted().size(), 1U);
    EXPECT_TRUE(desktop.windowFrame(kScratch).has_value());
}

// A minimized window skips the background routes (they would have closed it at once): it is
// un-minimized, focused and closed by the shortcut.
TEST_F(ForegroundCloseFallbackTest, AMinimizedWindowIsUnminimizedFocusedAndClosedByTheShortcut) {
    // The default close behaviour would let a background request succeed, so the shortcut counted
    // below proves that this route was skipped.
    open({}, true);
    // The service goes by what the identity says about being minimized, so the state is set on the
    // pin as well as in the scene.
    const WindowMutationIdentity identity = pin(kScratch).withMinimizedState(true);
    const platform::testing::LogCapture log;

    const auto result = closeScratch(identity);

    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(result.outcome->state(), Outcome::State::confirmedChange);
    ASSERT_TRUE(result.outcome->delivery().has_value());
    EXPECT_EQ(result.outcome->delivery()->mode, Delivery::Mode::foreground);
    // The un-minimize, activation, main window and raise, and the shortcut.
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(5));
    EXPECT_EQ(desktop.windowFrame(kScratch), std::nullopt);
    // The close of a minimized window ends with the first shortcut, just as for a visible one.
    EXPECT_EQ(closeShortcutsPosted().size(), 1U);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Background close left window; foreground fallback. id=202"});
}

// Scratch refuses every close, its menu items too: both shortcuts are sent, each after its own
// readiness check, and the failure is the sequence's dispatched-but-unverified one, unchanged.
TEST_F(ForegroundCloseFallbackTest, AWindowOpenAfterBothShortcutsFailsAsDispatchedButUnverified) {
    open({.kind = CloseKind::refuse});
    const WindowMutationIdentity identity = pin(kScratch);

    const auto failure = failedClose(identity);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "Foreground close was dispatched, but the exact window remained visible.");
    EXPECT_EQ(failure->hint(), "Observe the exact window before retrying.");
    // There is no cause because nothing was wrapped: the failure already carries the sequence's
    // delivery and its 7 units, so compositeCloseFailure only adds the receipt.
    EXPECT_EQ(failure->causeDescription(), std::nullopt);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(failure->outcome().evidence(), Outcome::Evidence::deliveryAccepted);
    ASSERT_TRUE(failure->outcome().delivery().has_value());
    EXPECT_EQ(failure->outcome().delivery()->mode, Delivery::Mode::foreground);
    // 2 background requests, 3 focus stages and 2 shortcuts.
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(7));
    EXPECT_EQ(failure->targetReceipt(), scratchReceipt(identity));
    // The plain command shortcut has to come first and the one with shift second; the comparison
    // covers the order as well as the flags.
    EXPECT_EQ(closeShortcutsPosted(),
              (std::vector<std::uint64_t>{
                  platform::cg::EventFlags::command().rawValue(),
                  (platform::cg::EventFlags::command() | platform::cg::EventFlags::shift()).rawValue()}));
    EXPECT_TRUE(desktop.windowFrame(kScratch).has_value());
}

// A minimized window whose Close command minimizes it again: after the un-minimize, the focus
// and the first shortcut, the second readiness check fails (another window became key), and the
// un-minimize is run once more before the failure leaves, accounted for with the rest.
TEST_F(ForegroundCloseFallbackTest, AFailureAfterTheUnminimizeRunsTheUnminimizeOnceMore) {
    // Both menu items are given the effect of setting AXMinimized on Scratch, so the first
    // shortcut puts the window away without closing it.
    open({}, true, {Desktop::Effect::setAttribute("scratch", "AXMinimized", platform::Value::boolean(true))});
    const WindowMutationIdentity identity = pin(kScratch).withMinimizedState(true);
    // Clears what setting up and pinning may have logged, so the count below covers the close
    // alone.
    desktop.clearCallLog();

    const auto failure = failedClose(identity);

    ASSERT_TRUE(failure.has_value());
    // Expects the two writes the service makes, the first un-minimize and its repetition; the
    // change made by the menu item's effect is not among them.
    std::int64_t minimizedWrites = 0;
    for (const auto& call : desktop.callLog())
        minimizedWrites += call.function == "setAttributeValue" && call.detail == "AXMinimized" ? 1 : 0;
    EXPECT_EQ(minimizedWrites, 2);
    // The last write was an un-minimize, so the window ends up visible even though the close
    // failed.
    EXPECT_EQ(platform::ax::backend()
                  ->copyAttributeValue(*desktop.windowElement(kScratch), "AXMinimized")
                  .value->boolValue(),
              std::optional<bool>(false));
    EXPECT_EQ(closeShortcutsPosted().size(), 1U);
    EXPECT_EQ(failure->message(), "Window close did not complete with a verified exact result.");
    ASSERT_TRUE(failure->causeDescription().has_value());
    // With Scratch minimized by its own menu item, Slider becomes key, and the second readiness
    // check gives up with that mismatch after its full wait.
    EXPECT_NE(
        failure->causeDescription()->find(Readiness::keyWindowMismatch(kSlider).failureReason(kScratch)),
        std::string::npos)
        << *failure->causeDescription();
    // Two un-minimizes, three focus stages and one shortcut.
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(6));
    EXPECT_EQ(failure->targetReceipt(), scratchReceipt(identity));
}

// The main-window write answers without proving whether it landed (it did): the window is then
// closed by the shortcut, but a possible dispatch leaves no exact accounting, so the close is
// reported as a failure that accounts for everything sent.
TEST_F(ForegroundCloseFallbackTest, AVerifiedCloseWithoutExactAccountingIsReportedAsAFailure) {
    open({.kind = CloseKind::atOnce, .ignoresChromeClose = true});
    const WindowMutationIdentity identity = pin(kScratch);
    // Set after pinning, and only on the main-window write. The call reports cannotComplete with
    // no delay although the value is changed, so the focus goes on but its step counts as merely
    // possible.
    desktop.setWriteFault(*desktop.windowElement(kScratch), "AXMain",
                          platform::sim::ChangeFault{code::cannotComplete, std::chrono::nanoseconds(0)});

    const auto failure = failedClose(identity);

    ASSERT_TRUE(failure.has_value());
    // The window really is gone here; the failure reported concerns the accounting, not the close.
    EXPECT_EQ(desktop.windowFrame(kScratch), std::nullopt);
    EXPECT_EQ(failure->message(), "Window close did not complete with a verified exact result.");
    // The text comes from confirmedCloseOutcome, which found no definite unit count, and is
    // carried as the cause of the composite failure.
    ASSERT_TRUE(failure->causeDescription().has_value());
    EXPECT_NE(failure->causeDescription()->find(
                  "Verified window close completed without exact dispatch accounting"),
              std::string::npos)
        << *failure->causeDescription();
    EXPECT_TRUE(failure->outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure->targetReceipt(), scratchReceipt(identity));
}

// Cancelled in the verification after the first shortcut: reported as a close that may have
// happened, never as a plain cancellation.
TEST_F(ForegroundCloseFallbackTest, ACancellationAfterTheShortcutReportsTheDispatchedSequence) {
    open({.kind = CloseKind::refuse});
    const WindowMutationIdentity identity = pin(kScratch);
    std::function<void()> cancel;
    // Waits before the shortcut, such as those in the focus, pass undisturbed; the first pause
    // after W was posted triggers the cancel, which places it in the verification.
    duringPause = [&] {
        if (!closeShortcutsPosted().empty())
            cancel();
    };
    // cancel is still empty when duringPause captures it by reference; the helper is handed the
    // variable so that it can be filled before the close pauses.
    const auto failure = tovik::testing::actionFailureInTask(cancel, [&] { (void)closeScratch(identity); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "Window close was cancelled after dispatch may have begun.");
    EXPECT_TRUE(failure->outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure->targetReceipt(), scratchReceipt(identity));
    // The cancellation ends the loop before the second shortcut, though Scratch refused the first
    // and is still open.
    EXPECT_EQ(closeShortcutsPosted().size(), 1U);
}

// A window gone since it was pinned is refused inside the lane with nothing dispatched, and
// attributed to the pinned window.
TEST_F(ForegroundCloseFallbackTest, AWindowClosedSincePinningIsRefusedWithNothingDispatched) {
    open({});
    const WindowMutationIdentity identity = pin(kScratch);
    // Closed after the pin was taken, so the identity is well formed but names a window that no
    // longer exists.
    desktop.closeWindow(kScratch);
    const auto failure = failedClose(identity);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
    EXPECT_FALSE(failure->outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure->targetReceipt(), scratchReceipt(identity));
    // Notes still being in front and no shortcut having been posted show that the refusal came
    // before the foreground route did anything.
    EXPECT_EQ(desktop.frontmostPid(), notes);
    EXPECT_TRUE(closeShortcutsPosted().empty());
}

// Pins down the exact text of each verdict, asked for window 202. Only a mismatch also names the
// window that took its place, and prints unknown when that id could not be read.
TEST(PinnedForegroundCloseReadinessTexts, EachVerdictNamesThePinnedWindow) {
    const std::vector<std::pair<Readiness, std::string>> rows = {
        {Readiness::ready(), "The exact target window was ready"},
        {Readiness::focusRefused(),
         "The exact target window refused focus; no global close shortcut was sent"},
        {Readiness::processGenerationChanged(),
         "The target process generation changed before the global close shortcut"},
        {Readiness::windowIdentityChanged(),
         "The target window identity changed before the global close shortcut"},
        {Readiness::applicationNotFrontmost(),
         "The target application did not become frontmost; no global close shortcut was sent"},
        {Readiness::keyWindowUnverifiable(),
         "The target application's key window could not be verified; no global close shortcut was sent"},
        {Readiness::keyWindowMismatch(201),
         "Window 201 became key instead of pinned window 202; no global close shortcut was sent"},
        {Readiness::keyWindowMismatch(std::nullopt),
         "Window unknown became key instead of pinned window 202; no global close shortcut was sent"},
        {Readiness::sheetPresented(),
         "Pinned window 202 presented a sheet; refusing a broader global close shortcut"},
    };
    for (const auto& [verdict, text] : rows)
        EXPECT_EQ(verdict.failureReason(202), text);
}

// The readiness check on the demo desktop, each row arranging the desktop after Scratch was
// pinned; the clock moves only by the check's own pauses.
TEST_F(ForegroundCloseFallbackTest, ReadinessVerdictsAndHowLongEachTakes) {
    // The sheet behaviour serves the last row, where AXClose brings up the sheet and Scratch stays
    // key; the rows before it leave the window open without one.
    open({.kind = CloseKind::sheet, .sheetLeavesWindowKey = true});
    const auto ax = platform::ax::backend();
    struct Row {
        const char* name;
        std::function<void()> arrange;
        bool focusSucceeded;
        std::optional<Readiness> verdict; // none: ready
        // Simulated time: 0.75 for a verdict that is retried until the deadline, 0 for one that
        // ends the check on its first pass.
        double seconds;
    };
    const std::vector<Row> rows = {
        {"key and frontmost", [&] { makeViewerKey(kScratch); }, true, std::nullopt, 0},
        {"focus refused", [&] { makeViewerKey(kScratch); }, false, Readiness::focusRefused(), 0},
        {"another application stays frontmost", [] {}, true, Readiness::applicationNotFrontmost(), 0.75},
        {"another window of the application is key", [&] { makeViewerKey(kSlider); }, true,
         Readiness::keyWindowMismatch(kSlider), 0.75},
        {"the key window's id cannot be read",
         [&] {
             // Slider is key but its window number cannot be read, so the check knows that a key
             // window exists and not which; the verdict is a mismatch without an id.
             makeViewerKey(kSlider);
             desktop.setWindowNumberFault(*desktop.windowElement(kSlider), code::cannotComplete);
         },
         true, Readiness::keyWindowMismatch(std::nullopt), 0.75},
        {"the key window cannot be read",
         [&] {
             // Here the application's focused window itself cannot be read. That gives no usable
             // snapshot, so the verdict is unverifiable rather than a mismatch.
             makeViewerKey(kScratch);
             desktop.setAttributeFault(ax->createApplication(viewer), "AXFocusedWindow",
                                       platform::sim::AttributeFault::error(code::cannotComplete));
         },
         true, Readiness::keyWindowUnverifiable(), 0.75},
        {"the window moved",
         [&] {
             // Scratch is key and frontmost, and only its position differs from the captured
             // bounds. That is enough to end the check at once as a changed identity.
             makeViewerKey(kScratch);
             ASSERT_EQ(ax->setAttributeValue(*desktop.windowElement(kScratch), "AXPosition",
                                             platform::Value::box(platform::ValueBox::point({700, 180}))),
                       code::success);
         },
         true, Readiness::windowIdentityChanged(), 0},
        {"the key window shows a sheet",
         [&] {
             makeViewerKey(kScratch);
             ASSERT_EQ(ax->performAction(*desktop.windowElement(kScratch), "AXClose"), code::success);
         },
         true, Readiness::sheetPresented(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The faults of earlier rows are cleared and Notes is brought back to the front, so a row
        // sees only its own arrangement.
        desktop.setAttributeFault(ax->createApplication(viewer), "AXFocusedWindow", std::nullopt);
        desktop.setWindowNumberFault(*desktop.windowElement(kSlider), std::nullopt);
        desktop.activate(notes);
        // Pinned anew in each pass: the row that moves Scratch leaves it at its new position, and
        // a pin from before would make the following row fail as a changed identity.
        const WindowMutationIdentity identity = pin(kScratch);
        row.arrange();
        const auto start = at;
        const std::string thrown = testing::thrownText(
            [&] { service.requirePinnedForegroundCloseReadiness(identity, row.focusSucceeded); });
        // The prefix comes from the interaction failure that wraps the verdict's text, with close
        // window as its action; a ready window throws nothing, which reads as no error.
        EXPECT_EQ(thrown, row.verdict
                              ? "Failed to perform close window: " + row.verdict->failureReason(kScratch)
                              : "no error");
        // The deadline is 15 pauses of 0.05 s away, which gives 0.75. The upper bound lies one
        // pause further, so a 16th pause would fail the row, as would a single pause in a row that
        // expects 0.
        const double elapsed = std::chrono::duration<double>(at - start).count();
        EXPECT_GE(elapsed, row.seconds);
        EXPECT_LT(elapsed, row.seconds + 0.05);
    }
}

// Calls confirmedCloseOutcome directly with hand-made sequences, one that it accepts and two that
// it rejects.
TEST(ForegroundCloseAccounting, TheConfirmedOutcomeNeedsADefiniteCountAndADelivery) {
    DesktopActionSequenceAccumulator definite;
    definite.record(Step::dispatched(Outcome::Route::local, kShortcut, Outcome::DispatchUnitCount::one()));
    EXPECT_EQ(WindowManagementService::confirmedCloseOutcome(definite),
              Outcome::confirmedChange(Outcome::Route::local, kShortcut, Outcome::DispatchUnitCount::one()));

    // Copies the accepted sequence and adds one step that merely may have dispatched; that single
    // step is enough to lose the definite count.
    DesktopActionSequenceAccumulator possible = definite;
    possible.record(
        Step::mayHaveDispatched(Outcome::Route::local, kShortcut, Outcome::DispatchUnitCount::one()));
    EXPECT_EQ(testing::thrownText([&] { (void)WindowManagementService::confirmedCloseOutcome(possible); }),
              "Command failed: Verified window close completed without exact dispatch accounting");
    // An empty sequence has neither a unit nor a delivery to report, so it ends in the same error.
    EXPECT_EQ(testing::thrownText([&] {
                  (void)WindowManagementService::confirmedCloseOutcome(DesktopActionSequenceAccumulator());
              }),
              "Command failed: Verified window close completed without exact dispatch accounting");
}

// A failure that already accounts for the sequence's delivery and units is kept; any other is
// combined with the sequence. Both are attributed to the pinned window.
TEST(ForegroundCloseAccounting, TheCompositeFailureKeepsOnlyAFailureThatAccountsForTheSequence) {
    const DesktopActionTargetReceipt receipt{4194306, 7, 202};
    DesktopActionSequenceAccumulator shortcut;
    shortcut.record(Step::dispatched(Outcome::Route::local, kShortcut, Outcome::DispatchUnitCount::one()));
    // Matches the shortcut sequence in both delivery and units, 1 against 1, so there is nothing
    // to add to it.
    const DesktopActionFailure sameDispatch = DesktopActionFailure::dispatchedUnverified(
        Outcome::Route::local, kShortcut, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        Outcome::DispatchUnitCount::one(), "kept", std::nullopt, std::nullopt);
    // Differs from sameDispatch in the units alone, which shows that an equal delivery is not
    // enough to keep a failure.
    const DesktopActionFailure twoUnits = DesktopActionFailure::dispatchedUnverified(
        Outcome::Route::local, kShortcut, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        Outcome::DispatchUnitCount::make(2), "two", std::nullopt, std::nullopt);
    const DesktopActionFailure refusal =
        DesktopActionFailure::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
                                      "refused", std::nullopt, std::nullopt);
    struct Row {
        const char* name;
        DesktopActionSequenceAccumulator sequence;
        DesktopActionFailure failure;
        // True if message and outcome must come through unchanged, false if the composite message
        // and hint must replace them.
        bool kept;
    };
    const std::vector<Row> rows = {
        {"nothing dispatched, nothing claimed", DesktopActionSequenceAccumulator(), refusal, true},
        {"the same delivery and units", shortcut, sameDispatch, true},
        {"a refusal after a dispatch", shortcut, refusal, false},
        {"the same delivery, other units", shortcut, twoUnits, false},
        // Nothing in the sequence to add: the combination is the failure itself.
        {"a dispatch the sequence never made", DesktopActionSequenceAccumulator(), sameDispatch, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DesktopActionFailure composite =
            WindowManagementService::compositeCloseFailure(row.failure, row.sequence, receipt);
        // Checked for both kinds of row, because the kept failure and the combined one have to
        // name the pinned window alike.
        EXPECT_EQ(composite.targetReceipt(), receipt);
        if (row.kept) {
            EXPECT_EQ(composite.message(), row.failure.message());
            EXPECT_EQ(composite.outcome(), row.failure.outcome());
        } else {
            EXPECT_EQ(composite.message(), "Window close did not complete with a verified exact result.");
            EXPECT_EQ(composite.hint(), "Observe the exact window before retrying close.");
        }
    }
}

} // namespace
} // namespace tovik::automation
