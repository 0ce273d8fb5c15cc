#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using platform::testing::Desktop;
using Outcome = DesktopActionOutcome;
using State = Outcome::State;
using Evidence = Outcome::Evidence;

class PinnedWindowCloseTests : public testing::SimulatedWindowServiceTest {
protected:
    void SetUp() override {
        service.setWaitTiming(
            {[this] { return at; }, [this](std::chrono::nanoseconds duration) { at += duration; }});
    }
    WindowMutationIdentity pin() const { return *SystemIdentityResolver::windowMutationIdentity(document); }
    std::chrono::duration<double> elapsedSince(platform::ContinuousClock::time_point start) const {
        return at - start;
    }

    platform::ContinuousClock::time_point at{};
    std::int32_t editor = desktop.launch(platform::testing::editorApp());
    std::uint32_t document = *desktop.windowID(editor, "document");
};

TEST_F(PinnedWindowCloseTests, AWindowThatClosesAtOnceIsConfirmedOnlyAfterFourSeconds) {
    const auto start = at;
    const auto result = service.closeWindowActionResult(WindowTarget::windowId(document), pin(), false);
    EXPECT_EQ(result.outcome->state(), State::confirmedChange);
    EXPECT_EQ(result.outcome->dispatchState().unitCount()->rawValue(), 1);
    EXPECT_GE(elapsedSince(start).count(), 4.0);
    EXPECT_LT(elapsedSince(start).count(), 4.2);
    EXPECT_FALSE(desktop.windowFrame(document).has_value());
}

TEST_F(PinnedWindowCloseTests, AWindowThatAnswersWithASheetStaysOpenAndIsReportedStillRunning) {
    desktop.setCloseBehaviour(document, {Desktop::CloseBehaviour::Kind::sheet});
    const auto start = at;
    const auto result = service.closeWindowActionResult(WindowTarget::windowId(document), pin(), false);
    EXPECT_EQ(result.outcome->state(), State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->evidence(), Evidence::operationStillRunning);
    EXPECT_LT(elapsedSince(start).count(), 1.0) << "0.75 s of exact presence decide";
}

TEST_F(PinnedWindowCloseTests, MinimizedMissingAndForegroundFallbackClosesAreRefusedWithNothingDispatched) {
    const WindowMutationIdentity identity = pin();
    (void)service.minimizeWindowActionResult(WindowTarget::windowId(document), identity);
    const WindowMutationIdentity minimized = identity.withMinimizedState(true);
    try {
        (void)service.closeWindowActionResult(WindowTarget::windowId(document), minimized, false);
        ADD_FAILURE() << "closed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::foregroundConsentRequired);
        EXPECT_EQ(failure.message(),
                  "A minimized window cannot be closed with a verified background-only route");
    }
    EXPECT_TRUE(desktop.windowFrame(document).has_value());

    EXPECT_THROW((void)service.closeWindowActionResult(WindowTarget::windowId(document), minimized, true),
                 TovikError);
    EXPECT_TRUE(desktop.windowFrame(document).has_value());
}

TEST_F(PinnedWindowCloseTests, TheTwoRouteAttemptCountsAndVerifiesEachRequest) {
    EXPECT_EQ(service.attemptPinnedBackgroundClose(pin()),
              (WindowManagementService::PinnedWindowCloseAttemptResult{1, true}));
}

} // namespace
} // namespace tovik::automation
