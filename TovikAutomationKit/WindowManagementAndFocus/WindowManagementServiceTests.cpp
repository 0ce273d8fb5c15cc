/*
 * Tests the window service against a simulated desktop and a table-driven application service,
 * both supplied by the shared fixture. Most cases fill the fake's window tables, call the service
 * and compare window IDs or exact error texts. Where the route matters as much as the answer, they
 * also check the recorded calls, which is why logs are cleared after setup. Refusal cases use
 * those logs to show that no mutating call went out.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using testing::application;
using testing::FakeWindowApplications;
using testing::listedWindow;
using testing::thrownText;
using Inventory = DesktopTargetPlanning::Inventory<ServiceWindowInfo>;

// Counts connections so a test can tell whether constructing a service made one. The counter is
// atomic, so it stays correct whichever thread connects.
class ConnectCountingClient final : public AutomationFeedbackClient {
public:
    void connect() override { ++connections; }
    std::atomic<std::int64_t> connections = 0;
};

using WindowManagementServiceTest = testing::SimulatedWindowServiceTest;

TEST_F(WindowManagementServiceTest, ConnectsFeedbackUnlessInsideTheMacAppAndMakesItsOwnApplicationService) {
    // Both services share this client, so the count going from 0 to 1 belongs to the second
    // construction alone.
    auto client = std::make_shared<ConnectCountingClient>();
    desktop.setMainBundleIdentifier("app.tovik.mac.host");
    const WindowManagementService inside(apps, client, coordinator);
    EXPECT_EQ(client->connections, 0);
    desktop.setMainBundleIdentifier("app.tovik.cli");
    // The bundle identifier is changed before this construction because the count is read straight
    // after it. The null application service must be replaced by one the service makes itself,
    // while the first service keeps the one it was given.
    const WindowManagementService outside(nullptr, client, coordinator);
    EXPECT_EQ(client->connections, 1);
    EXPECT_NE(outside.applicationService(), nullptr);
    EXPECT_EQ(inside.applicationService(), apps);
    // Compares addresses: the service must use the caller's coordinator itself and not a copy, or
    // the two would not share lanes.
    EXPECT_EQ(&outside.operationLaneCoordinator(), &coordinator);
}

// A pin naming no window is refused inside the desktop-wide lane, before anything is sent to
// any application, and attributed to the pinned window; with nothing dispatched the refusal
// stands as it is.
TEST_F(WindowManagementServiceTest, TheForegroundCloseFallbackOfAnUnknownWindowIsRefusedBeforeAnyDispatch) {
    // Window 42 of process 501 with start identity 7. The test launches no process on the
    // simulated desktop, so the pin has no live owner.
    const WindowMutationIdentity identity{42, 501, 7, Rect(0, 0, 10, 10), false};
    desktop.clearCallLog();
    try {
        // The last argument allows the foreground fallback, so the refusal is not caused by a
        // missing permission.
        service.closeWindow(WindowTarget::windowId(42), identity, true);
        ADD_FAILURE() << "closed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        // Its owner runs no more: the pin's application is told as gone.
        EXPECT_EQ(failure.message(),
                  "The application of window 42 quit or was restarted since the window was listed; nothing was sent.");
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
        // The receipt lists process, start identity and window, so the pin's leading 42 comes last
        // here.
        EXPECT_EQ(failure.targetReceipt(), (DesktopActionTargetReceipt{501, 7, 42}));
    }
    // Reads may appear in the log. Only the two calls that would act on an application are ruled
    // out.
    for (const auto& call : desktop.callLog())
        EXPECT_TRUE(call.function != "performAction" && call.function != "setAttributeValue")
            << call.function;
    EXPECT_TRUE(desktop.postedEvents().empty());
    EXPECT_TRUE(apps->calls.empty());
}

TEST_F(WindowManagementServiceTest, FocusResultOfAnUnknownWindowFailsBeforeAnyDispatch) {
    desktop.clearCallLog();
    // Any platform error will do, as the test fixes no text. An exception of another type would
    // escape thrownText and fail the test.
    EXPECT_NE(thrownText([&] { service.focusWindowResult(WindowTarget::windowId(42)); }), "no error");
    for (const auto& call : desktop.callLog())
        EXPECT_TRUE(call.function != "performAction" && call.function != "setAttributeValue")
            << call.function;
}

TEST_F(WindowManagementServiceTest, IndexTargetsSelectOneWindowOrNameTheAvailableRange) {
    apps->windows["Mail"] = {listedWindow(1, "Inbox"), listedWindow(2, "Drafts"), listedWindow(3, "Sent")};
    apps->windows["Empty"] = {};
    // Indexes count from zero in listing order, so index 2 selects the third window, whose ID is
    // 3.
    const auto one = service.listWindows(WindowTarget::index("Mail", 2));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].windowID, 3);
    struct Case {
        std::string app;
        std::int64_t index;
        std::string text;
    };
    // The upper end of the range is the window count minus one: three windows give "0-2", and an
    // empty list gives 0 - 1 = -1, printed as "0--1". Both a negative index and one equal to the
    // count are rejected.
    const Case cases[] = {
        {"Mail", 3, "Invalid input: windowIndex: Index 3 is out of range. Available windows: 0-2"},
        {"Mail", -1, "Invalid input: windowIndex: Index -1 is out of range. Available windows: 0-2"},
        {"Empty", 0, "Invalid input: windowIndex: Index 0 is out of range. Available windows: 0--1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownText([&] { service.listWindows(WindowTarget::index(c.app, c.index)); }), c.text);
    // The fake has no entry for this name and throws; the service must let that error through
    // instead of returning an empty list.
    EXPECT_EQ(thrownText([&] { service.listWindows(WindowTarget::application("Gone")); }),
              "Application 'Gone' not found");
}

TEST_F(WindowManagementServiceTest, TitleMatchingIgnoresCaseKeepsOrderAndUsesOnlyEligibleApplications) {
    apps->windows["Mail"] = {listedWindow(1, "Draft Notes"), listedWindow(2, "Inbox"),
                             listedWindow(3, "Old draft"), listedWindow(4, "")};
    // No match is an empty list and not an error, unlike an index out of range.
    EXPECT_EQ(service.listWindows(WindowTarget::applicationAndTitle("Mail", "zzz")).size(), 0u);
    const auto matched = service.listWindows(WindowTarget::applicationAndTitle("Mail", "DRAFT"));
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0].windowID, 1);
    EXPECT_EQ(matched[1].windowID, 3);
    // The searched text is not trimmed.
    EXPECT_EQ(service.listWindows(WindowTarget::applicationAndTitle("Mail", " draft ")).size(), 0u);

    // Each application differs in what makes it eligible: one has an unknown hidden state, one is
    // prohibited, and the accessory one must still be searched. The two excluded ones have no
    // window table, so listing them would also make the fake throw.
    ServiceApplicationInfo hidden = application(2, "Hidden");
    hidden.isHiddenKnown = false;
    ServiceApplicationInfo prohibited = application(3, "Agent");
    prohibited.activationPolicy = ServiceApplicationActivationPolicy::prohibited;
    ServiceApplicationInfo known = application(4, "Notes");
    known.isHiddenKnown = true;
    known.activationPolicy = ServiceApplicationActivationPolicy::accessory;
    apps->applications = {application(1, "Mail"), hidden, prohibited, known};
    apps->windows["Notes"] = {listedWindow(9, "draft plan")};
    apps->calls.clear();
    const auto global = service.listWindows(WindowTarget::title("draft"));
    // Windows 1 and 3 from the first application, then 9 from the last, so results follow the
    // order of the applications.
    ASSERT_EQ(global.size(), 3u);
    EXPECT_EQ(global[2].windowID, 9);
    // Each application is listed by its process: its name may be another's too.
    EXPECT_EQ(apps->calls,
              (std::vector<std::string>{"listApplications", "listWindows:PID:1", "listWindows:PID:4"}));
}

TEST_F(WindowManagementServiceTest, TitleMatchingFollowsTheProcessLocale) {
    apps->windows["Files"] = {listedWindow(1, "DOSYA İŞLEMLERİ")};
    const WindowTarget target = WindowTarget::applicationAndTitle("Files", "işlem");
    // Under the fixture's en_US locale the dotted capital İ does not fold to a plain i, so the
    // lower-case text is not found.
    EXPECT_TRUE(service.listWindows(target).empty());
    // Replaces the locale until the end of the test. The service was built earlier and still
    // matches now, so it must consult the locale at each match and not keep the one from its
    // construction.
    const platform::testing::ScopedLocale turkish("tr_TR");
    EXPECT_EQ(service.listWindows(target).size(), 1u);
}

TEST_F(WindowManagementServiceTest, FrontmostListsTheBestWindowAndItsInventoryByProcessId) {
    apps->frontmost = application(501, "Mail");
    ServiceWindowInfo tiny = listedWindow(1, "Tiny", Rect(0, 0, 20, 20));
    ServiceWindowInfo main = listedWindow(2, "Inbox");
    main.isMainWindow = true;
    // The main window comes last on purpose: choosing it over window 3 shows that being main
    // outweighs listing order.
    apps->windows["PID:501"] = {tiny, listedWindow(3, "Other"), main};
    // Another application's windows under the frontmost one's name are none of its own.
    apps->windows["Mail"] = {tiny};
    const auto best = service.listWindows(WindowTarget::frontmost());
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].windowID, 2);

    // The 20 by 20 window is not good enough to be chosen even when it is the only one.
    apps->windows["PID:501"] = {tiny};
    EXPECT_TRUE(service.listWindows(WindowTarget::frontmost()).empty());
    apps->windows["PID:501"] = {tiny, listedWindow(3, "Other"), main};
    apps->calls.clear();
    // Unlike the listing, the inventory keeps all three windows, the tiny one included, so
    // planning sees what the choice of a best window leaves out.
    const Inventory inventory = service.windowMutationInventory(WindowTarget::frontmost());
    EXPECT_EQ(inventory.items.size(), 3u);
    EXPECT_EQ(apps->calls, (std::vector<std::string>{"getFrontmostApplication", "listWindows:PID:501"}));
}

TEST_F(WindowManagementServiceTest, InventoriesCoverTheWholeApplicationAndSayHowCompleteTheyAre) {
    ServiceWindowInfo pinned = listedWindow(7, "Draft");
    pinned.mutationIdentity = WindowMutationIdentity{7, 501, 9, pinned.bounds, false};
    apps->windows["Mail"] = {pinned, listedWindow(8, "Inbox")};
    apps->applications = {application(501, "Mail")};
    // An index or a title does not narrow an inventory within one application: both windows are
    // returned even for a title that matches neither.
    for (const WindowTarget& target : {WindowTarget::application("Mail"), WindowTarget::index("Mail", 1),
                                       WindowTarget::applicationAndTitle("Mail", "nothing")}) {
        const Inventory inventory = service.windowMutationInventory(target);
        EXPECT_EQ(inventory.items.size(), 2u) << target.description();
        EXPECT_EQ(inventory.completeness, DesktopTargetPlanning::InventoryCompleteness::partial);
    }
    // A global title search does filter, leaving only the "Draft" window of the two.
    const Inventory byTitle = service.windowMutationInventory(WindowTarget::title("draft"));
    ASSERT_EQ(byTitle.items.size(), 1u);
    EXPECT_EQ(byTitle.completeness, DesktopTargetPlanning::InventoryCompleteness::partial);
    EXPECT_EQ(
        byTitle.warnings,
        std::vector<std::string>{"Global title lookup spans independently bounded application inventories."});
    // The fake adds this suffix when a listing is given a time-out, so its absence shows that the
    // inventories asked for none.
    for (const std::string& call : apps->calls)
        EXPECT_EQ(call.find("time-out"), std::string::npos) << call;
}

TEST_F(WindowManagementServiceTest, TheFocusedWindowIsTheFrontmostApplicationsFocusedOneOrElseItsBestWindow) {
    desktop.setScreenRecordingAllowed(true);
    const std::int32_t pid =
        desktop.launch({.name = "Mail",
                        .windows = {{.name = "front", .title = "Front", .frame = Rect(0, 0, 400, 300)},
                                    {.name = "back", .title = "Back", .frame = Rect(50, 50, 400, 300)}}});
    desktop.activate(pid);
    const auto front = static_cast<std::int64_t>(*desktop.windowID(pid, "front"));
    const auto back = static_cast<std::int64_t>(*desktop.windowID(pid, "back"));
    ServiceWindowInfo backMain = listedWindow(back, "Back");
    // The listing calls the back window main while the desktop has the front one focused, so the
    // two sources disagree and each expectation shows which one won.
    backMain.isMainWindow = true;
    apps->frontmost = application(pid, "Mail");

    apps->windows["Mail"] = {backMain, listedWindow(front, "Front")};
    ASSERT_TRUE(service.getFocusedWindow());
    EXPECT_EQ(service.getFocusedWindow()->windowID, front);

    // The focused window is missing from the listing, so the choice falls to the best listed
    // window.
    apps->windows["Mail"] = {backMain};
    EXPECT_EQ(service.getFocusedWindow()->windowID, back);

    apps->windows["Mail"] = {};
    EXPECT_EQ(service.getFocusedWindow(), std::nullopt);

    // This process number is not the launched one, so the desktop's focus does not apply and the
    // main window is chosen although the front one is listed.
    apps->frontmost = application(pid + 1000, "Mail");
    apps->windows["Mail"] = {backMain, listedWindow(front, "Front")};
    EXPECT_EQ(service.getFocusedWindow()->windowID, back);
}

TEST_F(WindowManagementServiceTest, SharedTextsReadAsTheAgentSeesThem) {
    EXPECT_EQ(WindowManagementService::describeBounds(Rect(10, 20, 800, 600)), "(10.0, 20.0, 800.0, 600.0)");
    WindowManagementService::WindowSearchContext context{"Mail", 3, 12, platform::Date()};
    EXPECT_EQ(WindowManagementService::buildWindowFoundMessage("Inbox", context, 0.5),
              "Found window 'Inbox' in app 'Mail' after searching 3 apps and 12 windows (0.5s)");
    // A window without a title matches nothing, whatever the text.
    EXPECT_FALSE(WindowManagementService::titleMatches(std::nullopt, "a"));
    // A text that is blank once trimmed matches no title, not even one holding that blank.
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "})
        EXPECT_FALSE(WindowManagementService::titleMatches("Draft\u00A0 \t\nNotes", blank))
            << "'" << blank << "'";
    // Blanks inside the text still count: "t n" spans the gap between the two words and ignores
    // case.
    EXPECT_TRUE(WindowManagementService::titleMatches("Draft Notes", "t n"));
}

} // namespace
} // namespace tovik::automation
