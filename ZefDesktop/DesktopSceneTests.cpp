// The demo's desktop scene, which the library serves when ZEF_PLATFORM_SCENE names it: its
// applications, windows and settings are what the listings print, so they are pinned here.

#include <gtest/gtest.h>

#include <string>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "ZefDesktop/DemoSceneTesting.hpp"

namespace zef::desktop {
namespace {

using testing::demoScenePath;

TEST(DesktopScene, NotesAndViewerRunWithFixedIdsAndCalculatorIsOnlyCatalogued) {
    platform::sim::Desktop desktop;
    const auto pids = platform::sim::Scene::load(demoScenePath()).apply(desktop);
    EXPECT_EQ(pids, (std::vector<std::int32_t>{4194305, 4194306}));
    EXPECT_EQ(desktop.frontmostPid(), 4194305);

    const auto backends = desktop.backends();
    std::vector<std::string> running;
    for (const auto& application : backends.workspace->runningApplications())
        running.push_back(application->bundleIdentifier().value_or(""));
    EXPECT_EQ(running, (std::vector<std::string>{"com.example.Notes", "com.example.Viewer"}));
    EXPECT_EQ(backends.workspace->bundleIdentifier("/Applications/Calculator.app"), "com.example.Calculator");

    EXPECT_EQ(desktop.windowID(4194305, "untitled"), 101u);
    EXPECT_EQ(desktop.windowID(4194306, "slider"), 201u);
    EXPECT_EQ(desktop.windowID(4194306, "scratch"), 202u);
    EXPECT_EQ(desktop.windowFrame(201), platform::Rect(200, 160, 480, 300));
    EXPECT_EQ(desktop.windowFrame(202), platform::Rect(760, 200, 560, 400));
}

TEST(DesktopScene, OneDisplayEveryGrantAndAnAlwaysAllowedSeededClipboard) {
    platform::sim::Desktop desktop;
    platform::sim::Scene::load(demoScenePath()).apply(desktop);
    const auto backends = desktop.backends();
    const platform::ScopedBackends installed(backends);

    const auto general = backends.pasteboards->general();
    EXPECT_EQ(general->accessBehavior(), platform::pasteboard::kAccessBehaviorAlwaysAllow);
    EXPECT_EQ(general->string(platform::pasteboard::stringType), "Hello from the demo desktop");

    EXPECT_TRUE(backends.ax->isProcessTrusted());
    EXPECT_TRUE(backends.system->preflightScreenCaptureAccess());
    EXPECT_TRUE(backends.system->preflightPostEventAccess());
    EXPECT_TRUE(backends.system->isOperatingSystemAtLeast({15, 4, 0}));

    const auto displays = backends.displays->activeDisplays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays.front().bounds, platform::Rect(0, 0, 1440, 900));
}

} // namespace
} // namespace zef::desktop
