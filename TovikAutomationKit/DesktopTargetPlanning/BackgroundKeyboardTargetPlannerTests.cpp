#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+BackgroundKeyboard.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/MutationPlanningTesting.hpp"

namespace tovik::automation {
namespace {

using DesktopTargetPlanning::BackgroundKeyboardTargetPlan;
using DesktopTargetPlanning::BackgroundKeyboardTargetPlanner;
using DesktopTargetPlanning::WindowMutationPlanner;
using DesktopTargetPlanning::WindowMutationSelection;
using Error = DesktopTargetPlanningError;
using IdentityError = DesktopTargetIdentityError;
using KeyboardError = DesktopTargetPlanning::BackgroundKeyboardTargetPlanningError;
using Selector = InteractionTargetSelector;
using platform::Rect;
using testing::ending;
using testing::pinnedWindow;
using testing::planningError;
using testing::runningApplication;
using testing::thrown;

constexpr std::int32_t kMail = 812;
const ApplicationProcessIdentity kMailGeneration{kMail, 777};
const Rect kInboxBounds(10, 20, 800, 600);
const std::string kMultipleWindows =
    "other: " + TovikError::invalidInput("target",
                                         "The selected process has multiple eligible windows; add a "
                                         "window selector or fresh snapshot")
                    .localizedDescription();

class BackgroundKeyboardTargetPlannerTest : public ::testing::Test {
protected:
    BackgroundKeyboardTargetPlannerTest() {
        apps.running = {runningApplication(kMail, 777, "Mail", "com.example.Mail")};
        windows.add(kMail, pinnedWindow(7, "Inbox", kMailGeneration, kInboxBounds));
    }

    BackgroundKeyboardTargetPlanner planner() {
        return BackgroundKeyboardTargetPlanner(
            apps.planner(), WindowMutationPlanner(apps.planner(), windows.provider()), windows.provider());
    }
    BackgroundKeyboardTargetPlan plan(const Selector& selector,
                                      std::optional<ApplicationProcessIdentity> process = std::nullopt,
                                      std::optional<UIAutomationTarget::ExactWindow> window = std::nullopt,
                                      bool explicitWindow = false) {
        return planner().plan(selector, process, window, explicitWindow);
    }
    static UIAutomationTarget::ExactWindow inboxReceipt(ApplicationProcessIdentity owner = kMailGeneration) {
        return UIAutomationTarget::ExactWindow(WindowMutationIdentity{7, owner.processIdentifier,
                                                                      owner.processStartIdentity,
                                                                      kInboxBounds, false},
                                               kInboxBounds, std::nullopt);
    }
    static UIAutomationTarget inboxTarget() { return UIAutomationTarget::exactWindow(inboxReceipt()); }
    void clearCalls() {
        apps.calls.clear();
        windows.calls.clear();
    }

    testing::ScriptedApplications apps;
    testing::ScriptedWindows windows;
};

TEST_F(BackgroundKeyboardTargetPlannerTest, AnApplicationWithOneEligibleWindowGetsThatExactWindow) {
    const BackgroundKeyboardTargetPlan keyboard = plan(Selector("Mail"));
    EXPECT_EQ(keyboard.target, inboxTarget());
    EXPECT_EQ(keyboard.application.processIdentity, kMailGeneration);
    EXPECT_EQ(keyboard.window, std::nullopt);
    EXPECT_EQ(keyboard.snapshotIdentity, std::nullopt);
    // Planned and revalidated, revalidated, the windows read, revalidated again.
    EXPECT_EQ(apps.calls,
              (std::vector<std::string>{"inventory", "find PID:812", "find PID:812", "find PID:812"}));
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"application 'PID:812'"}));

    // No eligible window: the process itself.
    windows.find(7)->isMinimized = true;
    EXPECT_EQ(plan(Selector("Mail")).target,
              UIAutomationTarget::process(UIAutomationTarget::Process(kMail, kMailGeneration)));
    // Two different eligible windows: the delivery target refuses.
    windows.find(7)->isMinimized = false;
    windows.add(kMail, pinnedWindow(8, "Sent", kMailGeneration));
    EXPECT_EQ(ending([&] { plan(Selector("Mail")); }), kMultipleWindows);
    // The same window listed twice counts once.
    windows.windows.back().second = pinnedWindow(7, "Inbox", kMailGeneration, kInboxBounds);
    EXPECT_EQ(plan(Selector("Mail")).target, inboxTarget());
}

TEST_F(BackgroundKeyboardTargetPlannerTest, OnlyAWindowThatCanTakeKeysIsEligible) {
    struct Row {
        std::string name;
        std::function<void(ServiceWindowInfo&)> change;
        bool eligible;
    };
    const Row rows[] = {
        {"as listed", [](ServiceWindowInfo&) {}, true},
        {"width 79", [](ServiceWindowInfo& w) { w.bounds.size.width = 79; }, false},
        {"width 80", [](ServiceWindowInfo& w) { w.bounds.size.width = 80; }, true},
        {"height 39", [](ServiceWindowInfo& w) { w.bounds.size.height = 39; }, false},
        {"height 40", [](ServiceWindowInfo& w) { w.bounds.size.height = 40; }, true},
        {"alpha exactly 0.01", [](ServiceWindowInfo& w) { w.alpha = 0.01; }, false},
        {"alpha 0.011", [](ServiceWindowInfo& w) { w.alpha = 0.011; }, true},
        {"layer 3", [](ServiceWindowInfo& w) { w.layer = 3; }, false},
        {"hidden from the Windows menu", [](ServiceWindowInfo& w) { w.isExcludedFromWindowsMenu = true; },
         false},
        {"sharing state absent", [](ServiceWindowInfo& w) { w.sharingState.reset(); }, true},
        {"sharing state none", [](ServiceWindowInfo& w) { w.sharingState = WindowSharingState::none; },
         false},
        {"sharing state read-only",
         [](ServiceWindowInfo& w) { w.sharingState = WindowSharingState::readOnly; }, true},
        {"minimized", [](ServiceWindowInfo& w) { w.isMinimized = true; }, false},
        {"off screen", [](ServiceWindowInfo& w) { w.isOffScreen = true; }, false},
        {"not on screen", [](ServiceWindowInfo& w) { w.isOnScreen = false; }, false},
        {"alpha NaN", [](ServiceWindowInfo& w) { w.alpha = std::nan(""); }, false},
        {"width NaN", [](ServiceWindowInfo& w) { w.bounds.size.width = std::nan(""); }, false},
        {"height NaN", [](ServiceWindowInfo& w) { w.bounds.size.height = std::nan(""); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceWindowInfo window = pinnedWindow(7, "Inbox", kMailGeneration, kInboxBounds);
        row.change(window);
        window.mutationIdentity->capturedBounds = window.bounds;
        windows.windows.front().second = window;
        const UIAutomationTarget target = plan(Selector("Mail")).target;
        EXPECT_EQ(target.exactWindow().has_value(), row.eligible);
    }
}

TEST_F(BackgroundKeyboardTargetPlannerTest, OnlyAnApplicationThatCanTakeBackgroundInputIsPlanned) {
    const std::string ineligible = "Target process PID 812 cannot receive background input because it is a "
                                   "prohibited helper or its application metadata is incomplete.";
    apps.running[0].activationPolicy = ServiceApplicationActivationPolicy::prohibited;
    EXPECT_EQ(thrown<KeyboardError>([&] { plan(Selector("Mail")); }),
              KeyboardError::applicationIneligible(kMail));
    EXPECT_EQ(ending([&] { plan(Selector("Mail")); }), "other: " + ineligible);
    EXPECT_TRUE(windows.calls.empty());
    apps.running[0].activationPolicy = ServiceApplicationActivationPolicy::accessory;
    apps.running[0].isHiddenKnown = false;
    EXPECT_EQ(ending([&] { plan(Selector("Mail")); }), "other: " + ineligible);

    apps.running[0].isHiddenKnown.reset();
    apps.running[0].activationPolicy.reset();
    EXPECT_EQ(plan(Selector("Mail")).target, inboxTarget());
    apps.running[0].activationPolicy = ServiceApplicationActivationPolicy::unknown;
    EXPECT_EQ(plan(Selector("Mail")).target, inboxTarget());

    // Checked again after the windows were read: it became a helper meanwhile.
    windows.onRead = [&](const WindowTarget&) {
        apps.running[0].activationPolicy = ServiceApplicationActivationPolicy::prohibited;
    };
    EXPECT_EQ(thrown<KeyboardError>([&] { plan(Selector("Mail")); }),
              KeyboardError::applicationIneligible(kMail));
    // Or relaunched meanwhile.
    apps.running[0].activationPolicy = ServiceApplicationActivationPolicy::regular;
    windows.onRead = [&](const WindowTarget&) { apps.running[0].processStartIdentity = 778; };
    EXPECT_EQ(planningError([&] { plan(Selector("Mail")); }), Error::staleApplication(kMailGeneration));
}

TEST_F(BackgroundKeyboardTargetPlannerTest,
       RequestsWithoutATargetOrWithContradictingReceiptsAreRefusedFirst) {
    EXPECT_EQ(
        ending([&] { plan(Selector()); }),
        "other: Background keyboard input requires an application, process, window, or snapshot target.");
    EXPECT_EQ(thrown<IdentityError>([&] {
                  plan(Selector("Mail"), ApplicationProcessIdentity{0, 777});
              }),
              IdentityError::invalidProcessIdentifier());
    EXPECT_EQ(thrown<IdentityError>([&] {
                  plan(Selector("Mail"), ApplicationProcessIdentity{kMail, 778}, inboxReceipt());
              }),
              IdentityError::contradictoryProcessGeneration());
    EXPECT_EQ(planningError([&] { plan(Selector(" ")); }),
              Error::invalidSelector(InteractionTargetSelector::ValidationError::emptyApplication()));
    EXPECT_TRUE(apps.calls.empty());
    EXPECT_TRUE(windows.calls.empty());
}

TEST_F(BackgroundKeyboardTargetPlannerTest, ASnapshotWindowIsTheTargetWithoutReadingTheApplicationsWindows) {
    const BackgroundKeyboardTargetPlan keyboard = plan(Selector("Mail"), kMailGeneration, inboxReceipt());
    EXPECT_EQ(keyboard.target, inboxTarget());
    EXPECT_EQ(keyboard.snapshotIdentity, DesktopTargetIdentity(inboxReceipt()));
    ASSERT_TRUE(keyboard.window);
    EXPECT_EQ(keyboard.window->selection, WindowMutationSelection::id(7));
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"window ID 7", "window ID 7"}));

    // A snapshot window alone, or with raw key presses, is explicit enough.
    clearCalls();
    EXPECT_EQ(plan(Selector(), std::nullopt, inboxReceipt(), true).target, inboxTarget());
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"window ID 7", "window ID 7"}));
    // A window selector makes a window authority too.
    EXPECT_EQ(
        plan(Selector("Mail", std::nullopt, std::nullopt, "inbox"), std::nullopt, std::nullopt, true).target,
        inboxTarget());
    // The snapshot's window moved since: the bound authority refuses.
    windows.find(7)->bounds = *(windows.find(7)->mutationIdentity->capturedBounds = Rect(11, 20, 800, 600));
    EXPECT_EQ(thrown<IdentityError>([&] { plan(Selector("Mail"), std::nullopt, inboxReceipt()); }),
              IdentityError::contradictoryWindowBounds());
}

TEST_F(BackgroundKeyboardTargetPlannerTest, AProcessTargetNeedsACompleteInventoryOfPinnedWindows) {
    // A snapshot's process receipt alone plans the application by its pid.
    const BackgroundKeyboardTargetPlan byReceipt = plan(Selector(), kMailGeneration);
    EXPECT_EQ(byReceipt.target, inboxTarget());
    EXPECT_EQ(byReceipt.snapshotIdentity, DesktopTargetIdentity(kMailGeneration));

    clearCalls();
    EXPECT_EQ(thrown<KeyboardError>([&] { plan(Selector("Mail"), std::nullopt, std::nullopt, true); }),
              KeyboardError::explicitExactWindowRequired());
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"inventory", "find PID:812", "find PID:812"}));
    EXPECT_TRUE(windows.calls.empty());

    windows.warnings = {"Window 9 did not answer"};
    EXPECT_EQ(
        planningError([&] { plan(Selector("Mail")); })->message(),
        "Window inventory was incomplete while resolving the application's eligible keyboard windows. Window "
        "9 did not answer");
    windows.warnings.clear();

    // An eligible window without a receipt fails the plan beside a complete one.
    ServiceWindowInfo unpinned = pinnedWindow(8, "Sent", kMailGeneration);
    unpinned.mutationIdentity.reset();
    windows.add(kMail, unpinned);
    EXPECT_EQ(planningError([&] { plan(Selector("Mail")); }), Error::missingWindowIdentity(8));
    windows.windows.back().second = pinnedWindow(8, "Sent", ApplicationProcessIdentity{kMail, 776});
    EXPECT_EQ(planningError([&] { plan(Selector("Mail")); }), Error::windowOwnerMismatch(8, kMailGeneration));
    // An ineligible one is not looked at.
    windows.windows.back().second.isMinimized = true;
    EXPECT_EQ(plan(Selector("Mail")).target, inboxTarget());
    // A receipt naming another window than its entry is an incomplete exact window.
    windows.windows.back().second = pinnedWindow(8, "Sent", kMailGeneration);
    windows.windows.back().second.mutationIdentity->windowID = 9;
    EXPECT_EQ(thrown<IdentityError>([&] { plan(Selector("Mail")); }),
              IdentityError::contradictoryWindowIdentifier());

    // The inventory's own errors pass unchanged.
    windows.onRead = [](const WindowTarget&) { throw TovikError::windowNotFound("PID:812"); };
    EXPECT_EQ(ending([&] { plan(Selector("Mail")); }),
              "other: " + TovikError::windowNotFound("PID:812").localizedDescription());
}

} // namespace
} // namespace tovik::automation
