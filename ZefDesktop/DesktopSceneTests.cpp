// The demo's desktop scene, which the library serves when ZEF_PLATFORM_SCENE names it: its
// applications, windows and settings are what the listings print, so they are pinned here.

#include <gtest/gtest.h>

#include <string>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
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

// Notes' one window holds what an inspection reads: a focused greeting with its caret at the
// end, a button whose press fills the status line, a button whose label only its pixels show,
// and the note, all inside the bounds the listings print.
TEST(DesktopScene, NotesWindowHoldsTheGreetingTheButtonsAndTheNote) {
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    desktop.setPostToMain(queue.poster());
    platform::sim::Scene::load(demoScenePath()).apply(desktop);
    const auto ax = desktop.backends().ax;
    const std::int32_t notes = 4194305;
    const auto read = [&](const char* element, std::string_view attribute) -> std::optional<platform::Value> {
        return ax->copyAttributeValue(*desktop.element(notes, element), attribute).value;
    };
    const auto text = [&](const char* element, std::string_view attribute) {
        const auto value = read(element, attribute);
        return value && value->stringValue() ? *value->stringValue() : "<none>";
    };

    EXPECT_EQ(desktop.windowFrame(101), platform::Rect(120, 90, 720, 520));
    EXPECT_EQ(text("greeting", "AXRole"), "AXTextField");
    EXPECT_EQ(text("greeting", "AXValue"), "Hello world");
    const auto focused = ax->copyAttributeValue(platform::ax::ElementRef::application(notes), "AXFocusedUIElement");
    ASSERT_TRUE(focused.value && focused.value->elementValue());
    EXPECT_EQ(*focused.value->elementValue(), *desktop.element(notes, "greeting"));
    const auto caret = read("greeting", "AXSelectedTextRange");
    ASSERT_TRUE(caret && caret->boxValue());
    EXPECT_EQ(caret->boxValue()->rangeValue(), (platform::Range{11, 0}));

    EXPECT_EQ(text("save", "AXTitle"), "Save");
    EXPECT_EQ(text("status", "AXValue"), "");
    ASSERT_EQ(ax->performAction(*desktop.element(notes, "save"), "AXPress"), platform::ax::error::success);
    EXPECT_EQ(text("status", "AXValue"), "Saved");

    // "Share" is in the window's pixels and text layer, never in its accessibility.
    EXPECT_EQ(text("share", "AXRole"), "AXButton");
    EXPECT_EQ(text("share", "AXTitle"), "<none>");
    EXPECT_EQ(text("share", "AXDescription"), "<none>");
    const auto raster = desktop.windowRaster(101);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width(), 1440);
    EXPECT_EQ(raster->height(), 1040);
    bool drawn = false;
    for (const auto& run : raster->textLayer()) drawn = drawn || run.text == "Share";
    EXPECT_TRUE(drawn);
    EXPECT_EQ(text("note", "AXDescription"), "Note body");
}

} // namespace
} // namespace zef::desktop
