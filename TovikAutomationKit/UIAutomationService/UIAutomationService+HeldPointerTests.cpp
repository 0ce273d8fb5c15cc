/*
 * Runs pointer drags and holds through the facade on a simulated desktop, then checks what reached
 * the window, what the caller is told and what the lifecycle still keeps. The fixture gives the
 * lifecycle a callback in place of real pauses, so a test can change the desktop in mid-drag
 * without waiting. A drag needs a stored snapshot first: `snapshotOf` records a window,
 * `sliderDrag` builds the request, and the facade compares the two before it presses. The last
 * test leaves the drag out and makes the begin, revoke, release and disconnect calls itself.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation::facade_held_pointer_tests {
namespace {

using Outcome = DesktopActionOutcome;

// The demo desktop (Notes in front; Viewer behind it with its "Slider" window 201, whose
// `level` slider runs 0 to 100 from 40 to 440 in the window, 24 points high at 120, at 50),
// and the facade over a store holding one exact-window snapshot of a chosen window. The drag's
// pauses are recorded, and `duringDrag` runs at each one.
class FacadeHeldPointerDemo : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        // The store and the held-pointer lifecycle share this one fixed clock, so a snapshot's age
        // does not depend on how long a test runs.
        clock = std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(1000));
        snapshots = std::make_shared<InMemorySnapshotManager>(
            InMemorySnapshotManager::Options{600, 25, false, false}, nullptr, &SnapshotReference::generate,
            clock, temp.path("snapshots"));
        facade = std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lanes, nullptr, nullptr,
            [this](DesktopOperationLaneCoordinator& coordinator,
                   const UIAutomationService::ProcessStartIdentityProvider& starts) {
                // The driver's own sleeps do nothing, which leaves the pause callback below as the
                // place where the timing of a drag can be seen.
                WindowRoutedPointerDriver driver;
                driver.sleep = [](std::chrono::nanoseconds) {};
                return std::make_shared<ExactWindowHeldPointerLifecycle>(
                    coordinator, driver, starts, clock, ExactWindowHeldPointerLifecycle::MonotonicNow{},
                    [] { platform::taskSleep(std::chrono::hours(1)); },
                    ExactWindowHeldPointerLifecycle::BeginResolutionHook{},
                    [this](std::chrono::nanoseconds pause) {
                        // Recorded before the hook is called, so the size is the number of the
                        // current pause, counted from 1. The hook is tested first because calling
                        // an empty `std::function` throws.
                        pauses.push_back(pause);
                        if (duringDrag)
                            duringDrag(static_cast<std::int64_t>(pauses.size()));
                    });
            });
    }

    // A snapshot whose detection observed `windowID` as it is now.
    std::string snapshotOf(std::uint32_t windowID) {
        // `windowID` must name a window that exists, since its frame is dereferenced unchecked.
        // The process is the viewer whatever window is given, and both identities are read live,
        // which ties the snapshot to the present launch and window.
        const std::string id = snapshots->createSnapshot();
        WindowContext context;
        context.applicationProcessId = viewer;
        context.applicationProcessStartIdentity = SystemIdentityResolver::processStartIdentity(viewer);
        context.windowID = windowID;
        context.windowBounds = *desktop.windowFrame(windowID);
        context.windowMutationIdentity = SystemIdentityResolver::windowMutationIdentity(windowID);
        // No elements are detected: the drags here depend on the window context alone.
        snapshots->storeDetectionResult(
            id, ElementDetectionResult{id, "", DetectedElements{},
                                       DetectionMetadata(0, 0, "Ulmark", {}, std::move(context), false)});
        return id;
    }

    // From 20 % to 80 % of the slider's track at mid-height, 300 ms in 10 steps.
    ExactWindowDragRequest sliderDrag(const std::string& snapshotID) const {
        // The track is 400 points wide from x = 40, so 20 % is 40 + 80 = 120 and 80 % is 40 + 320
        // = 360. Mid-height is 120 + 24 / 2 = 132. The window's origin is added because the
        // request takes screen points.
        const platform::Rect frame = *desktop.windowFrame(201);
        const auto identity = SystemIdentityResolver::windowMutationIdentity(201);
        // The target is window 201 whatever snapshot is named. A test gets a mismatch by passing
        // the id of a snapshot that observed another window.
        return ExactWindowDragRequest{snapshotID,
                                      UIAutomationTarget::ExactWindow(*identity, frame, std::nullopt),
                                      {frame.origin.x + 120, frame.origin.y + 132},
                                      {frame.origin.x + 360, frame.origin.y + 132},
                                      300,
                                      10,
                                      ExactWindowHeldPointerButton::left};
    }

    // Read through the accessibility backend, so it shows the value an outside client would see.
    // The element must exist and hold a number, as neither is checked.
    double level() const {
        return *platform::ax::backend()
                    ->copyAttributeValue(*desktop.element(viewer, "level"), "AXValue")
                    .value->doubleValue();
    }
    // Counts left-button releases logged for window 201. A hold that was cleaned up properly
    // leaves exactly one, and a second would mean the cleanup ran twice.
    std::int64_t mouseUps() const {
        std::int64_t count = 0;
        for (const auto& event : desktop.windowEventLog(201))
            count += event.type == platform::cg::EventType::leftMouseUp ? 1 : 0;
        return count;
    }

    // Declared ahead of `lanes`, whose initializer already asks it for a path. Members are
    // destroyed in reverse order, so the directory also outlives what was given a path in it.
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator lanes{temp.path(".tovik")};
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    // Must follow `desktop`, whose backends it installs. It is also destroyed before the desktop,
    // so the installed backends do not outlast their source.
    platform::ScopedBackends scoped{desktop.backends()};
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::shared_ptr<platform::FixedWallClock> clock;
    std::shared_ptr<InMemorySnapshotManager> snapshots;
    std::vector<std::chrono::nanoseconds> pauses;
    // Empty unless a test sets it. Its argument is the number of the pause, where pause 4 comes
    // after three moves and before the fourth.
    std::function<void(std::int64_t)> duringDrag;
    // Declared last, so this reference is dropped first, while `pauses` and `duringDrag`, which
    // the pause callback reaches through `this`, still exist.
    std::shared_ptr<UIAutomationService> facade;
};

// The complete drag: the slider follows, while the cursor and the frontmost application stay as
// they were. The outcome claims accepted delivery and no more, although the test itself can see
// the new level.
TEST_F(FacadeHeldPointerDemo, ADragMovesTheBackgroundSliderAndClaimsOnlyDispatchedUnverified) {
    EXPECT_TRUE(facade->supportsExactWindowDrag());
    EXPECT_TRUE(facade->supportsExactWindowHeldPointerLifecycle());
    const platform::Point cursor = desktop.displays()->cursor();
    ASSERT_EQ(level(), 50.0);
    const auto request = sliderDrag(snapshotOf(201));
    const auto result = facade->dragExactWindow(request, std::nullopt);

    ASSERT_TRUE(result.outcome);
    // The 13 units are two for the down phase, ten moves and one mouse-up. The window's log below
    // must hold the same number of events.
    EXPECT_EQ(*result.outcome, Outcome::dispatchedUnverified(
                                   Outcome::Route::local,
                                   Outcome::Delivery{Outcome::Delivery::Mechanism::windowTargetedEvents,
                                                     Outcome::Delivery::Mode::background},
                                   Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                   Outcome::DispatchUnitCount::make(13)));
    ASSERT_TRUE(result.targetIdentity && result.targetIdentity->exactWindow());
    EXPECT_EQ(*result.targetIdentity->exactWindow(), request.target);
    // The release at x = 360 gives (360 - 40) / 400 = 0.8 of the track, hence 80.
    EXPECT_EQ(level(), 80.0);
    EXPECT_EQ(desktop.windowEventLog(201).size(), 13U);
    EXPECT_EQ(mouseUps(), 1);
    // 300 ms over 10 steps is 30 ms a step, with one pause for each move.
    EXPECT_EQ(pauses, std::vector<std::chrono::nanoseconds>(10, std::chrono::milliseconds(30)));
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(desktop.frontmostPid(), notes);
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
    // Disconnecting the drag's idle owner takes its record with it.
    EXPECT_EQ(facade->heldPointerLifecycle()->ownerCount(), 0);
    EXPECT_EQ(facade->heldPointerLifecycle()->holdCount(), 0);
}

// The snapshot observed window 202 and the request targets 201. The empty log shows that the
// refusal came before the press, so there was nothing to release and no effect to doubt.
TEST_F(FacadeHeldPointerDemo, ASnapshotOfAnotherWindowIsRefusedBeforeThePress) {
    const auto request = sliderDrag(snapshotOf(202));
    try {
        facade->dragExactWindow(request, std::nullopt);
        ADD_FAILURE() << "the drag went through";
    } catch (const DesktopActionFailure& failure) {
        // Refused for the target, in the check's words, with the hint to inspect again.
        EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                   DesktopActionOutcome::RefusalReason::targetUnavailable));
        EXPECT_EQ(failure.message(), "Snapshot is stale: Drag target differs from its capture-owned exact-window "
                                     "receipt. Inspect the window again with desktop_inspect for a fresh snapshot.");
        EXPECT_EQ(failure.hint(), std::string(FreshObservationHint::retry));
    }
    EXPECT_TRUE(desktop.windowEventLog(201).empty());
    EXPECT_EQ(level(), 50.0);
    EXPECT_EQ(facade->heldPointerLifecycle()->ownerCount(), 0);
}

// The process survives here, so the button can still be released in it. The failure reports an
// unknown effect because part of the drag was already accepted.
TEST_F(FacadeHeldPointerDemo, AWindowMovedDuringTheMovesEndsTheHoldWithItsMouseUpAndAnUnknownEffect) {
    const auto request = sliderDrag(snapshotOf(201));
    const platform::Rect frame = *desktop.windowFrame(201);
    duringDrag = [&](std::int64_t pause) {
        if (pause != 4)
            return;
        // The window is moved as the user would, from a thread of the test's own: the pause runs
        // on the main actor, where nothing asks an application anything.
        const auto ax = platform::ax::backend();
        // `value()` waits for the detached task, so the window has moved before the pause returns
        // and the drag goes on. One point sideways is enough to make the frame differ from the
        // target's bounds.
        ASSERT_EQ(platform::Task<std::int32_t>::detached([&] {
                      return ax->setAttributeValue(
                          *desktop.windowElement(201), "AXPosition",
                          platform::Value::box(platform::ValueBox::point({frame.origin.x + 1, frame.origin.y})));
                  }).value(),
                  0);
    };
    try {
        facade->dragExactWindow(request, std::nullopt);
        ADD_FAILURE() << "the drag succeeded";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Exact-window drag stopped after an accepted prefix; its effect is unknown.");
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        // Down phase and three moves, then the mouse-up.
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(6));
        ASSERT_TRUE(failure.targetReceipt());
        EXPECT_EQ(failure.targetReceipt()->windowID, 201);
        EXPECT_EQ(failure.targetReceipt()->processIdentifier, viewer);
    }
    EXPECT_EQ(mouseUps(), 1);
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
    EXPECT_EQ(facade->heldPointerLifecycle()->ownerCount(), 0);
}

// Unlike a moved window, a relaunch leaves a different process behind the same pid. A mouse-up
// sent there would reach a program that never saw the press, so the cleanup reports failure and
// sends none.
TEST_F(FacadeHeldPointerDemo, ARelaunchUnderTheSamePidGetsNoMouseUp) {
    const auto request = sliderDrag(snapshotOf(201));
    duringDrag = [&](std::int64_t pause) {
        // Both calls run within one pause, so by the next step the pid is in use again and its
        // number alone cannot reveal the change.
        if (pause == 4) {
            desktop.quit(viewer);
            desktop.launch(
                {.pid = viewer, .name = "Viewer", .windows = {{.frame = platform::Rect(0, 0, 10, 10)}}});
        }
    };
    try {
        facade->dragExactWindow(request, std::nullopt);
        ADD_FAILURE() << "the drag succeeded";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Held pointer cleanup did not complete");
        EXPECT_EQ(failure.causeDescription(),
                  "The original process generation disappeared; mouse-up was not sent to a recycled PID");
        EXPECT_EQ(failure.hint(), "Observe the exact target before retrying; the drag effect is unknown.");
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        // Two for the down phase and three moves. The missing sixth unit is the mouse-up that was
        // withheld.
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(5));
        ASSERT_TRUE(failure.targetReceipt());
        EXPECT_EQ(failure.targetReceipt()->windowID, 201);
    }
    EXPECT_EQ(mouseUps(), 0);
    EXPECT_EQ(facade->heldPointerLifecycle()->ownerCount(), 0);
}

// Follows one hold through its owner's whole life: begin, revoke, a late release, then disconnect.
// Here the test creates and removes the owner, which a drag does for itself.
TEST_F(FacadeHeldPointerDemo, HeldPointerOperationsWrapTerminationsWithTheirWindow) {
    const platform::Rect frame = *desktop.windowFrame(201);
    const auto identity = *SystemIdentityResolver::windowMutationIdentity(201);
    const ExactWindowHeldPointerOwner owner = facade->createExactWindowHeldPointerOwner(std::nullopt);
    const ExactWindowHeldPointerRequest request{
        {frame.origin.x + 120, frame.origin.y + 132}, identity, frame, ExactWindowHeldPointerButton::left, 5};
    const auto begun = facade->beginExactWindowPointerHold(owner, request);
    const auto revoked = facade->revokeExactWindowPointerHold(owner, begun.payload);
    EXPECT_EQ(revoked.payload.reason, ExactWindowHeldPointerTerminalReason::revoked);
    EXPECT_EQ(revoked.outcome, revoked.payload.cleanupOutcome);
    ASSERT_TRUE(revoked.targetIdentity && revoked.targetIdentity->exactWindow());
    EXPECT_EQ(revoked.targetIdentity->exactWindow()->identity(), identity);
    // Asked twice, the same termination.
    EXPECT_EQ(facade->releaseExactWindowPointerHold(owner, begun.payload).payload, revoked.payload);
    EXPECT_EQ(mouseUps(), 1);

    // The hold has ended, so disconnecting has nothing to clean up: no termination, a no-change
    // outcome and no target. It still removes the owner, as the second call proves.
    const auto idle = facade->disconnectExactWindowHeldPointerOwner(owner);
    EXPECT_FALSE(idle.payload);
    EXPECT_EQ(idle.outcome, ExactWindowHeldPointerLifecycle::noChangeCleanupOutcome());
    EXPECT_FALSE(idle.targetIdentity);
    try {
        facade->disconnectExactWindowHeldPointerOwner(owner);
        ADD_FAILURE() << "a removed owner disconnected again";
    } catch (const ExactWindowHeldPointerLifecycleError& error) {
        EXPECT_EQ(error, ExactWindowHeldPointerLifecycleError::ownerUnknown());
    }
    // Its retained record went with it.
    try {
        // With the owner gone too, the error is still about the receipt, not the owner.
        facade->releaseExactWindowPointerHold(owner, begun.payload);
        ADD_FAILURE() << "the record outlived its owner";
    } catch (const ExactWindowHeldPointerLifecycleError& error) {
        EXPECT_EQ(error, ExactWindowHeldPointerLifecycleError::receiptUnknown());
    }
}

} // namespace
} // namespace tovik::automation::facade_held_pointer_tests
