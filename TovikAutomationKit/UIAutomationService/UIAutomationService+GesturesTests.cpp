/*
 * Drives the automation facade against a simulated desktop and checks what its global gestures
 * leave behind. The fixture loads a scene, brings one application to the front and builds the
 * facade with a recording feedback client and a lane coordinator the tests can also use directly.
 * The tests then compare the slider's value, the pointer, the posted events, the recorded feedback
 * and one planted cache entry after gestures that succeed, fail on their arguments or are refused
 * a lane.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace facade_gesture_tests {

using platform::Point;
using platform::cg::EventType;

// Records every gesture it is asked to show.
class GestureRecordingFeedbackClient final : public AutomationFeedbackClient {
public:
    struct Shown {
        std::string kind;
        Point from, to;
        double duration;
        std::optional<VisualizerTargetWindow> target;
    };
    bool showSwipeGesture(Point from, Point to, double duration,
                          std::optional<VisualizerTargetWindow> target) override {
        shown.push_back(Shown{"swipe", from, to, duration, std::move(target)});
        // The facade discards this value, so returning false does not stop the gesture that
        // follows.
        return false;
    }
    bool showMouseMovement(Point from, Point to, double duration,
                           std::optional<VisualizerTargetWindow> target) override {
        shown.push_back(Shown{"move", from, to, duration, std::move(target)});
        return false;
    }
    std::vector<Shown> shown;
};

// The demo scene with Viewer frontmost: its "Slider" window 201 holds the `level` slider (0 to
// 100, at 50) on a track from 40 to 440 in the window, 24 points high at 120.
class UIAutomationServiceGestures : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        // The application under test is the entry at 1; at() throws if the scene did not produce
        // it, which stops the set-up early.
        viewer = pids.at(1);
        // Feedback is aimed at the frontmost window, so without this the target's process would
        // not be sure to match the one the drag test expects.
        desktop.activate(viewer);
        facade = std::make_shared<UIAutomationService>(
            std::make_shared<InMemorySnapshotManager>(InMemorySnapshotManager::Options{600, 25, false, false},
                                                      nullptr, &SnapshotReference::generate,
                                                      platform::WallClock::system(), lanes.path()),
            nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, feedback, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, coordinator);
    }

    // Reads the value back through the accessibility backend, so it shows what the events did to
    // the control and not what the facade reported. The scene has to be loaded first, as the
    // element and its value are dereferenced directly.
    double level() const {
        const auto value =
            platform::ax::backend()->copyAttributeValue(*desktop.element(viewer, "level"), "AXValue").value;
        return *value->doubleValue();
    }
    // A cache entry the next detection of its window would answer from.
    ElementDetectionCache::Key cacheSomething() const {
        // The key names window 201 and the process found in set-up, so it can be built only after
        // the application is running.
        const auto key = *ElementDetectionCache::key(201, viewer, 1, false, false);
        // The stored content can be empty because the tests look only at whether the entry is
        // still there.
        facade->elementDetectionService()->axTreeCache()->store({}, std::nullopt, std::nullopt, key);
        return key;
    }
    bool cached(const ElementDetectionCache::Key& key) const {
        return facade->elementDetectionService()->axTreeCache()->result(key, std::nullopt).has_value();
    }
    // Gives the types in posting order; an empty list means that no event reached the desktop.
    std::vector<EventType> postedTypes() const {
        std::vector<EventType> types;
        for (const auto& posting : desktop.postedEvents())
            types.push_back(posting.event.type());
        return types;
    }

    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    // Built from the desktop's backends, so it must stay declared after the desktop, and it is
    // torn down before it.
    platform::ScopedBackends scoped{desktop.backends()};
    // The snapshot manager and the coordinator both use this directory, so it is declared ahead of
    // them and removed after they are gone.
    platform::testing::TempDir lanes;
    // The same coordinator goes into the facade, which lets a test hold a lane that the facade's
    // own gestures then run into.
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<GestureRecordingFeedbackClient> feedback =
        std::make_shared<GestureRecordingFeedbackClient>();
    std::shared_ptr<UIAutomationService> facade;
    std::int32_t viewer = 0;
};

TEST_F(UIAutomationServiceGestures, ADragAcrossTheSliderRaisesItAndReportsGlobalEventsOfOneUnit) {
    ASSERT_NE(facade->gestureService(), nullptr);
    // Planted before the drag, so that its absence afterwards shows the finalizer ran on the
    // successful path.
    const auto key = cacheSomething();
    const auto frame = *desktop.windowFrame(201);
    // The track is 400 points wide and starts at 40, so 240 is (240 - 40) / 400, or 50 on the
    // slider. The height of 132 is the middle of a track that starts at 120 and is 24 high.
    const Point from{frame.origin.x + 240, frame.origin.y + 132};
    const Point to{frame.origin.x + 360, frame.origin.y + 132};
    const auto result = facade->dragWithOutcome(DragOperationRequest{
        from, to, 0, 10, std::nullopt, DragButton::left, MouseMovementProfile::linear()});

    // The drag ends at 360 in the window: (360 - 40) / 400 is 0.8, which is 80 on a scale of 0 to
    // 100.
    EXPECT_EQ(level(), 80.0);
    ASSERT_TRUE(result.outcome);
    const DesktopActionOutcome& outcome = *result.outcome;
    EXPECT_EQ(outcome,
              DesktopActionOutcome::dispatchedUnverified(
                  DesktopActionOutcome::Route::local,
                  DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                                 DesktopActionOutcome::Delivery::Mode::foreground},
                  DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                  DesktopActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(platform::rawValue(outcome.state()), "dispatched_unverified");
    EXPECT_EQ(platform::rawValue(outcome.retrySafety()), "unsafe");
    EXPECT_EQ(platform::rawValue(outcome.escalation()), "observe_before_retry");
    // Global events carry no proof of which window took them, so the result names neither a target
    // nor a leaf.
    EXPECT_EQ(result.targetIdentity, std::nullopt);
    EXPECT_EQ(result.selectedLeafEvidence, std::nullopt);
    EXPECT_FALSE(cached(key)) << "the detection cache was emptied";
    ASSERT_EQ(feedback->shown.size(), 1U);
    EXPECT_EQ(feedback->shown[0].kind, "swipe");
    EXPECT_EQ(feedback->shown[0].from, from);
    ASSERT_TRUE(feedback->shown[0].target);
    EXPECT_EQ(feedback->shown[0].target->processIdentifier, viewer);

    // The plain form drags the same way and the outcome is the pointer move's too.
    facade->drag(
        DragOperationRequest{to, from, 0, 4, std::nullopt, DragButton::left, MouseMovementProfile::linear()});
    // The same two points in reverse order bring the slider back from 80 to 50.
    EXPECT_EQ(level(), 50.0);
    const auto moved = facade->moveMouseWithOutcome({30, 40}, 0, 3, MouseMovementProfile::linear());
    EXPECT_EQ(moved.outcome, result.outcome);
    EXPECT_EQ(facade->currentMouseLocation(), (Point{30, 40}));
    EXPECT_EQ(feedback->shown.back().kind, "move");
    // The second drag ended at this point, so the move's feedback must start there, which holds
    // only if the location is read before the pointer moves.
    EXPECT_EQ(feedback->shown.back().from, from) << "from where the pointer was";
}

// Zero steps make each gesture throw after its lane was taken, which exercises the handler that
// finalizes and rethrows.
TEST_F(UIAutomationServiceGestures, FailingGesturesStillShowFeedbackAndEmptyTheCache) {
    // Turns a thrown TovikError into its message and a normal return into "answered", so one
    // comparison covers both. Other exception types pass through and fail the test.
    const auto refusal = [](auto&& call) {
        try {
            call();
        } catch (const TovikError& error) {
            return error.localizedDescription();
        }
        return std::string("answered");
    };
    auto key = cacheSomething();
    EXPECT_EQ(
        refusal([&] {
            (void)facade->dragWithOutcome(DragOperationRequest{
                {0, 0}, {9, 9}, 2500, 0, std::nullopt, DragButton::left, MouseMovementProfile::linear()});
        }),
        "Invalid input: Drag requires at least one step");
    EXPECT_FALSE(cached(key));
    ASSERT_EQ(feedback->shown.size(), 1U);
    // The 2500 milliseconds asked for arrive as 2.5 seconds, with the fraction kept.
    EXPECT_EQ(feedback->shown[0].duration, 2.5);

    // A fresh entry is needed for each gesture, since the one before has already emptied the
    // cache.
    key = cacheSomething();
    EXPECT_EQ(refusal([&] {
                  facade->swipe({0, 0}, {5, 5}, 100, 0, MouseMovementProfile::linear());
              }),
              "Invalid input: Swipe requires at least one step");
    EXPECT_FALSE(cached(key));
    key = cacheSomething();
    EXPECT_EQ(refusal([&] {
                  facade->moveMouse({1, 1}, 100, 0, MouseMovementProfile::linear());
              }),
              "Invalid input: Mouse move requires at least one step");
    EXPECT_FALSE(cached(key));
    // The step count is refused before anything is posted, although feedback was shown for all
    // three gestures.
    EXPECT_TRUE(postedTypes().empty());
    EXPECT_EQ(feedback->shown.size(), 3U);
}

// Holds the global write lane on the main actor and calls the facade from inside it, so each
// gesture asks for a lane its own caller already has.
TEST_F(UIAutomationServiceGestures, AGestureInsideAHeldLaneIsRefusedAndMovesNothing) {
    // Taken before the lane is held, to compare with the pointer after both refusals.
    const auto cursor = desktop.displays()->cursor();
    platform::MainActor::run([&] {
        coordinator.run(DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
            EXPECT_THROW(facade->moveMouse({1, 1}, 0, 2, MouseMovementProfile::linear()),
                         DesktopOperationLaneError);
            EXPECT_THROW(
                (void)facade->dragWithOutcome(DragOperationRequest{
                    {0, 0}, {9, 9}, 0, 2, std::nullopt, DragButton::left, MouseMovementProfile::linear()}),
                DesktopOperationLaneError);
        });
    });
    EXPECT_TRUE(postedTypes().empty());
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    // Feedback runs inside the lane, so a refused lane shows nothing, unlike a gesture that fails
    // on its arguments.
    EXPECT_TRUE(feedback->shown.empty());
}

} // namespace facade_gesture_tests
} // namespace tovik::automation
