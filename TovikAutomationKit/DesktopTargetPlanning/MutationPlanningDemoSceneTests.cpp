// The mutation planners over the demo desktop as the host's services see it: the application
// service and the window service on the simulated desktop, their lanes in a temporary directory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+BackgroundKeyboard.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/MutationPlanningTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

namespace tovik::automation {
namespace {

using DesktopTargetPlanning::ApplicationMutationPlan;
using DesktopTargetPlanning::ApplicationMutationPlanner;
using DesktopTargetPlanning::BackgroundKeyboardTargetPlanner;
using DesktopTargetPlanning::WindowMutationIntent;
using DesktopTargetPlanning::WindowMutationPlan;
using DesktopTargetPlanning::WindowMutationPlanner;
using DesktopTargetPlanning::WindowMutationSelection;
using DesktopTargetPlanning::WindowSelectionPolicy;
using Error = DesktopTargetPlanningError;
using MatchKind = SelectorResolutionProof::MatchKind;
using Selector = InteractionTargetSelector;
using testing::ending;
using testing::planningError;

// These numbers must match the demo scene; SetUp compares the two PIDs with what the scene
// reports. Untitled belongs to Notes, Scratch to Viewer.
constexpr std::int32_t kNotes = 4194305;
constexpr std::int32_t kViewer = 4194306;
constexpr std::int64_t kUntitled = 101;
constexpr std::int64_t kScratch = 202;

// Members are built in the order they are declared and destroyed in reverse. The simulated desktop
// must therefore stand before the backends that refer to it, and both before the services, which
// are then gone before the backends are put back.
class MutationPlanningOnTheDemoDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<std::int32_t> pids =
            platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        // The order counts as well: Notes first, then Viewer. A fatal failure in SetUp keeps the
        // test body from running against a different scene.
        ASSERT_EQ(pids, (std::vector<std::int32_t>{kNotes, kViewer}));
    }

    // Reads the start identity at the time of the call, so the answer changes after a relaunch.
    // The process must be running, because the result is dereferenced without a check.
    ApplicationProcessIdentity generation(std::int32_t pid) const {
        return ApplicationProcessIdentity{pid, *SystemIdentityResolver::processStartIdentity(pid)};
    }
    // The current frame, not the planned one. The window must exist on the simulated desktop.
    platform::Rect frame(std::int64_t windowID) const {
        return *desktop.windowFrame(static_cast<std::uint32_t>(windowID));
    }
    // Sets a window attribute the way a user's change reaches the application.
    void setWindowAttribute(std::int64_t windowID, const std::string& attribute,
                            const platform::Value& value) {
        // The change goes through the accessibility backend, so the planners meet it through the
        // services and not through a value set behind them. A return of 0 is success.
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                      *desktop.windowElement(static_cast<std::uint32_t>(windowID)), attribute, value),
                  0);
    }

    // Held for the whole fixture, so results do not depend on the locale of the machine.
    platform::testing::ScopedLocale locale{"en_US"};
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    // Takes its directory from temp, which therefore has to be declared before it, and is handed
    // to the window service below.
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::shared_ptr<NoopAutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>();
    std::shared_ptr<ApplicationService> applications =
        std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), feedback);
    // Shares the application service and feedback client with the fixture, so applications and
    // windows are resolved from the same source.
    std::shared_ptr<WindowManagementService> windows =
        std::make_shared<WindowManagementService>(applications, feedback, coordinator);
};

TEST_F(MutationPlanningOnTheDemoDesktop, ApplicationsArePlannedByExactKindsAndGoStaleOnRelaunch) {
    const ApplicationMutationPlanner planner(applications);
    // The text form of kNotes. An exact PID gives a proof with precedence 0.
    const ApplicationMutationPlan byPID = planner.plan("PID:4194305");
    EXPECT_EQ(byPID.processIdentity, generation(kNotes));
    EXPECT_EQ(byPID.selectorProof.matchKind, MatchKind::processIdentifier);
    EXPECT_EQ(byPID.selectorProof.matchPrecedence, 0);
    EXPECT_EQ(byPID.application.name, "Notes");

    // A different kind of proof, yet the same process generation: the way a target was named does
    // not change which process is meant.
    const ApplicationMutationPlan byBundle = planner.plan("com.example.Notes");
    EXPECT_EQ(byBundle.selectorProof.matchKind, MatchKind::bundleIdentifier);
    EXPECT_EQ(byBundle.processIdentity, generation(kNotes));

    // "Note" is only part of the name "Notes". The match is good enough to be offered as a
    // candidate but not to be acted on.
    EXPECT_EQ(planningError([&] { planner.plan("Note"); }),
              Error::unsupportedApplicationIdentifier("Note", {kNotes}));

    // Must be read before quitting, since the helper only knows the process that is running now.
    const ApplicationProcessIdentity before = generation(kNotes);
    desktop.quit(kNotes);
    // The same PID is asked for on purpose, so that the generation is the only thing that can give
    // the relaunch away.
    ASSERT_EQ(desktop.launch({.pid = kNotes, .bundleIdentifier = "com.example.Notes", .name = "Notes"}),
              kNotes);
    // Makes sure the relaunch really produced a new generation; without that the two checks below
    // would prove nothing.
    ASSERT_NE(generation(kNotes), before);
    EXPECT_EQ(planningError([&] { planner.revalidate(byPID); }), Error::staleApplication(before));
    // The bundle identifier would match the new process too, but revalidation holds to the
    // generation that was planned and not to the selector.
    EXPECT_EQ(planningError([&] { planner.revalidate(byBundle); }), Error::staleApplication(before));
}

TEST_F(MutationPlanningOnTheDemoDesktop, ViewersScratchIsPlannedByTitleAndByIDAndRevalidatedByItsReceipt) {
    const WindowMutationPlanner planner(applications, windows);
    const auto general = WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general);
    // The scene's title is "Scratch". The lower-case selector still counts as an exact title
    // match, so case is not taken into account.
    const WindowMutationPlan byTitle =
        planner.plan(Selector("Viewer", std::nullopt, std::nullopt, "scratch"), general);
    EXPECT_EQ(byTitle.identity.windowID, kScratch);
    EXPECT_EQ(byTitle.selectionWindow.title, "Scratch");
    EXPECT_EQ(byTitle.identity.capturedBounds, frame(kScratch));
    EXPECT_EQ(byTitle.owner.processIdentity, generation(kViewer));
    // The selection keeps the text as the caller wrote it, while selectionWindow above shows the
    // window's real title.
    EXPECT_EQ(byTitle.selection, WindowMutationSelection::title("scratch"));
    ASSERT_TRUE(byTitle.selectorProof);
    EXPECT_EQ(byTitle.selectorProof->scope, SelectorResolutionProof::Scope::window);
    EXPECT_EQ(byTitle.selectorProof->matchKind, MatchKind::exactWindowTitle);

    // No application is named here: the window ID alone leads to the same receipt, and only the
    // selection and the kind of proof differ.
    const WindowMutationPlan byID = planner.plan(WindowTarget::windowId(kScratch), general);
    EXPECT_EQ(byID.identity, byTitle.identity);
    EXPECT_EQ(byID.selection, WindowMutationSelection::id(kScratch));
    EXPECT_EQ(byID.selectorProof->matchKind, MatchKind::windowID);

    // Minimized: still the same window, with its fresh state.
    setWindowAttribute(kScratch, "AXMinimized", platform::Value::boolean(true));
    const WindowMutationPlan minimized = planner.revalidate(byTitle);
    EXPECT_EQ(minimized.identity.isMinimized, true);
    EXPECT_EQ(minimized.identity.capturedBounds, byTitle.identity.capturedBounds);
    // The identity is fresh, but selectionWindow is carried over from the first plan. That is why
    // its minimized flag is still false although the window is now minimized.
    EXPECT_EQ(minimized.selectionWindow, byTitle.selectionWindow);
    EXPECT_FALSE(minimized.selectionWindow.isMinimized);
    setWindowAttribute(kScratch, "AXMinimized", platform::Value::boolean(false));
    // The original plan can be revalidated again after the window is restored: the first
    // revalidation did not alter or use it up.
    EXPECT_EQ(planner.revalidate(byTitle).identity.isMinimized, false);

    // Moved by one point: stale, naming the planned identity and bounds.
    const platform::Rect planned = frame(kScratch);
    // Moves the left edge by one point and keeps the top and the size, the smallest change in
    // bounds this test makes.
    setWindowAttribute(
        kScratch, "AXPosition",
        platform::Value::box(platform::ValueBox::point({planned.origin.x + 1, planned.origin.y})));
    // Confirms that the move took effect, so the stale result below has a cause.
    ASSERT_NE(frame(kScratch), planned);
    const auto stale = planningError([&] { planner.revalidate(byTitle); });
    EXPECT_EQ(stale, Error::staleWindow(byTitle.identity));
    // The error must hold the frame saved before the move, which lets a caller see what the plan
    // had relied on.
    EXPECT_EQ(stale->as<Error::StaleWindow>()->expected.capturedBounds, planned);
}

TEST_F(MutationPlanningOnTheDemoDesktop, TheFrontmostTargetIsNotesUntitledUnlessAnExplicitWindowIsRequired) {
    const WindowMutationPlanner planner(applications, windows);
    // Frontmost resolves to Notes and its window Untitled, though neither is named in the request.
    const WindowMutationPlan frontmost =
        planner.plan(WindowTarget::frontmost(),
                     WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general));
    EXPECT_EQ(frontmost.identity.windowID, kUntitled);
    EXPECT_EQ(frontmost.selectionWindow.title, "Untitled");
    EXPECT_EQ(frontmost.owner.processIdentity, generation(kNotes));
    EXPECT_EQ(frontmost.selection, WindowMutationSelection::automatic());
    // No selector was matched, so there is no proof to record, and the selection is marked as
    // automatic.
    EXPECT_EQ(frontmost.selectorProof, std::nullopt);
    // The explicit policy turns the same request down. The window that would have been chosen
    // appears only as a candidate.
    EXPECT_EQ(
        planningError([&] { planner.plan(WindowTarget::frontmost(), WindowSelectionPolicy::explicit_()); }),
        Error::windowNotFound("an explicit window selector", {kUntitled}));
}

TEST_F(MutationPlanningOnTheDemoDesktop, BackgroundKeysReachNotesUntitledButNotViewersTwoWindows) {
    const BackgroundKeyboardTargetPlanner planner(applications, windows);
    // Viewer has more than one eligible window, and the planner refuses to guess between them. The
    // expected text is taken from the invalid-input error itself, after the prefix that ending()
    // puts in front.
    EXPECT_EQ(ending([&] { planner.plan(Selector("Viewer"), std::nullopt, std::nullopt, false); }),
              "other: " + TovikError::invalidInput("target",
                                                   "The selected process has multiple eligible windows; "
                                                   "add a window selector or fresh snapshot")
                              .localizedDescription());

    const auto notes = planner.plan(Selector("Notes"), std::nullopt, std::nullopt, false);
    // The request named only the application. Notes has a single eligible window, so the target is
    // narrowed to it and keys have one definite destination.
    const auto exact = notes.target.exactWindow();
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->identity().windowID, kUntitled);
    EXPECT_EQ(exact->identity().processIdentity(), generation(kNotes));
    EXPECT_EQ(exact->bounds(), frame(kUntitled));
    EXPECT_EQ(notes.application.application.name, "Notes");
    // The same selector that just worked is refused once the last argument is true: a window
    // inferred from the application is not enough there, and an explicit receipt is required.
    EXPECT_EQ(ending([&] { planner.plan(Selector("Notes"), std::nullopt, std::nullopt, true); }),
              "other: Background raw key presses require an explicit exact-window or snapshot receipt.");

    // A snapshot whose receipts name two generations of Notes' pid.
    const ApplicationProcessIdentity current = generation(kNotes);
    // Same window, PID and frame as the real one; only the start identity is one higher.
    const UIAutomationTarget::ExactWindow otherGeneration(
        WindowMutationIdentity{kUntitled, kNotes, current.processStartIdentity + 1, frame(kUntitled),
                               std::nullopt},
        frame(kUntitled), std::nullopt);
    // The process receipt has the current generation and the window receipt the next one. The
    // disagreement is refused without preferring either of them.
    EXPECT_EQ(ending([&] { planner.plan(Selector(), current, otherGeneration, false); }),
              "other: Target receipt sources identify different process generations.");
    // An empty selector with no receipts is refused; unlike window planning above, no frontmost
    // target is assumed.
    EXPECT_EQ(
        ending([&] { planner.plan(Selector(), std::nullopt, std::nullopt, false); }),
        "other: Background keyboard input requires an application, process, window, or snapshot target.");
}

} // namespace
} // namespace tovik::automation
