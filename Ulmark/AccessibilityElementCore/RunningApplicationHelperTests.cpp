#include "Ulmark/AccessibilityElementCore/RunningApplicationHelper.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/FakeWorkspace.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;
using platform::MainActor;
using platform::Rect;
using platform::testing::Desktop;
using platform::workspace::ActivationPolicy;
using RunningApplicationHelper::FilterOptions;
using RunningApplicationHelper::RunningApplication;

Desktop::AppSpec appSpec(std::optional<std::string> name, std::optional<std::string> bundleIdentifier,
                         ActivationPolicy policy = ActivationPolicy::regular) {
    Desktop::AppSpec spec;
    spec.name = std::move(name);
    spec.bundleIdentifier = std::move(bundleIdentifier);
    spec.activationPolicy = policy;
    return spec;
}

Desktop::WindowSpec windowAt(Rect frame) {
    Desktop::WindowSpec window;
    window.frame = frame;
    return window;
}

std::vector<std::int32_t> pids(const std::vector<RunningApplication>& applications) {
    std::vector<std::int32_t> out;
    for (const auto& application : applications) out.push_back(application->processIdentifier());
    return out;
}

class RunningApplicationHelperTest : public ::testing::Test {
protected:
    RunningApplicationHelperTest() {
        desktop.setPostToMain([](std::function<void()> job) { platform::MainQueue::shared().async(std::move(job)); });
    }

    std::int32_t launch(Desktop::AppSpec spec) { return desktop.launch(std::move(spec)); }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
};

TEST_F(RunningApplicationHelperTest, WithEveryFlagOffTheListIsTheWorkspacesOwn) {
    const auto prohibited = launch(appSpec("Daemon", std::nullopt, ActivationPolicy::prohibited));
    const auto regular = launch(appSpec("Editor", "com.example.Editor"));
    MainActor::run([&] {
        const auto all = RunningApplicationHelper::allApplications();
        EXPECT_EQ(pids(all), (std::vector<std::int32_t>{prohibited, regular}));
        const FilterOptions none{.excludeProhibitedApps = false,
                                 .requireBundleIdentifier = false,
                                 .excludeSystemProcesses = false,
                                 .sortAlphabetically = false,
                                 .activeOnly = false};
        EXPECT_EQ(RunningApplicationHelper::filteredApplications(none), all);
    });
}

TEST_F(RunningApplicationHelperTest, EachFilterDropsItsKindAndKeepsWorkspaceOrder) {
    const auto accessory = launch(appSpec("Helper", "com.example.Helper", ActivationPolicy::accessory));
    const auto prohibited = launch(appSpec("Agent", "com.example.Agent", ActivationPolicy::prohibited));
    const auto unbundled = launch(appSpec("Tool", std::nullopt));
    const auto regular = launch(appSpec("Editor", "com.example.Editor"));
    const auto other = launch(appSpec("Mixer", "com.example.Mixer"));
    desktop.activate(other);

    struct Case {
        const char* name;
        FilterOptions options;
        std::vector<std::int32_t> expected;
    };
    const FilterOptions off{false, false, false, false, false};
    const Case cases[] = {
        {"prohibited", {true, false, false, false, false}, {accessory, unbundled, regular, other}},
        {"bundle identifier", {false, true, false, false, false}, {accessory, prohibited, regular, other}},
        {"active only", {false, false, false, false, true}, {other}},
        {"accessible set", FilterOptions{}, {regular, accessory, other}}, // sorted: Editor, Helper, Mixer
        {"everything off", off, {accessory, prohibited, unbundled, regular, other}},
    };
    MainActor::run([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(pids(RunningApplicationHelper::filteredApplications(c.options)), c.expected) << c.name;
        }
        EXPECT_EQ(pids(RunningApplicationHelper::accessibleApplications()),
                  (std::vector<std::int32_t>{regular, accessory, other}));
    });
}

TEST_F(RunningApplicationHelperTest, SortingPutsMissingNamesFirstUpperCaseBeforeLowerAndKeepsTies) {
    const auto beta = launch(appSpec("beta", "b"));
    const auto composed = launch(appSpec("\u00C9lan", "e1"));
    const auto upper = launch(appSpec("Zed", "z"));
    const auto unnamed = launch(appSpec(std::nullopt, "n"));
    const auto decomposed = launch(appSpec("E\u0301lan", "e2"));
    const auto alpha = launch(appSpec("alpha", "a"));
    const FilterOptions sortOnly{false, false, false, true, false};
    MainActor::run([&] {
        // "Élan" in either form is one name: the two keep their workspace order.
        EXPECT_EQ(pids(RunningApplicationHelper::filteredApplications(sortOnly)),
                  (std::vector<std::int32_t>{unnamed, upper, alpha, beta, composed, decomposed}));
    });
}

TEST_F(RunningApplicationHelperTest, SystemProcessesAreThoseWithoutAPositiveProcessId) {
    using testing::FakeApplication;
    auto kernel = FakeApplication::make({.pid = 0, .bundleIdentifier = "k", .name = "kernel"});
    auto unknown = FakeApplication::make({.pid = -1, .bundleIdentifier = "u", .name = "unknown"});
    auto first = FakeApplication::make({.pid = 1, .bundleIdentifier = "l", .name = "launchd"});
    auto prohibited = FakeApplication::make(
        {.pid = 7, .bundleIdentifier = "p", .name = "agent", .activationPolicy = ActivationPolicy::prohibited});
    auto unbundled = FakeApplication::make({.pid = 8, .name = "tool"});
    platform::ScopedBackends fake({.workspace = std::make_shared<testing::FakeWorkspace>(
                                       platform::workspace::ApplicationList{kernel, unknown, first})});
    MainActor::run([&] {
        EXPECT_EQ(pids(RunningApplicationHelper::filteredApplications({false, false, true, false, false})),
                  std::vector<std::int32_t>{1});
    });
    struct Case {
        const FakeApplication& application;
        bool accessible;
    };
    const Case cases[] = {{*kernel, false}, {*unknown, false}, {*first, true}, {*prohibited, false}, {*unbundled, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(RunningApplicationHelper::isAccessible(c.application), c.accessible) << c.application.processIdentifier();
    }
}

TEST_F(RunningApplicationHelperTest, OnScreenWindowOwnersOnly) {
    auto visible = appSpec("Visible", "com.example.Visible");
    visible.windows = {windowAt(Rect(0, 0, 100, 100))};
    auto minimized = appSpec("Minimized", "com.example.Minimized");
    minimized.windows = {windowAt(Rect(0, 0, 100, 100))};
    minimized.windows[0].minimized = true;
    auto offScreen = appSpec("Offscreen", "com.example.Offscreen");
    offScreen.windows = {windowAt(Rect(0, 0, 100, 100))};
    offScreen.windows[0].onScreen = false;
    auto accessory = appSpec("Accessory", "com.example.Accessory", ActivationPolicy::accessory);
    accessory.windows = {windowAt(Rect(0, 0, 50, 50))};
    auto another = appSpec("Another", "com.example.Another");
    another.windows = {windowAt(Rect(200, 0, 100, 100))};

    const auto visiblePid = launch(visible);
    launch(minimized);
    launch(offScreen);
    launch(appSpec("Windowless", "com.example.Windowless"));
    const auto accessoryPid = launch(accessory);
    const auto anotherPid = launch(another);
    MainActor::run([&] {
        // In name order: Accessory, Another, Visible.
        EXPECT_EQ(pids(RunningApplicationHelper::accessibleApplicationsWithOnScreenWindows()),
                  (std::vector<std::int32_t>{accessoryPid, anotherPid, visiblePid}));
    });
}

TEST_F(RunningApplicationHelperTest, NoWindowListGivesNoApplicationsAndAnError) {
    auto visible = appSpec("Visible", "com.example.Visible");
    visible.windows = {windowAt(Rect(0, 0, 100, 100))};
    launch(visible);
    desktop.setWindowListAvailable(false);
    testing::ScopedAXLogCapture capture;
    MainActor::run([&] { EXPECT_TRUE(RunningApplicationHelper::accessibleApplicationsWithOnScreenWindows().empty()); });
    EXPECT_EQ(capture.lines(), (std::vector<testing::LoggedLine>{
                                   {AXLogLevel::error, "RunningApplicationHelper: Failed to get CGWindowListCopyWindowInfo",
                                    "accessibleApplicationsWithOnScreenWindows"}}));
}

TEST_F(RunningApplicationHelperTest, LooksApplicationsUpByProcessIdAndBundleIdentifier) {
    const auto editor = launch(platform::testing::editorApp());
    const auto second = launch(platform::testing::editorApp());
    const auto mixer = launch(platform::testing::mixerApp());
    desktop.activate(mixer);
    MainActor::run([&] {
        EXPECT_EQ(RunningApplicationHelper::runningApplication(second)->processIdentifier(), second);
        EXPECT_EQ(RunningApplicationHelper::runningApplication(platform::process::kFirstSimulatedPid + 99), nullptr);
        EXPECT_EQ(pids(RunningApplicationHelper::applications("com.example.Editor")),
                  (std::vector<std::int32_t>{editor, second}));
        EXPECT_TRUE(RunningApplicationHelper::isApplicationRunning("com.example.Mixer"));
        EXPECT_FALSE(RunningApplicationHelper::isApplicationRunning("com.example.Missing"));
        EXPECT_EQ(RunningApplicationHelper::frontmostApplication()->processIdentifier(), mixer);
        EXPECT_NE(RunningApplicationHelper::currentApplication(), nullptr);
        EXPECT_EQ(RunningApplicationHelper::currentPID(), static_cast<std::int32_t>(::getpid()));

        desktop.quit(second);
        EXPECT_EQ(RunningApplicationHelper::runningApplication(second), nullptr);
    });
}

TEST_F(RunningApplicationHelperTest, ApplicationInfoReadsTheTitleOfTheApplicationElement) {
    const auto editor = launch(platform::testing::editorApp());
    const auto unnamed = launch(appSpec(std::nullopt, "com.example.Unnamed"));
    MainActor::run([&] {
        using Info = RunningApplicationHelper::ApplicationInfo;
        EXPECT_EQ(RunningApplicationHelper::applicationInfo(editor), (Info{"Editor", "com.example.Editor"}));
        EXPECT_EQ(RunningApplicationHelper::applicationInfo(unnamed), (Info{std::nullopt, "com.example.Unnamed"}));
        EXPECT_EQ(RunningApplicationHelper::applicationInfo(platform::process::kFirstSimulatedPid + 99), Info{});
    });
}

TEST_F(RunningApplicationHelperTest, DisplayNamePrefersNameThenBundleIdentifierThenProcessId) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> bundleIdentifier;
        std::string expected;
    };
    const Case cases[] = {
        {"Editor", "com.example.Editor", "Editor"},
        {std::nullopt, "com.example.Editor", "com.example.Editor"},
        {std::nullopt, std::nullopt, "App PID " + std::to_string(platform::process::kFirstSimulatedPid)},
    };
    for (const auto& c : cases) {
        Desktop fresh;
        fresh.launch(appSpec(c.name, c.bundleIdentifier));
        const auto application = fresh.backends().workspace->runningApplications().front();
        EXPECT_EQ(RunningApplicationHelper::displayName(*application), c.expected);
    }
}

TEST_F(RunningApplicationHelperTest, NotificationHandlersGetTheApplicationUntilTheTokenIsDropped) {
    using Seen = std::vector<std::pair<std::string, std::int32_t>>;
    auto seen = std::make_shared<Seen>();
    auto activated = platform::OneShot<bool>::make();
    auto tokens = MainActor::run([&] {
        const auto record = [seen](std::string kind) {
            return [seen, kind](const RunningApplication& application) {
                EXPECT_TRUE(MainActor::isCurrent());
                seen->emplace_back(kind, application->processIdentifier());
            };
        };
        return std::vector{RunningApplicationHelper::observeApplicationLaunches(record("launch")),
                           RunningApplicationHelper::observeApplicationTerminations(record("terminate")),
                           RunningApplicationHelper::observeApplicationActivations(
                               [seen, activated](const RunningApplication& application) {
                                   seen->emplace_back("activate", application->processIdentifier());
                                   activated->deliver(true);
                               })};
    });
    const auto editor = launch(platform::testing::editorApp());
    desktop.quit(editor);
    const auto mixer = launch(platform::testing::mixerApp());
    desktop.activate(mixer);
    ASSERT_TRUE(activated->wait(platform::Deadline::after(10s)).has_value());
    MainActor::run([&] {
        EXPECT_EQ(*seen, (Seen{{"launch", editor}, {"terminate", editor}, {"launch", mixer}, {"activate", mixer}}));
        tokens.clear();
        seen->clear();
    });
    desktop.quit(mixer);
    // Whatever was posted by now has run once this marker has.
    auto marker = platform::OneShot<bool>::make();
    platform::MainQueue::shared().async([marker] { marker->deliver(true); });
    ASSERT_TRUE(marker->wait(platform::Deadline::after(10s)).has_value());
    MainActor::run([&] { EXPECT_TRUE(seen->empty()); });
}

} // namespace
} // namespace ulmark
