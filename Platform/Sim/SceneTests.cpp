/*
 * Runs JSON scenes through parse, load and apply and checks the outcome through the backends of a
 * simulated desktop: accessibility, workspace, window list, pasteboards, displays and Spaces. Some
 * tests load scene files by name, others parse text written in place. Two tests without a fixture
 * check errors: what a LoadError says of a file, and which key a DecodingError names. The
 * SceneState tests at the end share one inline scene and run the screenshot tool as a child
 * process. Many expected numbers come straight from the scene documents, so a changed scene file
 * needs its tests changed with it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <optional>
#include <thread>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Desktop/OpenPanel.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/SpacesBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimRenderer.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

namespace code = ax::error;

std::string scenePath(const char* name) { return testing::sceneFile(name); }

// GoogleTest builds a new fixture for each test, so pids, window ids and pasteboard counts start
// afresh and no test depends on the order in which they run.
class Scenes : public ::testing::Test {
protected:
    // The desktop gets the test's own queue for work meant for the main thread, before a test body
    // applies its scene.
    void SetUp() override { desktop.setPostToMain(queue.poster()); }
    std::string string(const ax::ElementRef& e, std::string_view name) {
        auto result = ax->copyAttributeValue(e, name);
        return result.value && result.value->stringValue() ? *result.value->stringValue() : "<none>";
    }

    // Declared before the desktop and so destroyed after it: the desktop holds a poster made from
    // this queue.
    testing::ManualMainQueue queue;
    Desktop desktop;
    // Initialised from `desktop`, so the order of these two members matters.
    std::shared_ptr<ax::Backend> ax = desktop.backends().ax;
};

// A scene that cannot be used is told by its path and why, and a broken text by where it broke,
// so that whoever wrote it can mend it.
TEST(SceneLoading, AFileThatIsNoSceneIsToldByItsPathAndWhere) {
    const testing::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> text; // nothing: no file at all
        std::string account;             // what follows "The scene <path> "
    };
    const Case cases[] = {
        {"missing.json", std::nullopt, "cannot be read: No such file or directory (ENOENT)."},
        {"folder", std::nullopt, "cannot be read: Is a directory (EISDIR)."},
        {"empty.json", "", "is not valid JSON: The text is empty."},
        {"cut.json", "{\"apps\": [\n  {\"name\": \"Notes\"\n",
         "is not valid JSON: parse error at line 3, column 1: syntax error while parsing object - unexpected "
         "end "
         "of input; expected '}'."},
        {"colour.json", R"({"apps": [{"name": "Notes"}], "colour": "blue"})",
         "cannot be used at \"colour\": Unknown key \"colour\"."},
        {"window.json", R"({"apps": [{"name": "Notes", "windows": [{"title": "A"}, {"size": 1}]}]})",
         "cannot be used at \"apps[0].windows[1].size\": Unknown key \"size\"."},
    };
    for (const Case& c : cases) {
        const std::string path = dir.path(c.name);
        if (c.text)
            fs::writeFileAtomically(path, bytesOf(*c.text));
        // Neither "missing.json" nor "folder" has a text, so the name decides which of them
        // exists. A directory at the path fails with EISDIR where a path with nothing there fails
        // with ENOENT.
        if (std::string_view(c.name) == "folder") {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        }
        try {
            (void)Scene::load(path);
            // Notes the failure and lets the remaining cases run. An exception of another type is
            // not caught here and ends the test.
            ADD_FAILURE() << "loaded " << c.name;
        } catch (const Scene::LoadError& error) {
            // The whole sentence is compared, path included, so a change in the wording of any
            // account has to be made in the table as well.
            EXPECT_EQ(error.localizedDescription(), "The scene " + path + " " + c.account);
        }
    }
}

TEST_F(Scenes, TheTextEditorSceneLoadsAndBehaves) {
    const auto pids = Scene::load(scenePath("TextEditor.json")).apply(desktop);
    ASSERT_EQ(pids.size(), 1U);
    const auto pid = pids[0];
    EXPECT_EQ(desktop.frontmostPid(), pid);
    EXPECT_EQ(desktop.backends().workspace->bundleIdentifier("/Applications/TextEditor.app"), "com.example.TextEditor");

    const auto body = *desktop.element(pid, "body");
    // Gives the body a text first, so that the empty string read after pressing "clear" shows an
    // effect of the press and not the state the scene began with.
    ASSERT_EQ(ax->setAttributeValue(body, "AXValue", Value::string("draft")), code::success);
    EXPECT_EQ(string(body, "AXDescription"), "Document body");
    ASSERT_EQ(ax->performAction(*desktop.element(pid, "clear"), "AXPress"), code::success);
    EXPECT_EQ(desktop.text(pid, "body"), "");

    const auto save = *desktop.element(pid, "save");
    ASSERT_EQ(ax->performAction(save, "AXPress"), code::success);
    // The press of Save reports success and leaves the button itself disabled, which is an effect
    // written in the scene and not something the desktop does for buttons in general.
    EXPECT_EQ(ax->copyAttributeValue(save, "AXEnabled").value->boolValue(), false);

    // The application menu opens the about panel from its template; its OK button closes it.
    ASSERT_EQ(ax->performAction(*desktop.element(pid, "appMenu"), "AXPress"), code::success);
    ASSERT_EQ(ax->performAction(*desktop.element(pid, "aboutItem"), "AXPress"), code::success);
    // The panel comes from a window template, so its id is allocated when it opens and has to be
    // looked up by name after the press.
    const auto about = desktop.windowID(pid, "about");
    ASSERT_TRUE(about.has_value());
    // A newly opened window goes in front of the others, so the panel comes first in front-to-back
    // order.
    EXPECT_EQ(desktop.windowsFrontToBack().front(), *about);
    EXPECT_EQ(string(*desktop.windowElement(*about), "AXSubrole"), "AXDialog");
    ASSERT_EQ(ax->performAction(*desktop.element(pid, "aboutOK"), "AXPress"), code::success);
    // Once a window is closed its name no longer finds an id, so the lookup itself tells that the
    // panel is gone.
    EXPECT_EQ(desktop.windowID(pid, "about"), std::nullopt);
    EXPECT_EQ(string(*desktop.element(pid, "search"), "AXPlaceholderValue"), "Search");
}

TEST_F(Scenes, TheTextEditorSceneSetsItsDisplaysAndClipboard) {
    const auto pid = Scene::load(scenePath("TextEditor.json")).apply(desktop).at(0);
    const auto backends = desktop.backends();
    const auto displays = backends.displays->activeDisplays();
    ASSERT_EQ(displays.size(), 3U);
    // The fields are the id, the bounds in points, the size in pixels and the rotation. Display 1
    // has a scale of 2, so its 1440 by 900 points make 2880 by 1800 pixels; on display 2 points
    // and pixels are the same.
    EXPECT_EQ(displays[0], (cg::DisplayServices::Display{1, Rect(0, 0, 1440, 900), 2880, 1800, 0}));
    EXPECT_EQ(displays[1], (cg::DisplayServices::Display{2, Rect(1440, 0, 1920, 1080), 1920, 1080, 0}));
    EXPECT_TRUE(backends.displays->isBuiltin(1));
    // Display 3 mirrors display 2 and its mode cannot be read, so the mode is nothing instead of a
    // made-up size.
    EXPECT_EQ(backends.displays->mirrorsDisplay(3), 2U);
    EXPECT_EQ(backends.displays->copyDisplayMode(3), std::nullopt);
    // Three displays are active but there are two screens: a mirror shows the picture of another
    // display and does not count as a screen of its own.
    EXPECT_EQ(backends.displays->screens().size(), 2U);

    // Zooming fills the visible frame of the window's screen: below the menu bar on the main
    // one, all of the second.
    const auto window = *desktop.windowElement(*desktop.windowID(pid, "document"));
    // The zoom button works as a toggle. The first press fills the screen, the second takes the
    // window out of the zoomed state, and the third, after the move to x 1500 on display 2 (which
    // starts at x 1440), fills that display. Without the second press the third would undo the
    // first zoom instead of starting a new one.
    const auto zoom = *ax->copyAttributeValue(window, "AXZoomButton").value->elementValue();
    ASSERT_EQ(ax->performAction(zoom, "AXPress"), code::success);
    // The menu bar takes the top 24 points of the main display, which leaves 900 - 24 = 876 points
    // of height.
    EXPECT_EQ(desktop.windowFrame(*desktop.windowID(pid, "document")), Rect(0, 24, 1440, 876));
    ASSERT_EQ(ax->performAction(zoom, "AXPress"), code::success);
    ASSERT_EQ(ax->setAttributeValue(window, "AXPosition", Value::box(ValueBox::point({1500, 100}))), code::success);
    ASSERT_EQ(ax->performAction(zoom, "AXPress"), code::success);
    EXPECT_EQ(desktop.windowFrame(*desktop.windowID(pid, "document")), Rect(1440, 0, 1920, 1080));

    // The scene's clipboard is what command-V pastes.
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(pid, "body"), "AXFocused", Value::boolean(true)), code::success);
    // A paste goes to the focused element, so the body is focused before the key event. The event
    // is a key-down with the command flag, posted at the HID tap where hardware input enters as
    // well; no key-up is needed for the paste to land.
    auto paste = backends.events->createKeyboardEvent(nullptr, keyboard::keycode::v, true);
    paste->setFlags(cg::EventFlags::command());
    backends.events->post(cg::EventTapLocation::hidEventTap, *paste);
    EXPECT_EQ(desktop.text(pid, "body"), "Dear diary,");
}

TEST_F(Scenes, TheTextEditorSceneShowsItsWindowBehaviours) {
    const auto pid = Scene::load(scenePath("TextEditor.json")).apply(desktop).at(0);
    const auto backends = desktop.backends();
    const auto document = *desktop.windowID(pid, "document");
    const auto window = *desktop.windowElement(document);
    // The title is read through an element of its own: the window answers a reference, and that
    // element's value holds the text.
    EXPECT_EQ(string(*ax->copyAttributeValue(window, "AXTitleUIElement").value->elementValue(), "AXValue"), "Untitled");
    // Two kinds of missing chrome are told apart. The proxy is an attribute the window knows but
    // has no value for; the toolbar button is one it does not support at all. Callers may treat
    // the two codes differently, so they must not be merged.
    EXPECT_EQ(ax->copyAttributeValue(window, "AXProxy").error, code::noValue);
    EXPECT_EQ(ax->copyAttributeValue(window, "AXToolbarButton").error, code::attributeUnsupported);
    EXPECT_EQ(ax->copyAttributeValue(window, "AXEdited").value->boolValue(), true);

    // The closed File menu lists a title-less item, a separator, Close and the two items of
    // cmd+S (Save All disabled).
    const auto file = *desktop.element(pid, "fileMenu");
    // A menu bar item holds its menu as its first child even while closed, and the items are the
    // children of that menu, hence the two steps down.
    const auto menu = *(*ax->copyAttributeValue(file, "AXChildren").value->arrayValue())[0].elementValue();
    const auto items = *ax->copyAttributeValue(menu, "AXChildren").value->arrayValue();
    ASSERT_EQ(items.size(), 5U);
    // The item without a title says that the attribute is unsupported instead of answering an
    // empty string; its text is found in the value.
    EXPECT_EQ(ax->copyAttributeValue(*items[0].elementValue(), "AXTitle").error, code::attributeUnsupported);
    EXPECT_EQ(string(*items[0].elementValue(), "AXValue"), "notes.txt");
    EXPECT_EQ(string(*items[1].elementValue(), "AXRole"), "AXSeparatorMenuItem");
    EXPECT_EQ(ax->copyAttributeValue(*desktop.element(pid, "wrapItem"), "AXValue").value->boolValue(), true);

    // Close asks first: the sheet from the template, until cancelled.
    ASSERT_EQ(ax->performAction(*desktop.element(pid, "closeItem"), "AXPress"), code::success);
    const auto sheet = desktop.windowID(pid, "saveSheet");
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(string(*desktop.windowElement(*sheet), "AXRole"), "AXSheet");
    // A sheet has no chrome of its own, so asking for its close button answers that the attribute
    // is unsupported.
    EXPECT_EQ(ax->copyAttributeValue(*desktop.windowElement(*sheet), "AXCloseButton").error, code::attributeUnsupported);
    ASSERT_EQ(ax->performAction(*desktop.element(pid, "cancelClose"), "AXPress"), code::success);
    EXPECT_EQ(desktop.windowID(pid, "saveSheet"), std::nullopt);
    // Cancelling closes the sheet and leaves the document open: it still has a frame.
    EXPECT_TRUE(desktop.windowFrame(document).has_value());

    // The minimized drafts window is in no window list; Spaces come as "id64" dictionaries.
    const auto rows = backends.windowList->copyWindowInfo(cg::kCGWindowListOptionAll, 0);
    EXPECT_EQ(rows->arrayValue()->size(), 1U);
    const auto spaces = backends.spaces;
    const auto listed = spaces->copySpaces(spaces->defaultConnection(), cgs::kCGSAllSpacesMask);
    ASSERT_EQ(listed->arrayValue()->size(), 2U);
    // One list entry per Space, two in all. The shape of an entry is chosen by the scene, so code
    // that reads Spaces has to find the id under whichever key is present.
    EXPECT_NE((*listed->arrayValue())[0].find("id64"), nullptr);
}

TEST_F(Scenes, TheMixerSceneScrollsSettlesAndActivatesLate) {
    const auto pid = Scene::load(scenePath("Mixer.json")).apply(desktop).at(0);
    const auto backends = desktop.backends();
    const auto area = *desktop.element(pid, "trackArea");
    // The first page action lands and the second fails, although both ask for the same thing: the
    // scene sets a limit at which paging breaks. The other name for scrolling by a page is not
    // offered by this area and is refused as unsupported.
    EXPECT_EQ(ax->performAction(area, "AXPageDown"), code::success);
    EXPECT_EQ(ax->performAction(area, "AXPageDown"), code::failure);
    EXPECT_EQ(ax->performAction(area, "AXScrollDownByPage"), code::actionUnsupported);
    const auto bar = *ax->copyAttributeValue(area, "AXVerticalScrollBar").value->elementValue();
    // The bar stands where the one successful page left it; the failed action and the unsupported
    // one did not move it.
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXValue").value->doubleValue(), 120.0);

    const auto levels = *desktop.windowID(pid, "levels");
    // Level 3 is the floating level, above the normal level 0.
    EXPECT_EQ(backends.spaces->getWindowLevel(backends.spaces->defaultConnection(), levels).level, 3);

    // Geometry settles later.
    desktop.pauseLaterWork();
    const auto window = *desktop.windowElement(levels);
    ASSERT_EQ(ax->setAttributeValue(window, "AXPosition", Value::box(ValueBox::point({1000, 600}))), code::success);
    // The write has answered success, yet the frame is still the old one at (1200, 120) and not
    // the requested (1000, 600). Success here means that the request was accepted, not that it has
    // taken effect.
    EXPECT_EQ(desktop.windowFrame(levels), Rect(1200, 120, 120, 80));
    desktop.resumeLaterWork();

    // Activation takes two requests; "AXFrontmost" writes do nothing.
    ASSERT_EQ(ax->setAttributeValue(ax->createApplication(pid), "AXFrontmost", Value::boolean(true)), code::success);
    EXPECT_EQ(desktop.frontmostPid(), std::nullopt);
    const auto application = backends.workspace->runningApplication(pid);
    // Both requests answer true, but the first has no visible effect. A caller therefore has to
    // check the frontmost pid and cannot rely on the answer alone.
    EXPECT_TRUE(application->activate(0));
    EXPECT_EQ(desktop.frontmostPid(), std::nullopt);
    EXPECT_TRUE(application->activate(0));
    EXPECT_EQ(desktop.frontmostPid(), pid);
}

// An application may answer its "AXFrontmost" write with an error and come forward all the same.
TEST_F(Scenes, AFrontmostWriteCanAnswerItsCodeAndStillLand) {
    // The code -25204 in the scene is the accessibility error `cannotComplete`, which the write is
    // expected to answer. "Front" starts out in front, so that the change to "Slow" can be seen.
    const auto pids = Scene::parse(R"({"apps": [
        {"name": "Front", "frontmost": true},
        {"name": "Slow", "faults": {"frontmostWrite": {"fault": "answersErrorAndLands", "code": -25204}}}]})")
                          .apply(desktop);
    ASSERT_EQ(pids.size(), 2U);
    EXPECT_EQ(desktop.frontmostPid(), pids[0]);
    EXPECT_EQ(ax->setAttributeValue(ax->createApplication(pids[1]), "AXFrontmost", Value::boolean(true)),
              code::cannotComplete);
    EXPECT_EQ(desktop.frontmostPid(), pids[1]);
}

TEST_F(Scenes, PasteboardsHoldTheirItemsInOrder) {
    // The first item names plain text before HTML, which is not alphabetical order. The types are
    // expected back in that same order, so a parser that sorted the keys of an item would fail
    // here; the order matters because it tells readers which type is preferred.
    const auto scene = Scene::parse(R"({"pasteboards": {"drag": [{"public.utf8-plain-text": "one", "public.html": "<b>one</b>"},
                                                                   {"public.utf8-plain-text": "two"}]}})");
    scene.apply(desktop);
    const auto drag = desktop.backends().pasteboards->withName("drag");
    const auto items = drag->items();
    ASSERT_EQ(items->size(), 2U);
    EXPECT_EQ((*items)[0].types(), (std::vector<std::string>{"public.utf8-plain-text", "public.html"}));
    EXPECT_EQ((*items)[0].string("public.html"), "<b>one</b>");
    EXPECT_EQ((*items)[1].string(pasteboard::stringType), "two");
    // Filling the pasteboard counts as one change, however many items it receives.
    EXPECT_EQ(drag->changeCount(), 1);
    // A pasteboard the scene does not name holds an empty list of items, which is different from
    // having no list at all.
    EXPECT_EQ(desktop.backends().pasteboards->general()->items()->size(), 0U);
}

TEST_F(Scenes, TheGeneralPasteboardsAccessBehaviourAndThePanelsOutcomeComeFromTheScene) {
    // Read before the scene is applied, to show that the later value comes from the scene.
    EXPECT_EQ(desktop.backends().pasteboards->general()->accessBehavior(), pasteboard::kAccessBehaviorDefault);
    Scene::parse(R"({"pasteboardAccessBehavior": 2, "openPanel": {"outcome": "choose", "path": "/Users/me/Project"}})")
        .apply(desktop);
    EXPECT_EQ(desktop.backends().pasteboards->general()->accessBehavior(), pasteboard::kAccessBehaviorAlwaysAllow);
    // The access behaviour applies to the general pasteboard; a named one keeps the default.
    EXPECT_EQ(desktop.backends().pasteboards->withName("drag")->accessBehavior(), pasteboard::kAccessBehaviorDefault);

    const auto panel = desktop.backends().openPanels->makeOpenPanel();
    std::optional<std::int64_t> response;
    // The answer arrives through a callback that may run on another thread. It is stored before
    // the count-down and read after the wait, so the latch also orders the two accesses. The
    // deadline of 60 seconds turns a panel that does not answer into a failed test instead of a
    // hanging one.
    Latch completed(1);
    panel->begin([&](std::int64_t answer) {
        response = answer;
        completed.countDown();
    });
    ASSERT_TRUE(completed.wait(Deadline::afterSeconds(60)));
    EXPECT_EQ(response, openpanel::kModalResponseOK);
    EXPECT_EQ(panel->url()->path(), "/Users/me/Project");

    // What is refused: choosing without a path, a path that a cancelled panel has no use for, an
    // outcome that does not exist, and an access behaviour given as a word where a number is
    // expected.
    for (const char* text : {R"({"openPanel": {"outcome": "choose"}})",
                             R"({"openPanel": {"outcome": "cancel", "path": "/x"}})",
                             R"({"openPanel": {"outcome": "accept"}})", R"({"pasteboardAccessBehavior": "ask"})"}) {
        EXPECT_THROW(Scene::parse(text), json::DecodingError) << text;
    }
}

TEST_F(Scenes, TheMixerSceneLoadsAndBehaves) {
    const auto pid = Scene::load(scenePath("Mixer.json")).apply(desktop).at(0);
    const auto volume = *desktop.element(pid, "volume");
    ASSERT_EQ(ax->performAction(volume, "AXIncrement"), code::success);
    EXPECT_EQ(ax->copyAttributeValue(volume, "AXValue").value->doubleValue(), 60.0);
    const auto right = *desktop.element(pid, "right");
    EXPECT_EQ(ax->isAttributeSettable(right, "AXSelected").value, true);
    ASSERT_EQ(ax->setAttributeValue(right, "AXSelected", Value::boolean(true)), code::success);
    EXPECT_EQ(ax->copyAttributeValue(right, "AXSelected").value->boolValue(), true);
    const auto list = ax->copyAttributeValue(*desktop.element(pid, "channels"), "AXChildren").value;
    EXPECT_EQ(list->arrayValue()->size(), 2U);
    // The hit test starts from the system-wide element and not from the application, so the point
    // is given in global coordinates. It reaches "right" itself and not the list that contains it.
    EXPECT_TRUE(*ax->copyElementAtPosition(ax->createSystemWide(), 830, 230).value == right);
}

// Applying a second scene adds its applications to the running ones: the pids differ and the
// windows of both are listed together.
TEST_F(Scenes, BothScenesShareOneDesktop) {
    const auto editor = Scene::load(scenePath("TextEditor.json")).apply(desktop).at(0);
    const auto mixer = Scene::load(scenePath("Mixer.json")).apply(desktop).at(0);
    EXPECT_NE(editor, mixer);
    const auto rows = desktop.backends().windowList->copyWindowInfo(cg::kCGWindowListOptionOnScreenOnly, 0);
    // The editor's document; the mixer, its tracks and levels; the meter.
    EXPECT_EQ(rows->arrayValue()->size(), 5U);
}

TEST_F(Scenes, TheTextEditorSceneCarriesElementReferencesAndElementFaults) {
    const auto pid = Scene::load(scenePath("TextEditor.json")).apply(desktop).at(0);
    const auto element = [&](const char* name) { return *desktop.element(pid, name); };
    const auto search = element("search");
    // References compare by the element they name, so equality shows that the attribute leads to
    // the very element found by its name in the scene.
    EXPECT_TRUE(*ax->copyAttributeValue(search, "AXTitleUIElement").value->elementValue() == element("searchLabel"));
    const auto linked = ax->copyAttributeValue(search, "AXLinkedUIElements").value;
    ASSERT_EQ(linked->arrayValue()->size(), 2U);
    // A list of references keeps the order of the scene; the second of them is the preview.
    EXPECT_TRUE(*(*linked->arrayValue())[1].elementValue() == element("preview"));

    // The search field keeps the caret at its start whatever selection it is given.
    ASSERT_EQ(ax->setAttributeValue(search, "AXValue", Value::string("needle")), code::success);
    // The range (1, 3) is valid within "needle", and the write answers success, but (0, 0) is what
    // reads back. The scene replaces the stored value, so the outcome can be seen only by reading
    // it again.
    ASSERT_EQ(ax->setAttributeValue(search, "AXSelectedTextRange", Value::box(ValueBox::range({1, 3}))), code::success);
    EXPECT_EQ(ax->copyAttributeValue(search, "AXSelectedTextRange").value->boxValue()->rangeValue(), (Range{0, 0}));

    // Its label takes any text and keeps its own.
    ASSERT_EQ(ax->setAttributeValue(element("searchLabel"), "AXValue", Value::string("Seek:")), code::success);
    EXPECT_EQ(string(element("searchLabel"), "AXValue"), "Find:");

    const auto bold = element("bold");
    // Three ways in which an attribute can fail. The read of "AXHelp" itself answers an error.
    // "AXIdentifier" reads well but its value is a box holding an error code. "AXRoleDescription"
    // also yields a box, but no code can be got out of it, so the code is nothing. Code that looks
    // only at the result of the read misses the last two.
    EXPECT_EQ(ax->copyAttributeValue(bold, "AXHelp").error, code::failure);
    EXPECT_EQ(ax->copyAttributeValue(bold, "AXIdentifier").value->boxValue()->errorValue(), code::noValue);
    EXPECT_EQ(ax->copyAttributeValue(bold, "AXRoleDescription").value->boxValue()->errorValue(), std::nullopt);
    EXPECT_EQ(ax->performAction(bold, "AXPress"), code::cannotComplete);

    // A hit on the link walks up through the group, the web area and the scroll area.
    const auto hit = ax->copyElementAtPosition(ax->createApplication(pid), 550, 180);
    ASSERT_EQ(hit.error, code::success);
    std::vector<std::string> roles;
    // Climbs by way of the parent until an element is no longer a node. The parent of the window
    // is the application element, which ends the loop before its role is recorded, so the list
    // ends with "AXWindow".
    for (auto current = *hit.value; current.kind() == ax::ElementRef::Kind::node;) {
        roles.push_back(string(current, "AXRole"));
        current = *ax->copyAttributeValue(current, "AXParent").value->elementValue();
    }
    EXPECT_EQ(roles, (std::vector<std::string>{"AXLink", "AXGroup", "AXWebArea", "AXScrollArea", "AXWindow"}));
}

TEST_F(Scenes, TheMixerSceneCarriesApplicationFaults) {
    const auto pids = Scene::load(scenePath("Mixer.json")).apply(desktop);
    ASSERT_EQ(pids.size(), 2U);
    const auto mixer = pids[0];
    const auto meter = pids[1];
    const auto app = ax->createApplication(mixer);

    // Every descriptor batch refuses while the child batch has no value.
    EXPECT_EQ(ax->copyMultipleAttributeValues(app, {"AXRole", "AXEditable"}, 0).error, code::attributeUnsupported);
    EXPECT_EQ(ax->copyMultipleAttributeValues(*desktop.element(mixer, "volume"), {"AXChildren", "AXVisibleChildren"}, 0).error,
              code::noValue);
    EXPECT_EQ(ax->copyMultipleAttributeValues(app, {"AXRole", "AXTitle"}, 0).error, code::success);

    const auto windows = *ax->copyAttributeValue(app, "AXWindows").value->arrayValue();
    // Its mixer, tracks and levels windows, then the meter's.
    ASSERT_EQ(windows.size(), 4U);
    EXPECT_EQ(ax->getPid(*windows.back().elementValue()).value, meter);
    // Two ways of failing to give a window number: an error for the meter's window, and the number
    // 0 for the channel list. Since 0 names no window, a caller has to check the number as well as
    // the error.
    EXPECT_EQ(ax->getWindow(*windows.back().elementValue()).error, code::cannotComplete);
    EXPECT_EQ(ax->getWindow(*desktop.element(mixer, "channels")).value, 0U);
    EXPECT_EQ(ax->copyAttributeValue(ax->createApplication(meter), "AXFocusedWindow").error, code::cannotComplete);
    EXPECT_EQ(ax->copyElementAtPosition(ax->createSystemWide(), 1250, 480).error, code::noValue);

    const auto volume = *desktop.element(mixer, "volume");
    // The write answers an error, which does not tell what the value is now, so it is read back:
    // it stands at 40 and not at the 42 that was written.
    EXPECT_EQ(ax->setAttributeValue(volume, "AXValue", Value::real(42)), code::cannotComplete);
    EXPECT_EQ(ax->copyAttributeValue(volume, "AXValue").value->doubleValue(), 40.0);
    const auto balance = *desktop.element(mixer, "balance");
    // The write succeeds although the value is out of range: -80 is stored as -50, the lower
    // limit.
    ASSERT_EQ(ax->setAttributeValue(balance, "AXValue", Value::real(-80)), code::success);
    EXPECT_EQ(ax->copyAttributeValue(balance, "AXValue").value->doubleValue(), -50.0);
    const auto left = *desktop.element(mixer, "left");
    EXPECT_EQ(ax->setAttributeValue(left, "AXSelected", Value::boolean(false)), code::failure);
    // This write fails and leaves the selection as it was.
    EXPECT_EQ(ax->copyAttributeValue(left, "AXSelected").value->boolValue(), true);
}

TEST_F(Scenes, ElementReferencesReachClosedMenusAndSheets) {
    // The button refers to an item in a menu that is not open and to a button on a sheet. The menu
    // bar comes after the windows in the text, so a reference can be resolved only once the whole
    // application is known and not while its element is being parsed.
    const auto pid = Scene::parse(R"({"apps": [{
        "windows": [{"name": "w", "sheets": [{"name": "ask", "children": [{"name": "ok", "role": "AXButton"}]}],
                     "children": [{"name": "b", "role": "AXButton",
                                   "attributes": {"AXLinkedUIElements": [{"element": "closeItem"}, {"element": "ok"}]}}]}],
        "menuBar": {"role": "AXMenuBar", "children": [{"name": "file", "role": "AXMenuBarItem",
                                                        "menu": [{"name": "closeItem", "role": "AXMenuItem"}]}]}}]})")
                         .apply(desktop)
                         .at(0);
    const auto linked = *ax->copyAttributeValue(*desktop.element(pid, "b"), "AXLinkedUIElements").value->arrayValue();
    ASSERT_EQ(linked.size(), 2U);
    EXPECT_TRUE(*linked[0].elementValue() == *desktop.element(pid, "closeItem"));
    EXPECT_TRUE(*linked[1].elementValue() == *desktop.element(pid, "ok"));
}

// The application goes on under its pid as a new generation, right after the named read has
// answered; reads before it and the answer of the read itself are the old generation's.
TEST_F(Scenes, AnApplicationIsRelaunchedRightAfterTheNamedRead) {
    // The relaunch is set for the second read of the title, so the first has to pass without
    // effect. Both window ids are given, so that a relaunch that reused them would be noticed.
    const auto scene = Scene::parse(R"({"apps": [{"pid": 4194400, "name": "Writer",
        "windows": [{"id": 7100, "name": "doc", "sheets": [{"id": 7101, "name": "sheet"}]}], "menuBar": {"name": "bar",
        "role": "AXMenuBar", "children": [{"name": "format", "role": "AXMenuBarItem", "title": "Format"}]},
        "faults": {"relaunchAfterRead": {"element": "format", "attribute": "AXTitle", "occurrence": 2}}}]})");
    const auto pid = scene.apply(desktop).at(0);
    const auto backends = desktop.backends();
    auto& processes = *backends.process;
    // The pid stays the same over a relaunch, so the start identity is what tells the two
    // generations apart.
    const auto before = processes.startIdentity(pid);
    ASSERT_TRUE(before);
    const auto format = *desktop.element(pid, "format");
    EXPECT_EQ(string(format, "AXTitle"), "Format");
    EXPECT_EQ(processes.startIdentity(pid), before);
    EXPECT_EQ(string(format, "AXTitle"), "Format");
    // The second read still answered "Format" from the old generation; the identity read after it
    // is already the new one's and is greater than the one before.
    const auto after = processes.startIdentity(pid);
    ASSERT_TRUE(after);
    EXPECT_GT(*after, *before);
    // The old generation's elements are gone; the new one has its own, and reads never relaunch it again.
    EXPECT_EQ(ax->copyAttributeValue(format, "AXTitle").error, code::invalidUIElement);
    // Read twice on purpose: a counter that started again with the new generation would reach its
    // second read here and relaunch the application once more.
    EXPECT_EQ(string(*desktop.element(pid, "format"), "AXTitle"), "Format");
    EXPECT_EQ(string(*desktop.element(pid, "format"), "AXTitle"), "Format");
    EXPECT_EQ(processes.startIdentity(pid), after);
    // Its windows opened again under ids the window server had never given.
    const auto document = desktop.windowID(pid, "doc");
    const auto sheet = desktop.windowID(pid, "sheet");
    ASSERT_TRUE(document && sheet);
    EXPECT_NE(*document, 7100U);
    EXPECT_NE(*sheet, 7101U);
    EXPECT_NE(*document, *sheet);

    // Refused while parsing, before anything is launched: an element the application does not
    // have, and an occurrence of 0, since reads are counted from 1.
    for (const char* text :
         {R"({"apps": [{"faults": {"relaunchAfterRead": {"element": "none", "attribute": "AXTitle"}}}]})",
          R"({"apps": [{"menuBar": {"name": "bar", "role": "AXMenuBar"},
              "faults": {"relaunchAfterRead": {"element": "bar", "attribute": "AXTitle", "occurrence": 0}}}]})"}) {
        EXPECT_THROW((void)Scene::parse(text), json::DecodingError) << text;
    }
}

TEST_F(Scenes, GivenIdsAreKeptAndOthersAllocated) {
    const auto scene = Scene::parse(R"({
        "apps": [
            {"pid": 4194400, "name": "A", "windows": [{"id": 7000, "name": "w", "sharingState": 0}, {"name": "x"}]},
            {"name": "B", "faults": {"latencyMs": 1, "observer": "fails"}}
        ]})");
    const auto pids = scene.apply(desktop);
    EXPECT_EQ(pids[0], 4194400);
    // "B" gets 4194305, the lowest pid a simulated application can have, although "A" was launched
    // first with 4194400. A given pid does not move the starting point for those that are
    // allocated.
    EXPECT_EQ(pids[1], 4194305);
    EXPECT_EQ(desktop.windowID(pids[0], "w"), 7000U);
    // This option with a window id asks for the row of that window alone, so the first row is the
    // one to look at.
    const auto row = desktop.backends().windowList->copyWindowInfo(cg::kCGWindowListOptionIncludingWindow, 7000);
    EXPECT_EQ((*row->arrayValue())[0].find(cg::kCGWindowSharingState)->int64Value(), cg::kCGWindowSharingNone);
    EXPECT_NE(desktop.windowID(pids[0], "x"), std::nullopt);
    EXPECT_EQ(ax->createObserver(pids[1], nullptr).error, code::cannotComplete);
}

TEST_F(Scenes, ASceneApplicationsSlowNameHoldsItsReaderUntilTheApplicationQuits) {
    // The delay of 86400000 ms is 24 hours, so the test can pass only if quitting the application
    // releases the reader; waiting out the delay is no way through.
    const auto pid = Scene::parse(R"({"apps": [{"name": "Slow", "faults": {"nameLatencyMs": 86400000}}]})")
                         .apply(desktop)
                         .at(0);
    const auto app = desktop.backends().workspace->runningApplication(pid);
    // Carries the name from the reading thread to the test; the future blocks until the reader has
    // its answer.
    std::promise<std::optional<std::string>> name;
    std::thread reader([&] { name.set_value(app->localizedName()); });
    // Waits until one reader is held by the application. Without it the application might quit
    // before the read had begun, and the test would not show that a held reader is let go.
    desktop.waitUntilBlocked(pid, 1);
    desktop.quit(pid);
    // The held read still answers the name and not nothing, although the application has quit in
    // the meantime.
    EXPECT_EQ(name.get_future().get(), "Slow");
    reader.join();

    for (const char* text : {R"({"apps": [{"faults": {"nameLatencyMs": -1}}]})",
                             R"({"apps": [{"faults": {"nameLatencyMs": "slow"}}]})"}) {
        EXPECT_THROW((void)Scene::parse(text), json::DecodingError) << text;
    }
}

TEST_F(Scenes, ACloseBehaviourCanIgnoreTheWindowsChromeAndLeaveItKeyBehindItsSheet) {
    const auto scene = Scene::parse(R"({"apps": [{"windows": [
        {"name": "w", "close": {"behaviour": "sheet", "ignoresChromeClose": true, "sheetLeavesWindowKey": true}},
        {"name": "x", "close": {"behaviour": "refuse"}}]}]})");
    // The parsed specification is read directly and the scene is not applied, so this covers the
    // keys and their defaults and not how a window closes. The second window leaves both flags out
    // and gets false for each.
    const auto& windows = scene.apps.at(0).spec.windows;
    EXPECT_TRUE(windows.at(0).close.ignoresChromeClose);
    EXPECT_TRUE(windows.at(0).close.sheetLeavesWindowKey);
    EXPECT_FALSE(windows.at(1).close.ignoresChromeClose);
    EXPECT_FALSE(windows.at(1).close.sheetLeavesWindowKey);
}

TEST_F(Scenes, TheClipboardSceneSeedsItemsFromFilesAndFaults) {
    const auto scene = Scene::load(scenePath("Clipboard.json"));
    scene.apply(desktop);
    const auto server = desktop.backends().pasteboards;
    const auto general = server->general();
    const auto items = general->items();
    ASSERT_EQ(items->size(), 1U);
    // The item's data has to equal the bytes of the image file that lies beside the scene. The
    // read is capped at 1 << 20 bytes, which is 1 MiB, so a larger image would need a larger cap
    // here.
    EXPECT_EQ((*items)[0].data("public.png"), fs::readFileCapped(scenePath("clipboard-image.png"), 1 << 20));
    EXPECT_EQ((*items)[0].string(pasteboard::stringType), "a picture");
    // The scene lists this type as refused, so writing it answers false and the data is not taken.
    EXPECT_FALSE(general->setData(Bytes{1}, "public.tiff"));
    // The external writer comes at the third read of the count.
    const auto first = general->changeCount();
    // The reads answer n, n and n + 1: the writer steps in before the third one answers. A count
    // read twice with the same result is thus no promise for the next read, and the contents after
    // it are the writer's. An extra read of the count added above would shift this sequence.
    EXPECT_EQ(general->changeCount(), first);
    EXPECT_EQ(general->changeCount(), first + 1);
    EXPECT_EQ(general->string(pasteboard::stringType), "copied elsewhere");

    const auto files = server->withName("files")->items();
    ASSERT_EQ(files->size(), 2U);
    EXPECT_EQ((*files)[1].string("public.file-url"), "file://localhost/tmp/a.txt");
    const auto promises = server->withName("promises")->items();
    ASSERT_EQ(promises->size(), 1U);
    // The item declares two types, but one of them has no data behind it. Listing a type and being
    // able to read it are separate matters.
    EXPECT_EQ((*promises)[0].types().size(), 2U);
    EXPECT_EQ((*promises)[0].data("com.apple.pasteboard.promised-file-url"), std::nullopt);
    const auto unlisted = server->withName("unlisted");
    // The answers of this pasteboard disagree: there is no item list, the list of types is empty,
    // and the text can still be read when its type is asked for by name.
    EXPECT_EQ(unlisted->items(), std::nullopt);
    EXPECT_EQ(unlisted->types(), std::vector<std::string>{});
    EXPECT_EQ(unlisted->string(pasteboard::stringType), "hidden");
}

TEST_F(Scenes, ShippedBundlesBesideTheSceneAreReadThroughTheirOwnDictionary) {
    testing::TempDir directory;
    const std::string shipped = directory.path("Shipped.app");
    // The fixture's desktop serves here to write the bundle to disk; the scene is applied to the
    // other one.
    desktop.makeBundle(shipped, {.bundleIdentifier = "com.example.Shipped", .name = "Shipped", .executable = "Shipped",
                                 .documentExtensions = {"shp"}, .urlSchemes = {"shipped"}});
    Desktop other; // the scene's desktop knows nothing of the bundle but what it reads
    const std::string scenePathText = directory.path("scene.json");
    fs::writeFileAtomically(scenePathText, bytesOf(R"({"bundles": [{"path": "Shipped.app"}],
        "apps": [{"name": "Shipped", "bundlePath": "Shipped.app", "executablePath": "Shipped.app/Contents/MacOS/Shipped"}]})"));
    // The scene has to be loaded from its file, because "Shipped.app" is a relative path and is
    // resolved against the directory of that file.
    const auto pid = Scene::load(scenePathText).apply(other).at(0);
    const auto workspace = other.backends().workspace;
    // The workspace reports paths with links resolved, and a temporary directory may itself lie
    // behind a link, so the expected path is resolved in the same way before comparing.
    const std::string real = fs::resolvingSymlinksInPath(shipped);
    EXPECT_EQ(workspace->bundleIdentifier(real), "com.example.Shipped");
    EXPECT_EQ(workspace->urlForApplication("com.example.Shipped"), Url::fileURL(real, true));
    EXPECT_EQ(workspace->runningApplication(pid)->bundlePath(), real);
    EXPECT_EQ(workspace->runningApplication(pid)->executablePath(), real + "/Contents/MacOS/Shipped");
    // No bundle root was passed to apply, so no application folders were made and there is nothing
    // to search.
    EXPECT_TRUE(other.applicationSearchDirectories().empty());
}

TEST(SceneErrors, NameTheOffendingKey) {
    struct Case {
        const char* json;
        const char* description;
        const char* lastPathElement;
    };
    // Where a single key is wrong, the path ends at that key. Where several entries do not fit
    // together, it ends at the list that holds them: overlapping displays at "displays", a focus
    // on an element that does not exist at "apps". Display 2 at (5, 5) with size 10 by 10 shares a
    // 5 by 5 corner with display 1. A mirror may lie on its display only with equal bounds, so one
    // of 10 by 11 over 10 by 10 counts as an overlap.
    const Case cases[] = {
        {R"({"apps": [], "colour": 1})", "Unknown key \"colour\".", "colour"},
        {R"({"apps": [{"windows": [{"children": [{"role": "AXButton", "colour": 1}]}]}]})", "Unknown key \"colour\".",
         "colour"},
        {R"({"apps": [{"faults": {"slow": true}}]})", "Unknown key \"slow\".", "slow"},
        {R"({"apps": [{"windows": [{"template": "missing"}]}]})", "No window template \"missing\".", "template"},
        {R"({"apps": [{"pid": 12}]})", "A simulated pid is at least 4194305.", "pid"},
        {R"({"apps": [{"pid": 4194305}, {"pid": 4194305}]})", "The pid 4194305 is used twice.", "pid"},
        {R"({"apps": [{"activationPolicy": "sometimes"}]})", "Unknown activation policy \"sometimes\".",
         "activationPolicy"},
        {R"({"privateInput": {"stamp": false}})", "Unknown key \"stamp\".", "stamp"},
        {R"({"privateInput": {"eventRecordFaults": {"status": 1}}})", "Unknown key \"status\".", "status"},
        {R"({"apps": [{"faults": {"paste": {"behaviour": "sometimes"}}}]})", "Unknown paste behaviour \"sometimes\".",
         "behaviour"},
        {R"({"apps": [{"quitBehaviour": "politely"}]})", "Unknown quit behaviour \"politely\".", "quitBehaviour"},
        {R"({"bundles": [{"path": "/A.app", "colour": 1}]})", "Unknown key \"colour\".", "colour"},
        {R"({"bundles": [{"path": "/A.app", "executable": "../x"}]})", "An executable is one file name.", "executable"},
        {R"({"bundles": [{"path": "/A.app", "app": {"pid": 4194305}}]})",
         "A bundle's application takes its identity from the bundle.", "pid"},
        {R"({"bundles": [{"path": "/A.app", "open": {"late": 1}}]})", "Unknown key \"late\".", "late"},
        {R"({"defaultApplications": {"types": {}}})", "Unknown key \"types\".", "types"},
        {R"({"metadataQueries": {"results": []}})", "Unknown key \"results\".", "results"},
        {R"({"packageTypes": [".rtfd"]})", "A package type is a file-name extension without a dot.",
         "packageTypes"},
        {R"({"packageTypes": [""]})", "A package type is a file-name extension without a dot.", "packageTypes"},
        {R"({"pasteboards": {"p": {"items": [], "colour": 1}}})", "Unknown key \"colour\".", "colour"},
        {R"({"pasteboards": {"p": {"externalWriter": {"operation": "clear", "call": 1}}}})",
         "Unknown pasteboard operation \"clear\".", "operation"},
        {R"({"pasteboards": {"p": {"externalWriter": {"operation": "items", "call": 0}}}})", "Calls are counted from 1.",
         "call"},
        {R"({"pasteboards": {"p": [{"public.png": {"file": "image.png"}}]}})",
         "Only a scene loaded from a file has files beside it.", "file"},
        {R"({"windowTemplates": {"t": {"template": "u"}}})", "Unknown key \"template\".", "template"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]], "colour": 1}]})", "Unknown key \"colour\".",
         "colour"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]]}, {"id": 2, "bounds": [[5, 5], [10, 10]]}]})",
         "display 2: overlaps display 1", "displays"},
        {R"({"displays": [{"id": 1, "bounds": [[5, 0], [10, 10]]}]})",
         "no display has its origin at (0, 0) to be the main display", "displays"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]]}, {"id": 2, "bounds": [[0, 0], [10, 11]], "mirrors": 1}]})",
         "display 2: overlaps display 1", "displays"},
        {R"({"spaces": {"entryShape": "uuid"}})", "Unknown Space entry shape \"uuid\".", "entryShape"},
        {R"({"spaces": {"faults": {"removal": {"space": 2, "operation": "switch"}}}})",
         "Unknown Space operation \"switch\".", "operation"},
        {R"({"spaces": {"faults": {"removal": {"space": 2, "operation": "add", "call": 0}}}})", "Calls are counted from 1.",
         "call"},
        {R"({"spaces": {"faults": {"stuck": true}}})", "Unknown key \"stuck\".", "stuck"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]], "spaces": [{"id": 3, "colour": 1}]}]})",
         "Unknown key \"colour\".", "colour"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]], "spaces": []}]})", "A display has at least one Space.",
         "spaces"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]], "spaces": [{"id": 3}, {"id": 3}]}]})",
         "A Space id is not 0 and names one Space of the scene.", "id"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]], "spaces": [{"id": 3}], "currentSpace": 4}]})",
         "The current Space is one of the display's Spaces.", "currentSpace"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]], "currentSpace": 4}]})",
         "Only a display with \"spaces\" has a current Space.", "currentSpace"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]], "spaces": [{"id": 3}]},
                          {"id": 2, "bounds": [[0, 0], [10, 10]], "mirrors": 1, "spaces": [{"id": 4}]}]})",
         "A mirror has no Spaces of its own.", "spaces"},
        {R"({"displays": [{"id": 1, "bounds": [[0, 0], [10, 10]], "spaces": [{"id": 3}]}],
            "apps": [{"windows": [{"spaces": [4]}]}]})",
         "No display of the scene has the Space 4.", "windows"},
        {R"({"apps": [{"windows": [{"spaces": []}]}]})", "A window belongs to at least one Space.", "spaces"},
        {R"({"windowList": {"minimizedWindows": "hidden"}})", "Unknown minimized-window listing \"hidden\".",
         "minimizedWindows"},
        {R"({"apps": [{"windows": [{"close": {"behaviour": "explode"}}]}]})", "Unknown close behaviour \"explode\".",
         "behaviour"},
        {R"({"apps": [{"windows": [{"close": {"behaviour": "sheet", "sheet": "missing"}}]}]})",
         "No window template \"missing\".", "sheet"},
        {R"({"apps": [{"windows": [{"chromeAttributes": {"AXGrowArea": "present"}}]}]})", "Unknown key \"AXGrowArea\".",
         "AXGrowArea"},
        {R"({"apps": [{"windows": [{"chromeAttributes": {"AXProxy": "maybe"}}]}]})", "Unknown chrome state \"maybe\".",
         "AXProxy"},
        {R"({"apps": [{"windows": [{"children": [{"role": "AXScrollArea", "scroll": {"faults": {"stuck": true}}}]}]}]})",
         "Unknown key \"stuck\".", "stuck"},
        {R"({"apps": [{"windows": [{"children": [{"role": "AXScrollArea", "scroll": {"lineStep": 0}}]}]}]})",
         "A line step is a positive number of points.", "lineStep"},
        {R"({"apps": [{"faults": {"activation": {"kind": "eventually"}}}]})", "Unknown activation fault \"eventually\".",
         "kind"},
        {R"({"apps": [{"faults": {"frontmostWrite": {"fault": "sometimes"}}}]})",
         "Unknown AXFrontmost write fault \"sometimes\".", "fault"},
        {R"({"apps": [{"windows": [{"faults": {"slow": 1}}]}]})", "Unknown key \"slow\".", "slow"},
        {R"({"apps": [{"windows": [{"children": [{"role": "AXButton", "faults": {"actions": {"AXPress": {"lands": "soon"}}}}]}]}]})",
         "Unknown landing \"soon\".", "lands"},
        {R"({"apps": [{"windows": [{"faults": {"attributes": {"AXTitle": {"errorBox": "lost"}}}}]}]})",
         "An error box holds a code or is \"unreadable\".", "errorBox"},
        {R"({"apps": [{"windows": [{"faults": {"stores": {"AXSize": {"round": 0}}}}]}]})",
         "A rounding step is positive.", "round"},
        {R"({"apps": [{"faults": {"hangScope": "partly"}}]})", "Unknown hang scope \"partly\".", "hangScope"},
        {R"({"apps": [{"faults": {"batches": {"AXRole": {"values": "some"}}}}]})", "Unknown batch values \"some\".",
         "values"},
        {R"({"apps": [{"windows": [{"children": [{"role": "AXButton", "attributes": {"AXTitleUIElement": {"element": "x"}}}]}]}]})",
         "An element holding element references has a name.", "AXTitleUIElement"},
        {R"({"apps": [{"windows": [{"name": "w", "children": [{"name": "b", "role": "AXButton",
                                                                "attributes": {"AXTitleUIElement": {"element": "x"}}}]}]}]})",
         "No element \"x\" in application \"\".", "apps"},
        {R"({"apps": [{"faults": {"additionalWindows": [{"element": "w", "app": "Other"}]}}]})",
         "No application \"Other\".", "apps"},
        {R"({"windowTemplates": {"t": {"children": [{"name": "b", "role": "AXButton",
                                                      "attributes": {"AXTitleUIElement": {"element": "b"}}}]}}})",
         "Element references are not allowed here.", "AXTitleUIElement"},
        // Scene state beside accessibility.
        {R"({"windowTemplates": {"t": {"children": [{"name": "b", "role": "AXButton", "drawnText": "x"}]}}})",
         "Scene state is not allowed here.", "drawnText"},
        {R"({"apps": [{"windows": [{"children": [{"role": "AXButton", "drawnText": "x"}]}]}]})",
         "What holds scene state has a name.", "drawnText"},
        {R"({"apps": [{"windows": [{"movesDuringCaptures": {"by": [1, 1], "captures": 1}}]}]})",
         "What holds scene state has a name.", "movesDuringCaptures"},
        {R"({"apps": [{"windows": [{"name": "w", "movesDuringCaptures": {"by": [1, 1], "captures": 0}}]}]})",
         "A window moves during at least one capture.", "captures"},
        {R"({"apps": [{"windows": [{"name": "w", "movesDuringCaptures": {"by": [1], "captures": 1}}]}]})",
         "A pair holds two numbers.", "by"},
        {R"({"apps": [{"windows": [{"name": "w", "movesDuringCaptures": {"by": [1, 1], "times": 1}}]}]})",
         "Unknown key \"times\".", "times"},
        {R"({"apps": [{"name": "A", "focus": {"element": "missing"}}]})", "No element \"missing\" in application \"A\".",
         "apps"},
        {R"({"apps": [{"focus": {"element": "f", "selection": [-1, 0]}}]})",
         "A selection is a location and a length, whole and not negative.", "selection"},
        {R"({"apps": [{"focus": {"element": "f", "caret": 1}}]})", "Unknown key \"caret\".", "caret"},
    };
    for (const auto& c : cases) {
        // Each text is expected to fail with a DecodingError; one that is accepted is noted with
        // its JSON, and the loop goes on to the next case.
        try {
            (void)Scene::parse(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.debugDescription(), c.description) << c.json;
            // Has to come before the next check, because taking the last element of an empty path
            // is undefined. Unlike the other checks it ends the test when it fails.
            ASSERT_FALSE(error.codingPath().empty()) << c.json;
            EXPECT_EQ(error.codingPath().back().stringValue, c.lastPathElement) << c.json;
        }
    }
    // An element without a role is refused; only the type of the error is checked here and not its
    // wording.
    EXPECT_THROW((void)Scene::parse(R"({"apps": [{"windows": [{"children": [{"title": "no role"}]}]}]})"),
                 json::DecodingError);
    // A file that cannot be read is a LoadError and not a DecodingError, since there is no text in
    // which a key could be named.
    EXPECT_THROW((void)Scene::load("/nonexistent/scene.json"), Scene::LoadError);
    // Pasteboard data is text.
    EXPECT_THROW((void)Scene::parse(R"({"pasteboards": {"general": [{"public.utf8-plain-text": 1}]}})"),
                 json::DecodingError);
}

// Text a window shows without exposing it, a focused field with its caret, and a window that
// moves while it is being captured, all from one scene.
constexpr const char* kSceneStateJson = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "backingScaleFactor": 1}],
  "apps": [{
    "name": "Notes", "frontmost": true,
    "focus": {"element": "greeting", "selection": [11, 0]},
    "windows": [
      {"name": "main", "title": "Main", "frame": [[100, 100], [400, 300]],
       "movesDuringCaptures": {"by": [30, -10], "captures": 2},
       "children": [
         {"name": "greeting", "role": "AXTextField", "frame": [[10, 40], [200, 28]], "text": "Hello world"},
         {"name": "share", "role": "AXButton", "frame": [[220, 40], [96, 28]], "drawnText": "Share"}
       ]},
      {"name": "other", "title": "Other", "frame": [[600, 100], [300, 200]]}
    ]
  }]
})";

// Adds to the scene tests a directory for pictures and a way to capture a window, which the test
// of moving windows needs.
class SceneState : public Scenes {
protected:
    // One window capture by the screenshot tool, run to its end.
    void captureWindow(std::uint32_t window) {
        // Launches the tool through the desktop's own process backend. The option "-l" takes the
        // id of the window to capture and "-x" keeps the tool silent; the picture goes to the same
        // file on each call, so a later capture writes over an earlier one.
        const auto child = desktop.backends().children->launch(process::LaunchRequest{
            std::string(Desktop::kScreencapturePath), {"-l", std::to_string(window), "-x", temp.path("shot.png")}, false,
            false, true});
        // Waits for the tool to exit, so that whatever the capture does to the window has happened
        // before the caller reads its frame.
        const auto end = child->waitUntilExit(Deadline::afterSeconds(60));
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, process::Termination::exited(0));
    }

    platform::testing::TempDir temp;
};

TEST_F(SceneState, DrawnTextShowsInPixelsAndTextLayerButNotToAccessibility) {
    const auto pid = Scene::parse(kSceneStateJson).apply(desktop).at(0);
    const auto share = *desktop.element(pid, "share");
    // All three attributes are checked because a control's text may be exposed through any of
    // them; if one answered "Share", the text would not be hidden from accessibility.
    EXPECT_EQ(string(share, "AXTitle"), "<none>");
    EXPECT_EQ(string(share, "AXDescription"), "<none>");
    EXPECT_EQ(string(share, "AXValue"), "<none>");

    const auto raster = desktop.windowRaster(*desktop.windowID(pid, "main"));
    ASSERT_NE(raster, nullptr);
    std::vector<std::string> texts;
    for (const auto& run : raster->textLayer()) texts.push_back(run.text);
    // The layer holds the window's title first and then the children in scene order. "Share" is
    // among them although no attribute exposes it.
    EXPECT_EQ(texts, (std::vector<std::string>{"Main", "Hello world", "Share"}));
    // The button's own box in the window's pixels. This program links no font engine, so its
    // text is the fallback's blocks, the first one at the box's top left.
    EXPECT_EQ(raster->textLayer().back().bounds, Rect(220, 40, 96, 28));
    // The point lies 6 to the right of and 5 below the corner of the button at (220, 40). The
    // display has a scale of 1, so points and pixels coincide; another scale would call for other
    // coordinates.
    EXPECT_EQ(raster->pixel(226, 45), palette::buttonText);
}

TEST_F(SceneState, TheFocusedElementHasItsCaretAndItsWindowIsKey) {
    const auto pid = Scene::parse(kSceneStateJson).apply(desktop).at(0);
    const auto app = ax::ElementRef::application(pid);
    const auto focused = ax->copyAttributeValue(app, "AXFocusedUIElement");
    ASSERT_TRUE(focused.value && focused.value->elementValue());
    EXPECT_EQ(*focused.value->elementValue(), *desktop.element(pid, "greeting"));
    const auto range = ax->copyAttributeValue(*desktop.element(pid, "greeting"), "AXSelectedTextRange");
    ASSERT_TRUE(range.value && range.value->boxValue());
    // "Hello world" has 11 characters, so a selection at 11 with length 0 is a caret at the very
    // end of the text.
    EXPECT_EQ(range.value->boxValue()->rangeValue(), (Range{11, 0}));
    // The scene does not say which window is key. It follows from the focused element, which lies
    // in "main".
    const auto key = ax->copyAttributeValue(*desktop.windowElement(*desktop.windowID(pid, "main")), "AXFocused");
    EXPECT_EQ(key.value->boolValue(), true);
}

TEST_F(SceneState, AWindowMovesDuringEachOfItsNextCapturesOnly) {
    const auto pid = Scene::parse(kSceneStateJson).apply(desktop).at(0);
    const auto main = *desktop.windowID(pid, "main");
    const auto other = *desktop.windowID(pid, "other");
    std::vector<Rect> seenByHook;
    desktop.setCaptureHook([&](const Desktop::CaptureRequest& request) {
        // Notes where the window stands when the hook runs, in the middle of a capture, and skips
        // captures of the other window.
        if (request.target == main) seenByHook.push_back(*desktop.windowFrame(main));
    });
    // Another window's capture is not one of its captures.
    captureWindow(other);
    EXPECT_EQ(desktop.windowFrame(main), Rect(100, 100, 400, 300));
    captureWindow(main);
    // One move by (30, -10) takes the origin from (100, 100) to (130, 90); the size stays as it
    // was.
    EXPECT_EQ(desktop.windowFrame(main), Rect(130, 90, 400, 300));
    captureWindow(main);
    EXPECT_EQ(desktop.windowFrame(main), Rect(160, 80, 400, 300));
    captureWindow(main);
    // The two moves are used up, so a third capture leaves the window at (160, 80).
    EXPECT_EQ(desktop.windowFrame(main), Rect(160, 80, 400, 300));
    // The move comes before the test's own hook, which still runs on every capture.
    EXPECT_EQ(seenByHook, (std::vector<Rect>{Rect(130, 90, 400, 300), Rect(160, 80, 400, 300), Rect(160, 80, 400, 300)}));
    // The other window has been captured as well, but it has no move of its own and stays in
    // place.
    EXPECT_EQ(desktop.windowFrame(other), Rect(600, 100, 300, 200));
}

} // namespace
} // namespace platform::sim
