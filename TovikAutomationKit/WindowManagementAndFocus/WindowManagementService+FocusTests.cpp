#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;

class WindowFocusProofTests : public testing::SimulatedWindowServiceTest {
protected:
    void SetUp() override {
        service.setWaitTiming(
            {[this] { return at; }, [this](std::chrono::nanoseconds duration) { at += duration; }});
    }
    WindowMutationIdentity pin(std::uint32_t windowID) const {
        return *SystemIdentityResolver::windowMutationIdentity(windowID);
    }

    platform::ContinuousClock::time_point at{};
    std::int32_t mixer = desktop.launch(platform::testing::mixerApp());
    std::int32_t editor = desktop.launch(platform::testing::editorApp());
};

TEST_F(WindowFocusProofTests, ABackgroundWindowIsFocusedAndProvenByTheReadBack) {
    desktop.activate(editor);
    const std::uint32_t mixerWindow = *desktop.windowID(mixer, "mixer");
    const WindowMutationIdentity identity = pin(mixerWindow);
    const auto result = service.focusWindowProofActionResult(WindowTarget::windowId(mixerWindow), identity);
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), Outcome::State::confirmedChange);
    EXPECT_EQ(result.payload.windowID, static_cast<std::int64_t>(mixerWindow));
    ASSERT_TRUE(result.targetIdentity);
    EXPECT_EQ(result.targetIdentity->exactWindow()->identity(), identity);
    EXPECT_EQ(desktop.frontmostPid(), mixer);
}

TEST_F(WindowFocusProofTests, ATargetOtherThanThePinnedWindowIdIsRefusedBeforeAnyLane) {
    const std::uint32_t mixerWindow = *desktop.windowID(mixer, "mixer");
    const WindowMutationIdentity identity = pin(mixerWindow);
    for (const WindowTarget& target :
         {WindowTarget::title("Mixer"), WindowTarget::windowId(mixerWindow + 1)}) {
        EXPECT_EQ(testing::thrownText([&] { (void)service.focusWindowProofActionResult(target, identity); }),
                  "Command failed: Exact focus target contradicts its process-generation receipt");
    }
}

TEST_F(WindowFocusProofTests, AWindowClosedSincePinningIsRefusedInsideTheLaneWithNothingDispatched) {
    desktop.activate(editor);
    const std::uint32_t mixerWindow = *desktop.windowID(mixer, "mixer");
    const WindowMutationIdentity identity = pin(mixerWindow);
    desktop.closeWindow(mixerWindow);
    try {
        (void)service.focusWindowActionResult(WindowTarget::windowId(mixerWindow), identity);
        ADD_FAILURE() << "focused";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        EXPECT_EQ(failure.targetReceipt(),
                  (DesktopActionTargetReceipt{identity.ownerProcessIdentifier,
                                              identity.ownerProcessStartIdentity, identity.windowID}));
    }
    EXPECT_EQ(desktop.frontmostPid(), editor);
}

} // namespace
} // namespace tovik::automation
