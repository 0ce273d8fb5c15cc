// The demo's desktop scene, which the library serves when ZEF_PLATFORM_SCENE names it: its
// applications, windows and settings are what the listings print, so they are pinned here.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/PasteboardItem.hpp"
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

// The bundles the demo ships beside its scene, where the scene's relative paths lead.
std::string demoSceneBundle(const std::string& name) {
    // Symlinks are resolved before the file name is dropped, so ".." is taken from the scene's
    // real directory. Standardizing then folds it away so that the result can be compared as text:
    // a scene at /a/scenes/demo.json gives /a/bundles/Notes.app for "Notes.app".
    return platform::fs::standardizedPath(platform::fs::join(
        platform::fs::deletingLastPathComponent(platform::fs::resolvingSymlinksInPath(demoScenePath())),
        "../bundles/" + name));
}

// What one workspace open reported, once the main queue delivered it.
struct DesktopSceneOpened {
    // Zero means the open is still pending; success and failure both raise it, so a waiter can
    // stop on either.
    int calls = 0;
    std::shared_ptr<platform::workspace::RunningApplication> application;
    bool failed = false;
    // The callback captures this, so the object must stay alive and in place until the completion
    // has run. A copy would not receive the result.
    platform::workspace::OpenCompletion completion() {
        return
            [this](std::shared_ptr<platform::workspace::RunningApplication> app, std::exception_ptr error) {
                ++calls;
                application = std::move(app);
                failed = error != nullptr;
            };
    }
};

TEST(DesktopScene, NotesAndViewerRunWithFixedIdsAndCalculatorIsOnlyCatalogued) {
    platform::sim::Desktop desktop;
    const auto pids = platform::sim::Scene::load(demoScenePath()).apply(desktop);
    // The ids come back in scene order, Notes and then Viewer. Other tests here repeat 4194305 as
    // a literal, so a change to the scene's ids breaks them too.
    EXPECT_EQ(pids, (std::vector<std::int32_t>{4194305, 4194306}));
    EXPECT_EQ(desktop.frontmostPid(), 4194305);

    const auto backends = desktop.backends();
    std::vector<std::string> running;
    for (const auto& application : backends.workspace->runningApplications())
        running.push_back(application->bundleIdentifier().value_or(""));
    // Order is compared as well as membership. Calculator is absent from this list, yet its bundle
    // identifier resolves below: the workspace knows the application without a process for it.
    EXPECT_EQ(running, (std::vector<std::string>{"com.example.Notes", "com.example.Viewer"}));
    EXPECT_EQ(backends.workspace->bundleIdentifier(demoSceneBundle("Calculator.app")),
              "com.example.Calculator");
    EXPECT_EQ(backends.workspace->runningApplication(4194305)->bundlePath(), demoSceneBundle("Notes.app"));

    // Windows are found by process id and a name from the scene; the numbers found here are the
    // ids that the frame lookups take.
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
    const auto items = general->items();
    ASSERT_TRUE(items.has_value());
    // The text and the file reference are two representations of one item, not two items.
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().types(),
              (std::vector<std::string>{"public.utf8-plain-text", "public.file-url"}));
    const auto fileURL = items->front().data("public.file-url");
    ASSERT_TRUE(fileURL.has_value());
    // The data is raw bytes, so a string is built from the whole range before comparing.
    EXPECT_EQ(std::string(fileURL->begin(), fileURL->end()), "file:///Users/demo/Todo.txt");

    EXPECT_TRUE(backends.ax->isProcessTrusted());
    EXPECT_TRUE(backends.system->preflightScreenCaptureAccess());
    EXPECT_TRUE(backends.system->preflightPostEventAccess());
    // The pasteboard's access behaviour exists from macOS 15.4 on, so an older simulated version
    // would make the always-allow setting meaningless to code that checks the version first.
    EXPECT_TRUE(backends.system->isOperatingSystemAtLeast({15, 4, 0}));

    const auto displays = backends.displays->activeDisplays();
    ASSERT_EQ(displays.size(), 1u);
    // The display contains the windows pinned in these tests: the one reaching furthest right ends
    // at 760 + 560 = 1320, and the lowest ends at 90 + 520 = 610.
    EXPECT_EQ(displays.front().bounds, platform::Rect(0, 0, 1440, 900));
}

// Notes' one window holds what an inspection reads: a focused greeting with its caret at the
// end, a button whose press fills the status line, a button whose label only its pixels show,
// and the note, all inside the bounds the listings print.
TEST(DesktopScene, NotesWindowHoldsTheGreetingTheButtonsAndTheNote) {
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    // Set before the scene is applied, so that main-queue work goes to the manual queue from the
    // start. This test never drains it, so the press below has to change the status line without
    // help from a posted task.
    desktop.setPostToMain(queue.poster());
    platform::sim::Scene::load(demoScenePath()).apply(desktop);
    const auto ax = desktop.backends().ax;
    const std::int32_t notes = 4194305;
    // Reads go through the accessibility backend, as a client's would. The error code is dropped,
    // so a missing attribute and a failed read both give no value. The element is dereferenced
    // unchecked, so the name must be one the scene defines.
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
    // Focus is asked of the application element, and the answer must equal the greeting's own
    // element, not merely carry the same text.
    const auto focused =
        ax->copyAttributeValue(platform::ax::ElementRef::application(notes), "AXFocusedUIElement");
    ASSERT_TRUE(focused.value && focused.value->elementValue());
    EXPECT_EQ(*focused.value->elementValue(), *desktop.element(notes, "greeting"));
    const auto caret = read("greeting", "AXSelectedTextRange");
    ASSERT_TRUE(caret && caret->boxValue());
    // Offset 11 is the length of "Hello world", 5 + 1 + 5, and length 0 means a bare caret with
    // nothing selected.
    EXPECT_EQ(caret->boxValue()->rangeValue(), (platform::Range{11, 0}));

    EXPECT_EQ(text("save", "AXTitle"), "Save");
    // Checked as empty first, so "Saved" below is shown to come from the press and not from the
    // scene.
    EXPECT_EQ(text("status", "AXValue"), "");
    ASSERT_EQ(ax->performAction(*desktop.element(notes, "save"), "AXPress"), platform::ax::error::success);
    EXPECT_EQ(text("status", "AXValue"), "Saved");

    // "Share" is in the window's pixels and text layer, never in its accessibility.
    EXPECT_EQ(text("share", "AXRole"), "AXButton");
    EXPECT_EQ(text("share", "AXTitle"), "<none>");
    EXPECT_EQ(text("share", "AXDescription"), "<none>");
    const auto raster = desktop.windowRaster(101);
    ASSERT_NE(raster, nullptr);
    // The raster has two pixels for each point of the window: 720 by 520 becomes 1440 by 1040.
    EXPECT_EQ(raster->width(), 1440);
    EXPECT_EQ(raster->height(), 1040);
    // A run has to equal "Share" exactly; the word split over runs or joined with other text would
    // not count.
    bool drawn = false;
    for (const auto& run : raster->textLayer())
        drawn = drawn || run.text == "Share";
    EXPECT_TRUE(drawn);
    EXPECT_EQ(text("note", "AXDescription"), "Note body");
}

// Both shipped bundles open as stand-in bundles; launching Calculator starts a simulated process
// of its own from its bundle (its executable never runs), and a text document opens in the
// running Notes, the default application its bundle declares for ".txt".
TEST(DesktopScene, ShippedBundlesLaunchCalculatorAndOpenTextInNotes) {
    for (const char* name : {"Calculator.app", "Notes.app"}) {
        SCOPED_TRACE(name);
        const auto bundle = platform::Bundle::make(demoSceneBundle(name));
        ASSERT_TRUE(bundle.has_value());
        EXPECT_TRUE(bundle->executablePath().has_value());
    }

    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    desktop.setPostToMain(queue.poster());
    platform::sim::Scene::load(demoScenePath()).apply(desktop);
    const auto workspace = desktop.backends().workspace;
    // Drains first because the completion may already be queued, then alternates waiting and
    // draining until it has been delivered. ASSERT_TRUE returns only from this lambda, so after a
    // failed wait the test goes on to the caller's null check on the application, which ends it.
    const auto complete = [&](const DesktopSceneOpened& opened) {
        queue.drain();
        while (opened.calls == 0) {
            ASSERT_TRUE(queue.waitForTask());
            queue.drain();
        }
    };

    DesktopSceneOpened calculator;
    workspace->openApplication(platform::Url::fileURL(demoSceneBundle("Calculator.app"), true), {}, {},
                               calculator.completion());
    complete(calculator);
    ASSERT_NE(calculator.application, nullptr);
    EXPECT_EQ(calculator.application->bundleIdentifier(), "com.example.Calculator");
    EXPECT_EQ(calculator.application->executablePath(),
              demoSceneBundle("Calculator.app") + "/Contents/MacOS/Calculator");
    // Calculator was not running when the scene was applied, so a count of one means the launch
    // started exactly one process.
    EXPECT_EQ(workspace->runningApplications("com.example.Calculator").size(), 1u);

    const auto document = *platform::Url::make("file:///Users/demo/notes.txt");
    DesktopSceneOpened text;
    workspace->openWithDefaultApplication(document, {}, text.completion());
    complete(text);
    ASSERT_NE(text.application, nullptr);
    EXPECT_FALSE(text.failed);
    // The id Notes received from the scene shows that the running process took the document; a
    // second launch would have had an id of its own.
    EXPECT_EQ(text.application->processIdentifier(), 4194305);
    EXPECT_EQ(desktop.openedURLs().back(), "file:///Users/demo/notes.txt");
}

// Notes' menu bar, readable while every menu is closed: four menus, six shortcuts, one separator
// and a Font submenu holding only Bold.
TEST(DesktopScene, NotesMenuBarListsItsMenusShortcutsAndTheFontSubmenu) {
    platform::sim::Desktop desktop;
    platform::sim::Scene::load(demoScenePath()).apply(desktop);
    const auto ax = desktop.backends().ax;
    const std::int32_t notes = 4194305;
    // An element without children gives an empty list, which is what ends the walk at a leaf. Each
    // child is dereferenced as an element, so the array must hold nothing else.
    const auto children = [&](const platform::ax::ElementRef& element) {
        std::vector<platform::ax::ElementRef> out;
        const auto value = ax->copyAttributeValue(element, "AXChildren").value;
        if (value && value->arrayValue()) {
            for (const auto& child : *value->arrayValue())
                out.push_back(*child.elementValue());
        }
        return out;
    };
    const auto text = [&](const platform::ax::ElementRef& element, std::string_view attribute) {
        const auto value = ax->copyAttributeValue(element, attribute).value;
        return value && value->stringValue() ? *value->stringValue() : std::string("<none>");
    };

    const auto bar = ax->copyAttributeValue(platform::ax::ElementRef::application(notes), "AXMenuBar").value;
    ASSERT_TRUE(bar && bar->elementValue());
    std::vector<std::string> menus;
    std::vector<std::string> shortcuts;
    int separators = 0;
    // Every item of every menu, depth first, with its menu's title before it.
    std::vector<std::string> items;
    // Each step goes down two levels, since an item's children are menus and a menu's children are
    // its entries. "Format" leads through its menu to "Font", and the recursive call on "Font"
    // leads through the submenu to "Format > Font > Bold". It is a std::function because the
    // lambda has to call itself by name.
    const std::function<void(const platform::ax::ElementRef&, const std::string&)> walk =
        [&](const platform::ax::ElementRef& item, const std::string& path) {
            for (const auto& menu : children(item)) {
                for (const auto& entry : children(menu)) {
                    // Counted and skipped before a title is read, so a separator never enters the
                    // item list.
                    if (text(entry, "AXRole") == "AXSeparatorMenuItem") {
                        ++separators;
                        continue;
                    }
                    const std::string title = path + " > " + text(entry, "AXTitle");
                    // Added before the recursive call, so a parent is listed ahead of its
                    // submenu's entries.
                    items.push_back(title);
                    // Keys are gathered in walk order, so the expected list follows the menus from
                    // left to right and each menu from top to bottom.
                    if (const auto key = text(entry, "AXMenuItemCmdChar"); key != "<none>")
                        shortcuts.push_back(key);
                    walk(entry, title);
                }
            }
        };
    // The bar's children are the top-level items themselves, and the title of each one starts the
    // paths of everything below it.
    for (const auto& menu : children(*bar->elementValue())) {
        menus.push_back(text(menu, "AXTitle"));
        // The title is passed by reference into the vector, which stays valid because the walk
        // adds nothing to menus.
        walk(menu, menus.back());
    }
    EXPECT_EQ(menus, (std::vector<std::string>{"Notes", "File", "Edit", "Format"}));
    EXPECT_EQ(shortcuts, (std::vector<std::string>{"N", "O", "S", "C", "V", "A"}));
    EXPECT_EQ(separators, 1);
    EXPECT_EQ(items,
              (std::vector<std::string>{"Notes > About Notes", "File > New", "File > Open\u2026",
                                        "File > Save", "Edit > Copy", "Edit > Paste", "Edit > Select All",
                                        "Format > Font", "Format > Font > Bold"}));
}

} // namespace
} // namespace zef::desktop
