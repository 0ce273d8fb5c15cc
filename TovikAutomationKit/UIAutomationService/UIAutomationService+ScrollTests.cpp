/*
 * Checks the facade's scroll path against a simulated desktop, with a feedback client that records
 * what it is shown. The fixture wires the facade to the snapshot store, the lane coordinator and
 * the recorder, so a test can compare the returned outcome, the wheel events posted and the
 * feedback given. The cases cover a delivered foreground scroll, a missing snapshot and a window
 * turned down by the validator.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace facade_scroll_tests {

using platform::Point;

// Records every scroll it is asked to show.
class ScrollRecordingFeedbackClient final : public AutomationFeedbackClient {
public:
    // Keeps the arguments of one feedback call by value, so they can be checked after the scroll
    // has returned.
    struct Shown {
        Point at;
        ScrollDirection direction;
        std::int64_t amount;
        std::optional<VisualizerTargetWindow> target;
    };
    // Returning false does not disturb the scroll, because the facade discards this value.
    bool showScrollFeedback(Point at, ScrollDirection direction, std::int64_t amount,
                            std::optional<VisualizerTargetWindow> target) override {
        shown.push_back(Shown{at, direction, amount, std::move(target)});
        return false;
    }
    std::vector<Shown> shown;
};

class UIAutomationServiceScroll : public testing::TextEditorDetectionTest {
protected:
    // Builds a new facade on each call over the fixture's shared snapshots, coordinator and
    // feedback recorder. A test passes a validator only when it needs to decide which windows are
    // accepted; otherwise an empty one is handed on.
    std::shared_ptr<UIAutomationService>
    facade(UIAutomationService::ExactWindowIdentityValidator validator = {}) {
        return std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, feedback, nullptr, nullptr, nullptr, nullptr,
            nullptr, std::move(validator), nullptr, coordinator, nullptr, makeService());
    }

    // Direction and amount are fixed at up and 2, so the tests expect two wheel ticks for each
    // delivered scroll.
    static ScrollRequest scrollRequest(bool foreground, std::optional<std::string> target,
                                       std::optional<std::string> snapshotId) {
        return ScrollRequest(ScrollDirection::up, 2, std::move(target), std::nullopt, false, 0,
                             std::move(snapshotId), std::nullopt, foreground);
    }

    // Counts over everything posted since the desktop was set up, not since the last call, so a
    // second scroll of 2 brings the total to 4.
    std::size_t wheelTicks() const {
        std::size_t ticks = 0;
        for (const auto& posting : desktop.postedEvents())
            ticks += posting.event.type() == platform::cg::EventType::scrollWheel ? 1 : 0;
        return ticks;
    }

    // Declared before the coordinator, which is built from its path. Members are destroyed in
    // reverse order, so the directory outlives the coordinator.
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<ScrollRecordingFeedbackClient> feedback =
        std::make_shared<ScrollRecordingFeedbackClient>();
};

// The scroller's click service must be a separate object from the facade's own, yet share its
// snapshot manager and desktop operation executor. Otherwise the two could work from different
// snapshots or be run by different executors.
TEST_F(UIAutomationServiceScroll, TheScrollServiceHasItsOwnClickServiceOverTheFacadesGraph) {
    const auto made = facade();
    const auto& scroller = made->scrollService();
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->snapshotManager(), made->snapshotManager());
    ASSERT_NE(scroller->clickService(), nullptr);
    EXPECT_NE(scroller->clickService(), made->clickService());
    EXPECT_EQ(scroller->clickService()->snapshotManager(), made->snapshotManager());
    EXPECT_EQ(scroller->clickService()->desktopOperationExecutor(), made->desktopOperationExecutor());
    EXPECT_EQ(scroller->inputPolicy(), made->inputPolicy());
}

TEST_F(UIAutomationServiceScroll, AForegroundScrollIsShownAtThePointerAndReturnsTheServicesOutcome) {
    const auto made = facade();
    // Placed away from the origin so that a reading of the pointer can be told apart from the {0,
    // 0} fallback.
    desktop.displays()->setCursor(Point{650, 350});
    // Captures at debug level because the delegation message is logged there, and must exist
    // before the scroll runs.
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const auto result = made->scrollWithOutcome(scrollRequest(true, std::nullopt, std::nullopt));
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(2));
    EXPECT_EQ(result.targetIdentity, std::nullopt) << "the foreground pins no target";
    EXPECT_EQ(result.selectedLeafEvidence, std::nullopt);
    EXPECT_EQ(wheelTicks(), 2U);
    ASSERT_EQ(feedback->shown.size(), 1U);
    // A synthesized scroll has no anchor of its own: the pointer is where it happened.
    EXPECT_EQ(feedback->shown[0].at, (Point{650, 350}));
    EXPECT_EQ(feedback->shown[0].direction, ScrollDirection::up);
    EXPECT_EQ(feedback->shown[0].amount, 2);
    const auto messages = logs.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Delegating scroll to ScrollService"),
              messages.end());

    // The plain form goes through the same path, so ticks rise from 2 to 4 and a second feedback
    // entry appears although no result is returned.
    made->scroll(scrollRequest(true, std::nullopt, std::nullopt));
    EXPECT_EQ(wheelTicks(), 4U);
    EXPECT_EQ(feedback->shown.size(), 2U);
}

TEST_F(UIAutomationServiceScroll, AStaleSnapshotElementIsSnapshotStaleAndNothingIsShown) {
    const auto made = facade();
    try {
        // Foreground is true here, so the empty feedback list comes from the refusal and not from
        // the rule that hides background scrolls.
        made->scrollWithOutcome(scrollRequest(true, std::string("B1"), std::string("ps1_not-stored")));
        // Reached only if nothing was thrown; without it the test would pass when the scroll went
        // through.
        ADD_FAILURE() << "scrolled";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale);
        EXPECT_EQ(failure.message(),
                  TovikError::snapshotStale("target element is no longer available").localizedDescription());
    }
    EXPECT_TRUE(feedback->shown.empty());
    EXPECT_EQ(wheelTicks(), 0U);
}

// Detection first fills the snapshot, so that "Save" is looked up in a stored result. The
// validator then rejects every window, and the scroll must end as refused with no wheel event
// posted.
TEST_F(UIAutomationServiceScroll, BackgroundScrollsUseTheFacadesWindowValidatorAndAreNeverShown) {
    const auto made = facade([](const WindowMutationIdentity&, const platform::Rect&) { return false; });
    const std::string snapshot = snapshots->createSnapshot();
    WindowContext context = byProcess(pid);
    // Narrows the process context to one window before detection stores its result under the
    // snapshot.
    context.windowID = documentID;
    (void)made->detectElements({}, snapshot, context);
    try {
        made->scrollWithOutcome(scrollRequest(false, std::string("Save"), snapshot));
        ADD_FAILURE() << "scrolled";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused)
            << "a window the facade's validator rejects is refused before dispatch";
    }
    EXPECT_TRUE(feedback->shown.empty());
    EXPECT_EQ(wheelTicks(), 0U);
}

} // namespace facade_scroll_tests
} // namespace tovik::automation
