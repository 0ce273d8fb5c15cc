/*
 * Revalidates a stored window plan against scripted windows and applications, and checks that it
 * comes back with fresh state or ends in a specific error. The fixture plans window 7 of process
 * 812 once; each test then alters the scripts in place and revalidates through a newly built
 * planner. The scripts log their reads, which shows that the window is read before its owner.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/MutationPlanningTesting.hpp"

namespace tovik::automation {
namespace {

using DesktopTargetPlanning::InventoryCompleteness;
using DesktopTargetPlanning::WindowMutationIntent;
using DesktopTargetPlanning::WindowMutationPlan;
using DesktopTargetPlanning::WindowMutationPlanner;
using DesktopTargetPlanning::WindowSelectionPolicy;
using Error = DesktopTargetPlanningError;
using platform::Rect;
using testing::ending;
using testing::pinnedWindow;
using testing::planningError;
using testing::ProviderFailureRow;
using testing::runningApplication;

constexpr std::int32_t kMail = 812;
const ApplicationProcessIdentity kMailGeneration{kMail, 777};

class WindowPlanRevalidationTest : public ::testing::Test {
protected:
    WindowPlanRevalidationTest() {
        apps.running = {runningApplication(kMail, 777, "Mail", "com.example.Mail")};
        windows.add(kMail, pinnedWindow(7, "Inbox", kMailGeneration, Rect(10, 20, 800, 600)));
        planned =
            planner().plan(InteractionTargetSelector("Mail", std::nullopt, std::nullopt, "Inbox"),
                           WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general));
        // Drops the reads made while planning, so the tests see those of the revalidation alone.
        apps.calls.clear();
        windows.calls.clear();
    }

    WindowMutationPlanner planner() { return WindowMutationPlanner(apps.planner(), windows.provider()); }
    // Looks the window up by ID on each call, so it stops working once a test has changed that ID.
    ServiceWindowInfo& inbox() { return *windows.find(7); }

    testing::ScriptedApplications apps;
    testing::ScriptedWindows windows;
    std::optional<WindowMutationPlan> planned;
};

TEST_F(WindowPlanRevalidationTest, AMinimizedWindowIsTheSameWindowWithItsFreshState) {
    // The listing and the identity both hold the minimized state, so both are set to keep the
    // entry consistent.
    inbox().isMinimized = true;
    inbox().mutationIdentity->isMinimized = true;
    apps.running[0].isActive = true;
    const WindowMutationPlan fresh = planner().revalidate(*planned);
    // One read by window ID and one by pid suffice: neither Mail's window list nor the application
    // inventory is read again.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"window ID 7"}));
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"find PID:812"}));
    EXPECT_EQ(fresh.identity, inbox().mutationIdentity);
    EXPECT_EQ(fresh.identity.isMinimized, true);
    // The plan's record of how the window was chosen is carried over, so selectionWindow still
    // says not minimized while the identity says minimized.
    EXPECT_EQ(fresh.selectionWindow, planned->selectionWindow);
    EXPECT_FALSE(fresh.selectionWindow.isMinimized);
    EXPECT_EQ(fresh.selection, planned->selection);
    EXPECT_EQ(fresh.selectorProof, planned->selectorProof);
    EXPECT_TRUE(fresh.owner.application.isActive);
    EXPECT_EQ(fresh.owner.processIdentity, kMailGeneration);
}

TEST_F(WindowPlanRevalidationTest, AnyChangeOfTheStableReceiptIsStaleAndNamesThePlannedIdentity) {
    // The error carries the identity that was planned, not the one found now, whatever has
    // changed.
    const Error stale = Error::staleWindow(planned->identity);
    const std::vector<std::function<void(ServiceWindowInfo&)>> changes = {
        // Moved by one point: listed and captured bounds move together.
        [](ServiceWindowInfo& w) {
            // The inner assignment sets the captured bounds and the dereference copies them into
            // the listed ones. If the two differed, the window would be refused as incomplete and
            // not as stale.
            w.bounds = *(w.mutationIdentity->capturedBounds = Rect(11, 20, 800, 600));
        },
        // Under another generation of the owner.
        [](ServiceWindowInfo& w) { w.mutationIdentity->ownerProcessStartIdentity = 778; },
        [](ServiceWindowInfo& w) { w.mutationIdentity->ownerProcessIdentifier = 813; },
        // No longer listed.
        [](ServiceWindowInfo& w) {
            w.windowID = 8;
            w.mutationIdentity->windowID = 8;
        },
    };
    for (const auto& change : changes) {
        const ServiceWindowInfo before = inbox();
        change(inbox());
        apps.calls.clear();
        EXPECT_EQ(planningError([&] { planner().revalidate(*planned); }), stale);
        // Refused before the owner itself is read again.
        EXPECT_TRUE(apps.calls.empty());
        // Restored by position, because the last change renumbers the window to 8 and a lookup of
        // 7 would find nothing.
        windows.windows.front().second = before;
    }
    // Succeeds once the entry is restored, so the refusals above came from the changes alone.
    EXPECT_EQ(planner().revalidate(*planned).identity, planned->identity);
}

TEST_F(WindowPlanRevalidationTest, ThePlannedWindowIsCheckedAgainOverAnyInventory) {
    // A partial inventory with warnings is not consulted for completeness.
    windows.completeness = InventoryCompleteness::partial;
    windows.warnings = {"Window 9 did not answer"};
    EXPECT_EQ(planner().revalidate(*planned).identity, planned->identity);

    // Errors of the selection other than a missing or foreign window pass unchanged.
    windows.add(kMail, pinnedWindow(7, "Inbox (renamed)", kMailGeneration, Rect(10, 20, 800, 600)));
    // Two entries share ID 7 and differ in title, so neither can be trusted to be the window.
    EXPECT_EQ(planningError([&] { planner().revalidate(*planned); }), Error::conflictingWindowEntries(7));
    windows.windows.pop_back();
    // Captured bounds of 1 by 1 disagree with the listed 800 by 600, which counts as an incomplete
    // identity.
    inbox().mutationIdentity->capturedBounds = Rect(0, 0, 1, 1);
    EXPECT_EQ(planningError([&] { planner().revalidate(*planned); }), Error::incompleteWindowIdentity(7));
    inbox().mutationIdentity.reset();
    EXPECT_EQ(planningError([&] { planner().revalidate(*planned); }), Error::missingWindowIdentity(7));
    inbox() = pinnedWindow(7, "Inbox", kMailGeneration, Rect(10, 20, 800, 600));

    // The window is unchanged but its owner was relaunched: the owner's revalidation refuses.
    apps.running[0].processStartIdentity = 778;
    // The window's own identity still says 777, so its check passes and the read of the owner, now
    // 778, is what refuses.
    EXPECT_EQ(planningError([&] { planner().revalidate(*planned); }),
              Error::staleApplication(kMailGeneration));
}

TEST_F(WindowPlanRevalidationTest, TheWindowReadTranslatesItsProviderErrors) {
    std::vector<ProviderFailureRow> rows = testing::sharedProviderFailureRows();
    // The window was known when planned, so an application or window that is not found now means
    // it went stale.
    const std::string stale = "planning: Window 7 disappeared or changed ID, owner generation, or bounds.";
    const std::string unavailable = "planning: Window inventory was unavailable while resolving window ID 7.";
    rows.insert(
        rows.end(),
        {
            {"application not found", [] { throw TovikError::appNotFound("Mail"); }, stale},
            {"window not found", [] { throw TovikError::windowNotFound("windowId 7"); }, stale},
            {"stale snapshot", [] { throw TovikError::snapshotStale("moved"); }, stale},
            {"other tovik error", [] { throw TovikError::timeout("windows", 2); }, unavailable},
            {"other error", [] { throw platform::ErrorObject("NSCocoaErrorDomain", 4); }, unavailable},
        });
    for (const ProviderFailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaced for each row, so every failure strikes at the window read, before the owner is
        // looked at.
        windows.onRead = [&](const WindowTarget&) { row.failure(); };
        EXPECT_EQ(ending([&] { planner().revalidate(*planned); }), row.ending);
    }
}

} // namespace
} // namespace tovik::automation
