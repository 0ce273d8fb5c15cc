/*
 * Runs menu extra discovery against a simulated desktop and checks which status windows come back,
 * from which source, and what makes a source be passed over. The fixture loads a scene, installs
 * the desktop's backends and builds a new service per request, so a test changes the desktop and
 * then asks again. Each result carries a source tag, `cgs` for the private listings or `cgwindow`
 * for the public list, and most expectations rest on it. Helper programs are files on disk paired
 * with a simulated program under the same path. The closing test works without the fixture, on
 * hand-built window facts.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ProcessExitWait.hpp"
#include "TovikAutomationKit/Menus/MenuBarWindowServer.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace menu_window_discovery_tests {
namespace {

using Sim = platform::sim::Desktop;
using platform::process::Termination;
using platform::sim::SimProgram;
using platform::sim::SimProgramRun;
using Outcome = DesktopActionOutcome;

class MenuWindowDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ids keep an order the tests index into; for example, index 2 is the owner of
        // the Battery window.
        pids = platform::sim::Scene::load(platform::testing::sceneFile("StatusItems.json")).apply(desktop);
        backends.emplace(desktop.backends());
    }

    // Each call builds a new service, so nothing one service holds reaches the next request; only
    // the feedback client and the lane coordinator are shared. The identifier lookup is empty, so
    // no title can come from it. Without `helperPath` no helper is configured.
    std::shared_ptr<MenuService> service(std::optional<std::string> helperPath = std::nullopt) const {
        return std::make_shared<MenuService>(
            nullptr, SearchPolicy::balanced, platform::log::Logger("app.tovik.core", "MenuService"), feedback,
            true, 2.0, lanes.coordinator(), platform::WallClock::system(), platform::ReadBudgetClock::now,
            std::make_shared<ControlCenterIdentifierLookup>(std::map<std::string, std::string>{}),
            std::move(helperPath));
    }

    // An executable file nobody else may replace, run as `program`.
    std::string helper(const std::string& name, SimProgram program) {
        const std::string path = directory.path(name);
        // The temporary stream closes at the end of this statement, so the file exists before its
        // mode is set. Its interpreter is /bin/false, so running the file for real would print no
        // answer.
        std::ofstream(path) << "#!/bin/false\n";
        ::chmod(path.c_str(), 0755);
        ::chmod(directory.path().c_str(), 0700);
        desktop.registerProgram(path, std::move(program));
        return path;
    }
    // The counter is held by shared pointer, so copies of the program add to the one number the
    // test reads afterwards.
    static SimProgram printing(std::string output, std::shared_ptr<std::int64_t> runs = nullptr) {
        return SimProgram{[output, runs](SimProgramRun& run) {
            if (runs)
                ++*runs;
            run.writeStandardOutput(output);
            return Termination::exited(0);
        }};
    }

    // Joins title and source so that one comparison checks both, as in "WiFi/cgs"; an extra
    // without a source ends in "/-".
    static std::vector<std::string> titles(const std::vector<MenuExtraInfo>& extras) {
        std::vector<std::string> out;
        for (const auto& extra : extras)
            out.push_back(extra.title + "/" + extra.source.value_or("-"));
        return out;
    }

    Sim desktop;
    // Declared after `desktop` and so destroyed before it. It is optional because the backends are
    // installed only once SetUp has applied the scene.
    std::optional<platform::ScopedBackends> backends;
    std::vector<std::int32_t> pids;
    std::shared_ptr<NoopAutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>();
    platform::testing::TempDir directory;
    testing::TemporaryLaneCoordinator lanes;
};

TEST_F(MenuWindowDiscoveryTest, StatusWindowsAreListedFromThePrivateListingsThenTheWindowList) {
    // The public list knows these windows too, as the fallback below shows, yet each appears once
    // here and with the private source.
    const auto extras = service()->getMenuBarItemsViaWindows();
    // Ascending ids from the private listings; the window server's own menu bar is never listed.
    EXPECT_EQ(titles(extras), (std::vector<std::string>{"Battery/cgs", "WiFi/cgs", "Clipper/cgs"}));
    const auto& battery = extras.at(0);
    EXPECT_EQ(battery.rawTitle, "Battery");
    EXPECT_EQ(battery.ownerName, "Control Center");
    EXPECT_EQ(battery.bundleIdentifier, "com.apple.controlcenter");
    EXPECT_EQ(battery.identifier, "com.apple.controlcenter");
    EXPECT_EQ(battery.position, (platform::Point{1315, 12}));
    EXPECT_TRUE(battery.isVisible);
    EXPECT_EQ(battery.windowID, 320U);
    EXPECT_EQ(battery.windowLayer, 25);
    // Control Center draws this item, so the pid is that of the owning process and not of a
    // process called Battery.
    EXPECT_EQ(battery.ownerPID, pids.at(2));
    // A nameless window of an application is named after the application.
    EXPECT_EQ(extras.at(2).rawTitle, "Clipper");
    EXPECT_EQ(extras.at(2).ownerName, "Clipper");

    // Without the private listings the public window list supplies the same windows.
    desktop.setMenuBarWindowServer({.copyWindowsWithOptions = false, .processMenuBarWindowList = false});
    auto fallback = titles(service()->getMenuBarItemsViaWindows());
    // Sorted because the order of the public list is not what is being checked.
    std::sort(fallback.begin(), fallback.end());
    EXPECT_EQ(fallback, (std::vector<std::string>{"Battery/cgwindow", "Clipper/cgwindow", "WiFi/cgwindow"}));
}

TEST_F(MenuWindowDiscoveryTest, PrivateListingsFilterByScreenAndSpaceAndFailQuietly) {
    // Window 310 is in the raw listings but not among the extras of the test above, so it is
    // dropped after this stage.
    EXPECT_EQ(cgsMenuBarWindowIDs(false, false), (std::vector<std::uint32_t>{310, 320, 321, 330}));
    EXPECT_EQ(cgsProcessMenuBarWindowIDs(true), (std::vector<std::uint32_t>{310, 320, 321, 330}));
    // Space 11 is the active one. Moving 321 to space 12 takes it off the screen, while the other
    // three stay.
    desktop.setSpaces(1, {{11, "Desk"}, {12, "Other"}}, 11);
    for (const std::uint32_t window : {310U, 320U, 330U})
        desktop.setWindowSpaces(window, {11});
    desktop.setWindowSpaces(321, {12});
    EXPECT_EQ(cgsMenuBarWindowIDs(true, true), (std::vector<std::uint32_t>{310, 320, 330}));
    // 321 is missing even though no on-screen filter is asked for, so the per-process list itself
    // leaves it out.
    EXPECT_EQ(cgsProcessMenuBarWindowIDs(false), (std::vector<std::uint32_t>{310, 320, 330}));
    EXPECT_EQ(cgsMenuBarWindowIDs(true, false), (std::vector<std::uint32_t>{310, 320, 330})); // 321 is hidden
    // A failed on-screen list leaves the per-process list unfiltered; a failed list gives nothing.
    desktop.setMenuBarWindowServer({.onScreenListError = 1000});
    EXPECT_EQ(cgsProcessMenuBarWindowIDs(true), (std::vector<std::uint32_t>{310, 320, 330}));
    desktop.setMenuBarWindowServer({.processMenuBarListError = 1001});
    EXPECT_TRUE(cgsProcessMenuBarWindowIDs(true).empty());
    desktop.setMenuBarWindowServer({.onScreenWindowCount = false});
    EXPECT_TRUE(cgsProcessMenuBarWindowIDs(false).empty()); // every call is required
    desktop.setMenuBarWindowServer({.copiedWindowsUnreadable = true});
    EXPECT_TRUE(cgsMenuBarWindowIDs(true, false).empty());
    // Back to the defaults, so that the empty results below come from the lost connection alone.
    desktop.setMenuBarWindowServer({});
    desktop.setSpacesConnectionAvailable(false);
    EXPECT_TRUE(cgsMenuBarWindowIDs(false, false).empty());
    EXPECT_TRUE(cgsProcessMenuBarWindowIDs(false).empty());
}

TEST_F(MenuWindowDiscoveryTest, WindowsOnlyInThePublicListAreListedByItAndZeroSizesAreNotVisible) {
    // Zero width but on screen: the private listings still return it, and only its visibility is
    // affected.
    desktop.openWindow(pids.at(3),
                       Sim::WindowSpec{.id = 331, .title = "Flat", .frame = {1250, 0, 0, 24}, .layer = 25});
    desktop.openWindow(
        pids.at(3),
        Sim::WindowSpec{
            .id = 332, .title = "Hidden", .frame = {1260, 0, 20, 24}, .layer = 25, .onScreen = false});
    const auto extras = service()->getMenuBarItemsViaWindows();
    const auto flat =
        std::find_if(extras.begin(), extras.end(), [](const auto& e) { return e.windowID == 331U; });
    // Asserted and not just expected, because the next lines dereference the iterator.
    ASSERT_NE(flat, extras.end());
    EXPECT_FALSE(flat->isVisible);
    EXPECT_EQ(flat->source, "cgs");
    const auto hidden =
        std::find_if(extras.begin(), extras.end(), [](const auto& e) { return e.windowID == 332U; });
    ASSERT_NE(hidden, extras.end());
    // The private listings left this off-screen window out, so the public list adds to their
    // result as well as replacing it when they fail.
    EXPECT_EQ(hidden->source, "cgwindow");
}

TEST_F(MenuWindowDiscoveryTest, OnlyAnExplicitTrustedHelperIsRunAndItsWindowIDsAreUsed) {
    // A program planted where a helper used to be looked for, under the working directory (one
    // of the test's own), is never started, though a file is there.
    const platform::testing::TempDir working;
    const std::string previous = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(working.path().c_str()), 0);
    // The working directory belongs to the whole process, so it must be put back for later tests.
    // Being declared after `working`, this runs before that directory object is destroyed.
    const platform::ScopeExit restore([&] { std::filesystem::current_path(previous); });
    const std::string planted = working.path("Helpers/MenuLoft/build/MenuLoft.app/Contents/MacOS/menu-loft");
    std::filesystem::create_directories(std::filesystem::path(planted).parent_path());
    std::ofstream(planted) << "#!/bin/false\n";
    ::chmod(planted.c_str(), 0755);
    const auto plantedRuns = std::make_shared<std::int64_t>(0);
    desktop.registerProgram(planted, printing(R"({"window_ids": [320]})", plantedRuns));
    // Had the planted program been used, its answer would have given one window, 320, and not
    // three.
    EXPECT_EQ(titles(service()->getMenuBarItemsViaWindows()).size(), 3U);
    EXPECT_EQ(*plantedRuns, 0);

    const auto runs = std::make_shared<std::int64_t>(0);
    // No window has the id 4242, and it is dropped without spoiling the answer. 321 alone remains,
    // so a usable answer replaces the window server's list and is not added to it.
    const std::string good = helper("menu-loft", printing(R"({"window_ids": [321, 4242]})", runs));
    EXPECT_EQ(titles(service(good)->getMenuBarItemsViaWindows()), (std::vector<std::string>{"WiFi/cgs"}));
    EXPECT_EQ(*runs, 1);

    // Answers that are no usable list fall through to the window server.
    const std::vector<std::string> unusable = {R"({"window_ids": []})", R"({"window_ids": [5, "x"]})",
                                               "[321]", "not json",
                                               std::string(100 * 1024, ' ') + R"({"window_ids": [321]})"};
    // One bad element, as in [5, "x"], spoils the whole list. The last answer is valid JSON naming
    // 321 behind 100 KiB of spaces, so its length is what rules it out.
    for (const auto& output : unusable) {
        // The sizes 18, 24, 5, 8 and 102421 all differ, so each answer gets a file of its own.
        const std::string path = helper("answer-" + std::to_string(output.size()), printing(output));
        EXPECT_EQ(titles(service(path)->getMenuBarItemsViaWindows()).size(), 3U) << output.substr(0, 30);
    }
    // A relative path, a link, and a file others may write are never run.
    const auto badRuns = std::make_shared<std::int64_t>(0);
    const std::string writable = helper("writable", printing(R"({"window_ids": [321]})", badRuns));
    ::chmod(writable.c_str(), 0777);
    const std::string link = directory.path("link");
    std::filesystem::create_symlink(good, link);
    // The link is registered as a program too, so that a run through it would be counted.
    desktop.registerProgram(link, printing(R"({"window_ids": [321]})", badRuns));
    // The helper method is called directly, so a refusal shows as no value instead of being hidden
    // by the fall back to the window server.
    for (const std::string& path : {writable, link, std::string("menu-loft")})
        EXPECT_EQ(service(path)->getMenuBarItemsViaHelper(service()->activeDisplayBounds(), path, 15),
                  std::nullopt)
            << path;
    EXPECT_EQ(*badRuns, 0);
}

TEST_F(MenuWindowDiscoveryTest, AHungHelperIsEndedAtItsTimeOutAndReaped) {
    // Each run of the helper waits on a thread of its own until it is ended: nothing it touches is
    // shared between the two runs below.
    const std::string path = helper("hangs", SimProgram{[](SimProgramRun& run) {
                                                            // The wait has no deadline, and the program ignores
                                                            // a request to terminate, so only a forced kill ends
                                                            // it.
                                                            run.waitUntilEnded(platform::Deadline::never());
                                                            return Termination::exited(0);
                                                        },
                                                        SimProgram::TerminateReaction::ignores});
    EXPECT_EQ(service()->getMenuBarItemsViaHelper(service()->activeDisplayBounds(), path, 0.2), std::nullopt);

    // The wait itself: the time-out message, and a child that already ended is seen at once.
    auto child = platform::process::childRunner()->launch({.executablePath = path});
    try {
        waitForProcessExit(*child, 0.2);
        // Reached only if the wait returns normally, which would mean the time-out went unnoticed.
        ADD_FAILURE();
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::OperationError>(), nullptr);
        // The limit is shown without decimals, so 0.2 reads as 0s.
        EXPECT_EQ(error.as<TovikError::OperationError>()->message, "Command timed out after 0s");
    }
    // By the time the error is thrown the child has already been ended; the caller has no killing
    // left to do.
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(child->waitUntilExit(platform::Deadline::afterSeconds(5)), Termination::signalled(SIGKILL));
    const std::string quick = helper("quick", printing("{}"));
    auto done = platform::process::childRunner()->launch({.executablePath = quick});
    // Waiting here first makes sure the child has ended, so the limit of 0 below tests an ended
    // child and not a race. A throw there would fail the test.
    ASSERT_TRUE(done->waitUntilExit(platform::Deadline::afterSeconds(5)));
    waitForProcessExit(*done, 0);
}

TEST_F(MenuWindowDiscoveryTest, GeometryOfTheMenuBar) {
    const auto menus = service();
    const std::vector<platform::Rect> displays = {{0, 0, 1440, 900}};
    EXPECT_TRUE(MenuService::isMenuExtraPointVisible({0, 0}, displays));
    EXPECT_FALSE(MenuService::isMenuExtraPointVisible({1440, 10}, displays)); // maximum edges excluded
    EXPECT_FALSE(MenuService::isMenuExtraPointVisible({10, 10}, {}));
    EXPECT_EQ(menus->activeDisplayBounds(), displays);
    // The result reaches below the bar itself: 25 + 12 = 37.
    EXPECT_EQ(menus->menuBarAXMaxY({100, 0}), 37); // a 25-point menu bar
    EXPECT_EQ(MenuService::menuBarRoutableWindowLayers(), (std::set<std::int64_t>{0, 24, 25}));

    const std::vector<platform::Point> all = {{0, 0}, {1500, 10}, {100, 10}};
    EXPECT_FALSE(MenuService::isIndividuallyHiddenMenuExtra({0, 0}, all, displays));
    EXPECT_FALSE(MenuService::isIndividuallyHiddenMenuExtra({100, 10}, all, displays));
    EXPECT_TRUE(MenuService::isIndividuallyHiddenMenuExtra({1500, 10}, all, displays));
    // (0, 0) lies on the display but does not count as a visible neighbour. With only that beside
    // it, (1500, 10) is not called hidden; adding (100, 10), as above, makes it so.
    EXPECT_FALSE(MenuService::isIndividuallyHiddenMenuExtra({1500, 10}, {{0, 0}, {1500, 10}}, displays));
}

TEST(MenuBarWindowRouteCheck, ProvesTheWindowOrRefuses) {
    // The routable layers are read from the window server once, on first use.
    Sim desktop;
    // Must be in place before the first route is asked for, since that is when the layers are
    // read.
    const platform::ScopedBackends backends{desktop.backends()};
    const ApplicationProcessIdentity owner{77, 5000};
    MenuExtraInfo extra;
    extra.windowID = 320;
    extra.ownerPID = 77;
    extra.windowLayer = 25;
    SystemWindowIdentity live;
    live.windowID = 320;
    live.ownerProcessIdentifier = 77;
    live.ownerProcessStartIdentity = 5000;
    live.bounds = {1300, 0, 30, 24};
    live.layer = 25;
    live.alpha = 1;
    live.isOnScreen = true;
    // Agrees with `live` in window, process, start identity and bounds; each refusal below breaks
    // one such agreement or one condition on the live window.
    const WindowMutationIdentity pinned{320, 77, 5000, platform::Rect{1300, 0, 30, 24}, false};
    const auto route = MenuService::menuBarWindowRoute(extra, owner, live, pinned);
    EXPECT_EQ(route.identity, pinned);
    // The point is the centre of the bounds: 1300 + 30 / 2 = 1315 and 0 + 24 / 2 = 12.
    EXPECT_EQ(route.point, (platform::Point{1315, 12}));

    // Gives no value when a route is returned, so a case that should be refused but is not fails
    // its comparison.
    const auto refusal =
        [&](MenuExtraInfo e, std::optional<SystemWindowIdentity> l,
            std::optional<WindowMutationIdentity> m) -> std::optional<Outcome::RefusalReason> {
        try {
            MenuService::menuBarWindowRoute(e, owner, l, m);
            return std::nullopt;
        } catch (const DesktopActionFailure& failure) {
            return failure.outcome().refusalReason();
        }
    };
    auto moved = pinned;
    // Half a point is enough to count as moved.
    moved.capturedBounds = platform::Rect{1300.5, 0, 30, 24};
    auto relaunched = live;
    // Same pid, other start identity: a process id alone does not prove the owner.
    relaunched.ownerProcessStartIdentity = 5001;
    auto otherLayer = extra;
    // 24 is itself a routable layer, so this is refused for differing from the live 25.
    otherLayer.windowLayer = 24;
    auto offScreen = live;
    offScreen.isOnScreen = false;
    auto transparent = live;
    transparent.alpha = 0;
    auto floating = live;
    floating.layer = 3;
    auto floatingExtra = extra;
    // With no recorded layer there is nothing for the live layer to contradict, so the refusal
    // comes from layer 3 not being routable.
    floatingExtra.windowLayer = std::nullopt;
    // The first four cases fail to prove that this is still the same window; the last three have
    // the right window in a state or layer that cannot be routed to.
    EXPECT_EQ(refusal(extra, live, moved), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal(extra, relaunched, pinned), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal(otherLayer, live, pinned), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal(extra, std::nullopt, pinned), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal(extra, offScreen, pinned), Outcome::RefusalReason::operationUnsupported);
    EXPECT_EQ(refusal(extra, transparent, pinned), Outcome::RefusalReason::operationUnsupported);
    EXPECT_EQ(refusal(floatingExtra, floating, pinned), Outcome::RefusalReason::operationUnsupported);
}

} // namespace
} // namespace menu_window_discovery_tests
} // namespace tovik::automation
