// Window mutations on the demo's desktop scene through the embedded graph of automation
// services: each case starts from a fresh desktop with the scene applied.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "ZefDesktop/DemoSceneTesting.hpp"

namespace zef::desktop {
namespace {

using namespace tovik::automation;
using Outcome = tovik::DesktopActionOutcome;
using State = Outcome::State;

// `kNotes` and `kViewer` are process ids, compared with the frontmost one; `kSlider` and
// `kScratch` are window ids. All four must agree with the scene file.
constexpr std::int32_t kNotes = 4194305;
constexpr std::int32_t kViewer = 4194306;
constexpr std::int64_t kSlider = 201;
constexpr std::int64_t kScratch = 202;

// Drives the window and application services directly, without a bridge socket, and checks each
// result twice where it can: by the outcome the service reports and by the state of the simulated
// desktop.
class DemoSceneWindowMutations : public ::testing::Test {
protected:
    DemoSceneWindowMutations() {
        platform::sim::Scene::load(testing::demoScenePath()).apply(desktop);
        // The graph hands out its window service by interface; the cast reaches the concrete
        // class, whose wait timing is replaced next. A wait then passes by advancing `at`, so a
        // timeout costs no real time.
        windows = std::dynamic_pointer_cast<WindowManagementService>(services->windows());
        // The waits run on a clock only the service's own sleeps move.
        windows->setWaitTiming(
            {[this] { return at; }, [this](std::chrono::nanoseconds duration) { at += duration; }});
    }

    // Viewer's window as its listing pins it.
    WindowMutationIdentity listed(std::int64_t windowID) {
        // A window counts only if it has both the id and a mutation identity; one listed without
        // its identity is passed over like a stranger.
        for (const auto& window : windows->listWindows(WindowTarget::application("Viewer"))) {
            if (window.windowID == windowID && window.mutationIdentity)
                return *window.mutationIdentity;
        }
        // This failure does not end the test: the caller goes on with an empty identity, so a
        // later failure in the same test may only follow from this one.
        ADD_FAILURE() << "window " << windowID << " is not listed with its pin";
        return {};
    }

    // The order of these members matters. The backends come from the desktop and are installed
    // before `services` is built, and `directory` must exist before its paths are passed on.
    // Destruction runs in reverse, so the graph is released before the directory and the desktop.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The desktop's backends hold its reads still already; these lanes are the fixture's, so that a
    // read the graph leaves behind is drained before the desktop goes.
    tovik::automation::testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir directory;
    // The watermark store and the lane coordinator both get paths from this test's temporary
    // directory, which keeps their files apart from those of other runs.
    std::shared_ptr<tovik::bridge::TovikEmbeddedBridgeServices> services =
        std::make_shared<tovik::bridge::TovikEmbeddedBridgeServices>(
            std::make_shared<DesktopMutationWatermarkStore>(directory.path()),
            InMemorySnapshotManager::Options(600, 25, false, true),
            tovik::bridge::TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
            std::make_shared<NoopAutomationFeedbackClient>(),
            std::make_shared<tovik::automation::DesktopOperationLaneCoordinator>(directory.path(".tovik")));
    std::shared_ptr<WindowManagementService> windows;
    platform::ContinuousClock::time_point at{};
};

TEST_F(DemoSceneWindowMutations, ScratchMinimizedThenRestoredConfirms) {
    // The identity is read once, before the window is minimized, and used for both calls: the
    // restore confirms only if that pin still fits the minimized window.
    const WindowMutationIdentity scratch = listed(kScratch);
    const auto target = WindowTarget::windowId(kScratch);
    EXPECT_EQ(windows->minimizeWindowActionResult(target, scratch).outcome->state(), State::confirmedChange);
    EXPECT_EQ(windows->restoreWindowActionResult(target, scratch).outcome->state(), State::confirmedChange);
}

TEST_F(DemoSceneWindowMutations, SliderFocusedWhileNotesIsFrontmostBringsViewerForward) {
    // Without this precondition the last check could pass with Viewer in front from the start, and
    // would show nothing about the focus call.
    ASSERT_EQ(desktop.frontmostPid(), kNotes);
    const auto result = windows->focusWindowActionResult(WindowTarget::windowId(kSlider), listed(kSlider));
    EXPECT_EQ(result.outcome->state(), State::confirmedChange);
    EXPECT_EQ(desktop.frontmostPid(), kViewer);
}

TEST_F(DemoSceneWindowMutations, ScratchClosedConfirms) {
    const auto result =
        windows->closeWindowActionResult(WindowTarget::windowId(kScratch), listed(kScratch), false);
    EXPECT_EQ(result.outcome->state(), State::confirmedChange);
    // Asks the desktop itself, so a confirmed outcome with the window still there would fail. The
    // id is narrowed for this call only; 202 fits.
    EXPECT_FALSE(desktop.windowFrame(static_cast<std::uint32_t>(kScratch)).has_value());
}

TEST_F(DemoSceneWindowMutations, ViewerActivatedThenQuitIsGoneFromTheWorkspace) {
    const auto applications = std::dynamic_pointer_cast<ApplicationService>(services->applications());
    ASSERT_NE(applications, nullptr);
    const auto activated =
        applications->activateApplicationActionResult(ApplicationActivationRequest("Viewer"));
    EXPECT_EQ(activated.outcome->state(), State::confirmedChange);
    EXPECT_EQ(desktop.frontmostPid(), kViewer);
    // Viewer is named by process id here, as "PID:4194306", where the activation above used its
    // name.
    const auto quit =
        applications->quitApplicationActionResult({"PID:" + std::to_string(kViewer), false, std::nullopt});
    EXPECT_TRUE(quit.payload);
    EXPECT_EQ(quit.outcome->state(), State::confirmedChange);
    for (const auto& application : platform::workspace::backend()->runningApplications())
        EXPECT_NE(application->processIdentifier(), kViewer);
}

} // namespace
} // namespace zef::desktop
