/*
 * Checks how WindowManagementService focuses a window pinned to its process generation, on a
 * simulated desktop with a mixer and an editor. The fixture launches both applications; a test
 * then pins a window through SystemIdentityResolver, arranges what is in front and asks the
 * service for focus. The answer is compared with the simulator's own state, its frontmost process
 * and its log of accessibility calls. Refusals are covered too, for a target that contradicts the
 * pin and for a window closed after pinning.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;

class WindowFocusProofTests : public testing::SimulatedWindowServiceTest {
protected:
    void SetUp() override {
        // Waits run on at: now reads it and a sleep adds to it, so a pause of 50 ms moves it by 50
        // ms and takes no real time.
        service.setWaitTiming(
            {[this] { return at; }, [this](std::chrono::nanoseconds duration) { at += duration; }});
    }
    // The window must exist when this is called, since the optional is dereferenced directly; the
    // identity describes the window as it is at that moment.
    WindowMutationIdentity pin(std::uint32_t windowID) const {
        return *SystemIdentityResolver::windowMutationIdentity(windowID);
    }

    platform::ContinuousClock::time_point at{};
    std::int32_t mixer = desktop.launch(platform::testing::mixerApp());
    std::int32_t editor = desktop.launch(platform::testing::editorApp());
};

TEST_F(WindowFocusProofTests, ABackgroundWindowIsFocusedAndProvenByTheReadBack) {
    // Puts the other application in front, so that the focus has something to change and the
    // expected state is a confirmed change.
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

// The word says what the focus did: a window that already held focus is left alone and reported
// unchanged; one that had to be brought forward is a change of as many units as were sent.
TEST_F(WindowFocusProofTests, AWindowAlreadyFocusedIsLeftAsItIsAndReportedUnchanged) {
    using Delivery = Outcome::Delivery;
    struct Case {
        const char* name;
        bool otherEditorWindowInFront;
        bool mixerInFront;
        Outcome outcome;
        std::int64_t mainWrites;
    };
    const Delivery foreground{Delivery::Mechanism::accessibilityValue, Delivery::Mode::foreground};
    // Two units are the main-window write and the raise; the third is the activation needed when
    // another application is in front. The last column counts AXMain writes, and the raises must
    // match it.
    const Case cases[] = {
        {"already focused", false, false, Outcome::confirmedNoChange(Outcome::Route::local), 0},
        {"another window of its application in front", true, false,
         Outcome::confirmedChange(Outcome::Route::local, foreground, Outcome::DispatchUnitCount::make(2)), 1},
        {"another application in front", false, true,
         Outcome::confirmedChange(Outcome::Route::local, foreground, Outcome::DispatchUnitCount::make(3)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t document = *desktop.windowID(editor, "document");
        std::optional<std::uint32_t> notes;
        desktop.activate(editor);
        if (c.otherEditorWindowInFront)
            notes = desktop.openWindow(editor, {.name = "notes", .title = "Notes", .frame = platform::Rect(600, 60, 300, 200)});
        if (c.mixerInFront)
            desktop.activate(mixer);
        // Drops the calls made while arranging the case, so the counts below cover the focus
        // request alone.
        desktop.clearCallLog();
        const auto result =
            service.focusWindowProofActionResult(WindowTarget::windowId(document), pin(document));
        ASSERT_TRUE(result.outcome);
        // Every unit is one of the run's foreground deliveries; the last delivery names the outcome.
        EXPECT_EQ(result.outcome->state(), c.outcome.state());
        EXPECT_EQ(result.outcome->dispatchState(), c.outcome.dispatchState());
        // Compares only whether there is a delivery, not which one, as the mechanism depends on
        // the stage that came last.
        EXPECT_EQ(result.outcome->delivery().has_value(), c.outcome.delivery().has_value());
        std::int64_t mainWrites = 0;
        std::int64_t raises = 0;
        for (const auto& call : desktop.callLog()) {
            mainWrites += call.function == "setAttributeValue" && call.detail == "AXMain" ? 1 : 0;
            raises += call.function == "performAction" && call.detail == "AXRaise" ? 1 : 0;
        }
        EXPECT_EQ(mainWrites, c.mainWrites);
        EXPECT_EQ(raises, c.mainWrites);
        EXPECT_EQ(desktop.frontmostPid(), editor);
        EXPECT_EQ(result.payload.windowID, static_cast<std::int64_t>(document));
        // Keeps the extra window out of the next case; notes is set only where the case asked for
        // one.
        if (notes)
            desktop.closeWindow(*notes);
    }
}

TEST_F(WindowFocusProofTests, ATargetOtherThanThePinnedWindowIdIsRefusedBeforeAnyLane) {
    const std::uint32_t mixerWindow = *desktop.windowID(mixer, "mixer");
    const WindowMutationIdentity identity = pin(mixerWindow);
    // A title carries no window id to hold against the pin, so it is refused just like an id that
    // is off by one.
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
        // ADD_FAILURE does not leave the test, so the frontmost check at the end still runs.
        ADD_FAILURE() << "focused";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        // The expected receipt is built from the pin, because the window is gone by now.
        EXPECT_EQ(failure.targetReceipt(),
                  (DesktopActionTargetReceipt{identity.ownerProcessIdentifier,
                                              identity.ownerProcessStartIdentity, identity.windowID}));
    }
    // The editor was put in front at the start; finding it there still shows that the refused
    // focus activated nothing.
    EXPECT_EQ(desktop.frontmostPid(), editor);
}

} // namespace
} // namespace tovik::automation
