/*
 * Tests how a selector and a scope requirement become an authority for an application or for one
 * window, and how that authority is tied to an identity the caller already holds. Plans are made
 * against scripted applications and windows, which also record the lookups made. Binding merges
 * the held identity with the authority and throws when they contradict each other; revalidating
 * plans the same target again from the current state. Tests change the scripted state between
 * those steps to play a window that moved or a process that restarted.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationAuthority.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/MutationPlanningTesting.hpp"

namespace tovik::automation {
namespace {

using DesktopTargetPlanning::MutationAuthorityPlan;
using DesktopTargetPlanning::MutationAuthorityPlanner;
using DesktopTargetPlanning::MutationAuthorityRequirement;
using DesktopTargetPlanning::ReceiptBoundMutationAuthorityPlan;
using DesktopTargetPlanning::WindowMutationIntent;
using DesktopTargetPlanning::WindowMutationPlan;
using DesktopTargetPlanning::WindowMutationPlanner;
using DesktopTargetPlanning::WindowMutationSelection;
using DesktopTargetPlanning::WindowSelectionPolicy;
using Error = DesktopTargetPlanningError;
using IdentityError = DesktopTargetIdentityError;
using Selector = InteractionTargetSelector;
using platform::Rect;
using testing::pinnedWindow;
using testing::planningError;
using testing::runningApplication;
using testing::thrown;

constexpr std::int32_t kMail = 812;
// A PID alone can be used again by a later process, so it is paired with a start identity. Tests
// use 776 or 778 with the same PID to stand for a different process.
const ApplicationProcessIdentity kMailGeneration{kMail, 777};
const Rect kInboxBounds(10, 20, 800, 600);

// One application with two windows: Inbox, which is the main window, and Archive, which is
// minimized. The difference is what lets the selection policies arrive at different windows.
class MutationAuthorityPlannerTest : public ::testing::Test {
protected:
    MutationAuthorityPlannerTest() {
        apps.running = {runningApplication(kMail, 777, "Mail", "com.example.Mail")};
        ServiceWindowInfo inbox = pinnedWindow(7, "Inbox", kMailGeneration, kInboxBounds);
        inbox.isMainWindow = true;
        windows.add(kMail, inbox);
        ServiceWindowInfo archive = pinnedWindow(9, "Archive", kMailGeneration, Rect(0, 0, 300, 200));
        archive.index = 1;
        archive.isMinimized = true;
        // The minimized flag lives both in the listing and in the receipt, and the two are set
        // together so that they tell the same story.
        archive.mutationIdentity->isMinimized = true;
        windows.add(kMail, archive);
    }

    // A fresh planner is built for each use. State that must carry over between steps lives in the
    // scripted applications and windows, so changing those is enough to affect the next call.
    MutationAuthorityPlanner planner() {
        return MutationAuthorityPlanner(apps.planner(),
                                        WindowMutationPlanner(apps.planner(), windows.provider()));
    }
    // Without a window selector, the most specific scope is the application.
    MutationAuthorityPlan applicationAuthority() {
        return planner().plan(Selector("Mail"), MutationAuthorityRequirement::mostSpecific(), std::nullopt);
    }
    // The third selector argument is the window ID; naming a window raises the most specific scope
    // from the application to Inbox.
    MutationAuthorityPlan windowAuthority() {
        return planner().plan(Selector("Mail", std::nullopt, 7), MutationAuthorityRequirement::mostSpecific(),
                              std::nullopt);
    }
    // The exact window a snapshot holds for Inbox.
    static DesktopTargetIdentity inboxReceipt(Rect bounds = kInboxBounds, bool minimized = false) {
        // The bounds go both into the receipt and into the exact window around it, so a test that
        // passes other bounds still gets an identity that agrees with itself.
        return DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{7, kMail, 777, bounds, minimized}, bounds, std::nullopt));
    }

    testing::ScriptedApplications apps;
    testing::ScriptedWindows windows;
};

TEST_F(MutationAuthorityPlannerTest, TheRequirementDecidesTheScopeOfTheAuthority) {
    const MutationAuthorityPlan application = applicationAuthority();
    ASSERT_TRUE(application.is<MutationAuthorityPlan::Application>());
    // A name is resolved from one inventory, and the process found is then looked up again by its
    // PID before the plan is returned.
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"inventory", "find PID:812"}));
    EXPECT_EQ(application.application().processIdentity, kMailGeneration);
    EXPECT_EQ(application.window(), std::nullopt);
    // With application scope the target is the process generation only; no window is implied.
    EXPECT_EQ(application.targetIdentity(), DesktopTargetIdentity(kMailGeneration));

    // The last selector argument is the window index. Archive was given index 1 in the fixture, so
    // the plan names window 9.
    const MutationAuthorityPlan byIndex =
        planner().plan(Selector("Mail", std::nullopt, std::nullopt, std::nullopt, 1),
                       MutationAuthorityRequirement::mostSpecific(), std::nullopt);
    ASSERT_TRUE(byIndex.window());
    EXPECT_EQ(byIndex.window()->identity.windowID, 9);
    EXPECT_EQ(byIndex.window()->selection, WindowMutationSelection::index(1));
    // A window authority still answers for its application, and that application is the window's
    // owner.
    EXPECT_EQ(byIndex.application(), byIndex.window()->owner);
    EXPECT_EQ(byIndex.targetIdentity(), byIndex.window()->expectedTargetIdentity());

    // An exact window without a window selector: the requirement's policy chooses.
    const auto exactWindow = [&](WindowSelectionPolicy policy) {
        return planner().plan(Selector("Mail"), MutationAuthorityRequirement::exactWindow(policy),
                              std::nullopt);
    };
    // The general intent picks Inbox, the main window that is not minimized.
    EXPECT_EQ(exactWindow(WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general))
                  .window()
                  ->identity.windowID,
              7);
    // The restore intent picks the minimized Archive from the same two windows.
    EXPECT_EQ(exactWindow(WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::restore))
                  .window()
                  ->identity.windowID,
              9);
    // Under the explicit policy nothing is chosen on the caller's behalf. The refusal lists both
    // windows, 7 and 9, as candidates.
    EXPECT_EQ(planningError([&] { exactWindow(WindowSelectionPolicy::explicit_()); }),
              Error::windowNotFound("an explicit window selector", {7, 9}));
    // With neither application, PID nor window there is nothing to derive a scope from, so
    // planning is refused and does not fall back to a default.
    EXPECT_EQ(planningError([&] {
                  planner().plan(Selector(), MutationAuthorityRequirement::mostSpecific(), std::nullopt);
              }),
              Error::missingApplicationTarget());
}

TEST_F(MutationAuthorityPlannerTest, AnExpectedGenerationThatNoLongerRunsIsNamedInTheRefusal) {
    // One less than the running 777: same PID, different process.
    const ApplicationProcessIdentity expected{kMail, 776};
    // Both the window route and the application route have to make the check. The error carries
    // the expected generation, 776, and not the one that is running.
    EXPECT_EQ(planningError([&] {
                  planner().plan(Selector("Mail", std::nullopt, 7),
                                 MutationAuthorityRequirement::mostSpecific(), expected);
              }),
              Error::staleApplication(expected));
    EXPECT_EQ(planningError([&] {
                  planner().plan(Selector("Mail"), MutationAuthorityRequirement::mostSpecific(), expected);
              }),
              Error::staleApplication(expected));
    // The same window request with the matching generation succeeds, so the refusals above are due
    // to the generation alone.
    EXPECT_TRUE(planner()
                    .plan(Selector("Mail", std::nullopt, 7), MutationAuthorityRequirement::mostSpecific(),
                          kMailGeneration)
                    .window());
}

TEST_F(MutationAuthorityPlannerTest, BindingMergesTheHeldIdentityWithTheAuthority) {
    const MutationAuthorityPlan window = windowAuthority();
    const MutationAuthorityPlan application = applicationAuthority();

    // A process receipt is covered by a window authority of its generation: the target is the window.
    const ReceiptBoundMutationAuthorityPlan bound =
        planner().bind(DesktopTargetIdentity(kMailGeneration), window);
    // The plan keeps what the caller held apart from what the merge produced: the source stays a
    // process receipt while the target becomes a window.
    EXPECT_EQ(bound.sourceIdentity, DesktopTargetIdentity(kMailGeneration));
    EXPECT_EQ(bound.authority, window);
    EXPECT_EQ(bound.targetIdentity, inboxReceipt());
    EXPECT_EQ(bound.targetIdentity.exactWindow()->focusedElement(), std::nullopt);
    EXPECT_EQ(bound.selectedWindow(), window.window()->selectionWindow);
    // Without a held identity the authority's own target serves as the source, so source and
    // target are equal.
    EXPECT_EQ(planner().bind(window),
              (ReceiptBoundMutationAuthorityPlan{inboxReceipt(), window, inboxReceipt()}));

    // A window receipt that differs only in its minimized flag is the same window.
    EXPECT_EQ(planner().bind(inboxReceipt(kInboxBounds, true), window).targetIdentity.exactWindow()->bounds(),
              kInboxBounds);
    // A focused element of the receipt survives the merge.
    const FocusedElementIdentity field{
        kMail, 7, "AXTextField", std::nullopt, std::nullopt, Rect(20, 40, 100, 20)};
    // The focused field names the same PID and window as the receipt around it.
    const DesktopTargetIdentity focused(UIAutomationTarget::ExactWindow(
        WindowMutationIdentity{7, kMail, 777, kInboxBounds, false}, kInboxBounds, field));
    // The authority knows of no focused element; the detail comes from the held identity and must
    // not be lost when the two are merged.
    EXPECT_EQ(planner().bind(focused, window).targetIdentity, focused);

    // Two facts of process scope merge to a process: binding does not invent a window.
    const ReceiptBoundMutationAuthorityPlan processBound =
        planner().bind(DesktopTargetIdentity(kMailGeneration), application);
    EXPECT_EQ(processBound.targetIdentity, DesktopTargetIdentity(kMailGeneration));
    EXPECT_EQ(processBound.selectedWindow(), std::nullopt);
}

TEST_F(MutationAuthorityPlannerTest, BindingRefusesEveryContradiction) {
    const MutationAuthorityPlan window = windowAuthority();
    const MutationAuthorityPlan application = applicationAuthority();

    // The held identity names window 7 but the authority covers only the application. Accepting it
    // would widen an action on one window to the whole application.
    EXPECT_EQ(planningError([&] { planner().bind(inboxReceipt(), application); }),
              Error::underScopedMutationAuthority(7));
    // A left edge at 11 instead of 10 is a contradiction, not an update. It surfaces as an
    // identity error from the merge, while a lack of scope is a planning error.
    EXPECT_EQ(thrown<IdentityError>([&] { planner().bind(inboxReceipt(Rect(11, 20, 800, 600)), window); }),
              IdentityError::contradictoryWindowBounds());
    // The generation is compared for window and application authorities alike: 778 is held, 777
    // was planned.
    EXPECT_EQ(thrown<IdentityError>([&] {
                  planner().bind(DesktopTargetIdentity(ApplicationProcessIdentity{kMail, 778}), window);
              }),
              IdentityError::contradictoryProcessGeneration());
    EXPECT_EQ(thrown<IdentityError>([&] {
                  planner().bind(DesktopTargetIdentity(ApplicationProcessIdentity{kMail, 778}), application);
              }),
              IdentityError::contradictoryProcessGeneration());

    // A generation of 0 is refused before the authority is looked at, even one that cannot
    // give a target.
    WindowMutationPlan withoutBounds = *window.window();
    // Taking the captured bounds away leaves an authority that knows its window but cannot turn it
    // into a target.
    withoutBounds.identity.capturedBounds.reset();
    const MutationAuthorityPlan unbounded = MutationAuthorityPlan::window(withoutBounds);
    EXPECT_EQ(thrown<IdentityError>([&] {
                  planner().bind(DesktopTargetIdentity(ApplicationProcessIdentity{kMail, 0}), unbounded);
              }),
              IdentityError::missingProcessGeneration());
    EXPECT_EQ(planningError([&] { unbounded.targetIdentity(); }), Error::incompleteWindowIdentity(7));
    EXPECT_EQ(planningError([&] { planner().bind(unbounded); }), Error::incompleteWindowIdentity(7));
    // With a valid generation held, the check reaches the authority, and its missing bounds are
    // what is reported. Together with the case of generation 0 this fixes the order of the two
    // checks.
    EXPECT_EQ(planningError([&] { planner().bind(DesktopTargetIdentity(kMailGeneration), unbounded); }),
              Error::incompleteWindowIdentity(7));
}

// Here no authority is passed in: the planner derives one from the held identity and then binds
// the two.
TEST_F(MutationAuthorityPlannerTest, BindingToARequirementPlansTheHeldIdentitysOwnTarget) {
    // Cleared so that the list compared below holds only the lookups made by this binding.
    apps.calls.clear();
    const ReceiptBoundMutationAuthorityPlan byProcess =
        planner().bind(DesktopTargetIdentity(kMailGeneration), MutationAuthorityRequirement::mostSpecific());
    EXPECT_TRUE(byProcess.authority.is<MutationAuthorityPlan::Application>());
    // The held PID is looked up directly, twice, and no inventory is taken, unlike planning by
    // name.
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"find PID:812", "find PID:812"}));
    EXPECT_EQ(byProcess.targetIdentity, DesktopTargetIdentity(kMailGeneration));

    const ReceiptBoundMutationAuthorityPlan byWindow =
        planner().bind(inboxReceipt(), MutationAuthorityRequirement::mostSpecific());
    // A held window receipt leads to a single query for that window ID; the application's other
    // windows are not listed.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"window ID 7"}));
    // The authority records that the window was chosen by ID, although the caller gave no
    // selector.
    EXPECT_EQ(byWindow.authority.window()->selection, WindowMutationSelection::id(7));
    EXPECT_EQ(byWindow.targetIdentity, inboxReceipt());

    // A process receipt with the exact-window requirement gets the policy's window.
    const ReceiptBoundMutationAuthorityPlan chosen =
        planner().bind(DesktopTargetIdentity(kMailGeneration),
                       MutationAuthorityRequirement::exactWindow(
                           WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general)));
    EXPECT_EQ(chosen.targetIdentity, inboxReceipt());

    // The held generation is the expected one.
    EXPECT_EQ(planningError([&] {
                  // A held generation of 776 is checked against the running 777, and the refusal
                  // names the held one.
                  planner().bind(DesktopTargetIdentity(ApplicationProcessIdentity{kMail, 776}),
                                 MutationAuthorityRequirement::mostSpecific());
              }),
              Error::staleApplication(ApplicationProcessIdentity{kMail, 776}));
}

// Revalidation accepts changes that leave the target the same and refuses those that make it
// another window or process.
TEST_F(MutationAuthorityPlannerTest, RevalidationRefreshesTheAuthorityAndKeepsTheHeldIdentity) {
    const ReceiptBoundMutationAuthorityPlan bound =
        planner().bind(DesktopTargetIdentity(kMailGeneration), windowAuthority());
    // Minimized since: the window planner accepts it.
    windows.find(7)->isMinimized = true;
    windows.find(7)->mutationIdentity->isMinimized = true;
    const ReceiptBoundMutationAuthorityPlan fresh = planner().revalidate(bound);
    // What the caller first held is not refreshed; only the authority is planned again.
    EXPECT_EQ(fresh.sourceIdentity, bound.sourceIdentity);
    EXPECT_EQ(fresh.authority.window()->identity.isMinimized, true);
    // The receipt compared against has its minimized flag off while the window is now minimized:
    // the flag does not change which target is meant.
    EXPECT_EQ(fresh.targetIdentity, inboxReceipt());

    const MutationAuthorityPlan application = applicationAuthority();
    // An application's active state may change freely; the refreshed plan has to show the new
    // value.
    apps.running[0].isActive = true;
    EXPECT_TRUE(planner().revalidate(application).application().application.isActive);

    // Moved: the window planner's refusal passes through.
    windows.find(7)->bounds = *(windows.find(7)->mutationIdentity->capturedBounds = Rect(11, 20, 800, 600));
    // The plan from before is used, so the error carries the old identity with its left edge at
    // 10, not the new one at 11.
    EXPECT_EQ(planningError([&] { planner().revalidate(bound); }),
              Error::staleWindow(bound.authority.window()->identity));
    // The PID stays the same and only the start identity moves from 777 to 778, as after a
    // restart. The refusal names the generation that was planned.
    apps.running[0].processStartIdentity = 778;
    EXPECT_EQ(planningError([&] { planner().revalidate(application); }),
              Error::staleApplication(kMailGeneration));
}

} // namespace
} // namespace tovik::automation
