/*
 * Drives a simulated desktop through its accessibility, window-list and workspace backends and
 * checks what each one reports about windows, sheets, closing, activation and menus. The tests
 * share a fixture that starts from an editor with one document window and logs notifications in
 * `heard`. A test that needs notifications registers with `listen` before it acts, then calls
 * `waitFor`, which runs queued tasks until enough have been heard. Where an effect lands later,
 * later work is paused before the action and resumed once the state in between has been checked,
 * so no timer can run out in the middle of the checks. Table tests run their rows on one desktop,
 * so each row sets up again what it depends on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using testing::editorApp;
using testing::mixerApp;
namespace code = ax::error;
using Kind = Desktop::CloseBehaviour::Kind;

// Adds to the editor fixture the backends, the document's window ID and a log of notifications.
// `desktop`, `editor`, `queue`, `ax` and `read` are inherited. In this class `ax->` is the
// inherited backend while `ax::` is the namespace, since a name before `::` is looked up among
// namespaces and types only.
class SimWindows : public testing::EditorDesktopTest {
protected:
    // The base goes first: looking up "document" below needs the editor to have its window
    // already, and the result is dereferenced unchecked.
    void SetUp() override {
        EditorDesktopTest::SetUp();
        backends = desktop.backends();
        document = *desktop.windowID(editor, "document");
    }

    // `id` must belong to a window the desktop still knows, as the lookup is dereferenced
    // unchecked. Tests that close a window therefore take its element beforehand and compare with
    // that.
    ax::ElementRef windowElement(std::uint32_t id) const { return *desktop.windowElement(id); }
    // The attribute must exist and hold an element. Every call is a real read of `e`, which
    // matters for attributes rebuilt on reading: two calls then give two different elements.
    ax::ElementRef elementAt(const ax::ElementRef& e, std::string_view name) const { return *read(e, name).value->elementValue(); }
    // Takes screen coordinates and is empty when nothing lies at the point. The error code is
    // dropped, so an empty answer does not say why.
    std::optional<ax::ElementRef> hit(double x, double y) const {
        return ax->copyElementAtPosition(ax->createSystemWide(), static_cast<float>(x), static_cast<float>(y)).value;
    }

    // Notifications of the application element of `pid`, in the order delivered.
    void listen(std::int32_t pid, std::initializer_list<const char*> names) {
        // The callback captures `this` and appends to `heard`, so the log grows only when
        // delivered tasks run, not at the moment the desktop changes.
        auto observer = ax->createObserver(pid, [this](const auto&, const ax::ElementRef& element,
                                                       const std::string& name, const auto&, void*) {
                            heard.emplace_back(name, element);
                        }).observer;
        observer->attachRunLoopSource();
        for (const char* name : names) {
            // ASSERT leaves `listen` only, not the calling test. After a failed registration the
            // test runs on, with the failure recorded and this observer not stored.
            ASSERT_EQ(ax->addNotification(observer, ax->createApplication(pid), name, nullptr), code::success);
        }
        // Kept by the fixture so that the observer outlives this call and goes on hearing until
        // the test ends.
        observers.push_back(observer);
    }
    // Counts over the whole log since it was last cleared, whichever element sent the
    // notification.
    std::int64_t count(const std::string& name) const {
        return std::count_if(heard.begin(), heard.end(), [&](const auto& entry) { return entry.first == name; });
    }
    // Delivers what the desktop posts until `name` has been heard `times` times.
    bool waitFor(const std::string& name, std::int64_t times = 1) {
        // The first drain takes in what was posted already, so the loop waits only for what is
        // still missing. `times` is a total, not a number of new arrivals: with two in the log,
        // `waitFor(name, 2)` returns at once. A drain may deliver more than was asked for, so
        // tests that need an exact number check it themselves. False means the wait ended without
        // a task.
        queue.drain();
        while (count(name) < times) {
            if (!queue.waitForTask()) return false;
            queue.drain();
        }
        return true;
    }

    // The starting point for windows that tests open; callers change the returned copy. The frame
    // covers x 200 to 700 and y 200 to 500, inside the document's 100 to 700 and 100 to 500, so
    // the document's title bar stays uncovered.
    Desktop::WindowSpec plainWindow(std::string name) const {
        Desktop::WindowSpec window;
        window.name = std::move(name);
        window.title = "Plain";
        window.frame = Rect(200, 200, 500, 300);
        return window;
    }

    Backends backends;
    // Window ID of the editor's document, whose frame at the start of a test is (100, 100), 600 by
    // 400. The hit points and sheet positions in the tests are worked out from that frame.
    std::uint32_t document = 0;
    std::vector<std::shared_ptr<ax::Observer>> observers;
    // Name and element of each notification in order of delivery. Elements stay comparable after
    // their window has gone, which the closing tests use to see whose end came last.
    std::vector<std::pair<std::string, ax::ElementRef>> heard;
};

// --- Chrome ---------------------------------------------------------------------------------

TEST_F(SimWindows, EachChromeAttributeAnswersAsTheWindowSays) {
    using State = Desktop::ChromeState;
    // The three states map to three codes: present answers success, absent answers noValue, and
    // unsupported answers attributeUnsupported. The close and zoom buttons are left out of the
    // overrides and are expected to be there by default, while the window without chrome answers
    // attributeUnsupported for all seven.
    auto spec = plainWindow("chromed");
    spec.chromeAttributes = {{"AXMinimizeButton", State::absent},
                             {"AXFullScreenButton", State::unsupported},
                             {"AXToolbarButton", State::present},
                             {"AXProxy", State::absent},
                             {"AXTitleUIElement", State::present}};
    spec.fullScreen = true;
    const auto window = windowElement(desktop.openWindow(editor, spec));
    auto bare = plainWindow("bare");
    bare.chrome = false;
    const auto bareWindow = windowElement(desktop.openWindow(editor, bare));

    // The expected error code of one attribute on each of the two windows.
    struct Case {
        const char* attribute;
        std::int32_t chromed;
        std::int32_t bare;
    };
    const Case cases[] = {
        {"AXCloseButton", code::success, code::attributeUnsupported},
        {"AXMinimizeButton", code::noValue, code::attributeUnsupported},
        {"AXZoomButton", code::success, code::attributeUnsupported},
        {"AXFullScreenButton", code::attributeUnsupported, code::attributeUnsupported},
        {"AXToolbarButton", code::success, code::attributeUnsupported},
        {"AXProxy", code::noValue, code::attributeUnsupported},
        {"AXTitleUIElement", code::success, code::attributeUnsupported},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(window, c.attribute).error, c.chromed) << c.attribute;
        EXPECT_EQ(read(bareWindow, c.attribute).error, c.bare) << c.attribute;
        // A batch read succeeds as a whole and reports a failed attribute in its own slot, as a
        // box holding the error. For "AXProxy" the slot boxes noValue; for "AXCloseButton" it
        // holds an element, no error is found, and the expression gives 0, which is compared with
        // success.
        const auto batch = ax->copyMultipleAttributeValues(window, {c.attribute}, 0).value->at(0);
        EXPECT_EQ(batch.boxValue() != nullptr ? batch.boxValue()->errorValue().value_or(0) : 0, c.chromed) << c.attribute;
    }
    EXPECT_EQ(*read(elementAt(window, "AXToolbarButton"), "AXSubrole").value->stringValue(), "AXToolbarButton");
    EXPECT_EQ(*read(elementAt(window, "AXTitleUIElement"), "AXValue").value->stringValue(), "Plain");
    EXPECT_EQ(read(window, "AXFullScreen").value->boolValue(), true);
    EXPECT_EQ(read(bareWindow, "AXFullScreen").error, code::attributeUnsupported);
    EXPECT_EQ(read(window, "AXEdited").value->boolValue(), false);
    EXPECT_EQ(read(window, "AXModal").value->boolValue(), false);

    // Changed while open.
    desktop.setChromeAttribute(*desktop.windowID(editor, "chromed"), "AXProxy", State::present);
    // The window element taken before the change is used again: chrome is looked up at each read,
    // so nothing has to be reopened.
    EXPECT_EQ(*read(elementAt(window, "AXProxy"), "AXRole").value->stringValue(), "AXImage");
    desktop.setChromeAttribute(*desktop.windowID(editor, "chromed"), "AXToolbarButton", State::unsupported);
    EXPECT_EQ(read(window, "AXToolbarButton").error, code::attributeUnsupported);
}

TEST_F(SimWindows, ABlankTitleBarPointHitsTheWindowAndChromeItsElements) {
    // The document's top left corner is (100, 100). The point (113, 113) is 13 in from both edges,
    // on the close button, and x = 400 is the middle of the 600 wide title bar, where the title
    // element appears once it is present. At x = 600 the bar stays blank and the window itself
    // answers.
    const auto window = windowElement(document);
    EXPECT_TRUE(hit(400, 110) == window);
    EXPECT_TRUE(hit(113, 113) == elementAt(window, "AXCloseButton"));
    desktop.setChromeAttribute(document, "AXTitleUIElement", Desktop::ChromeState::present);
    EXPECT_TRUE(hit(400, 113) == elementAt(window, "AXTitleUIElement"));
    EXPECT_TRUE(hit(600, 110) == window);
}

TEST_F(SimWindows, ACloseButtonRecreatedBetweenTwoReads) {
    listen(editor, {"AXUIElementDestroyed"});
    desktop.setChromeAttribute(document, "AXCloseButton", Desktop::ChromeState::recreatedOnRead);
    const auto window = windowElement(document);
    const auto first = elementAt(window, "AXCloseButton");
    const auto second = elementAt(window, "AXCloseButton");
    EXPECT_FALSE(first == second);
    // The replaced button is not just unequal to the new one but dead: acting on it fails even
    // though its window is still open.
    EXPECT_EQ(ax->performAction(first, "AXPress"), code::invalidUIElement);
    // Each read replaced the button before it: the one made with the window, then the first.
    ASSERT_TRUE(waitFor("AXUIElementDestroyed", 2));
    EXPECT_TRUE(heard[1].second == first);
    // Reading from the button leaves it alone; it is the read of the window's "AXCloseButton" that
    // rebuilds it, so `second` is still live here.
    EXPECT_EQ(*read(second, "AXSubrole").value->stringValue(), "AXCloseButton");
    // A batch read builds it anew too.
    const auto batched = ax->copyMultipleAttributeValues(window, {"AXCloseButton"}, 0).value->at(0);
    EXPECT_FALSE(*batched.elementValue() == second);
}

// A batch read that runs out of memory at any step, its element rebuilt on the read so that it
// has the old one's end to tell, answers or fails with the want of memory, and the process lives:
// each allocation of the read is refused once in turn, in a child process of the test's own. A
// read with memory to spare then answers and tells of its rebuilt element.
TEST_F(SimWindows, ABatchReadWithoutMemoryAnswersOrFailsAndTheProcessLives) {
    using platform::testing::AllocationRefusal;
    // With a listener in place, each rebuilt button causes a notification, which brings the
    // posting path into the allocations being refused.
    listen(editor, {"AXUIElementDestroyed"});
    desktop.setChromeAttribute(document, "AXCloseButton", Desktop::ChromeState::recreatedOnRead);
    const auto window = windowElement(document);
    const std::vector<std::string> attributes{"AXCloseButton", "AXTitle"};
    // Each post takes memory of its own, so every read's telling has an allocation to refuse.
    std::list<std::function<void()>> posted;
    // Tasks now go to `posted` instead of the fixture's queue, so `waitFor` would see nothing here
    // and `deliver` takes its place. A list allocates a node on every push, where a vector with
    // spare capacity would not.
    desktop.setPostToMain([&posted](std::function<void()> task) { posted.push_back(std::move(task)); });
    const auto deliver = [&posted] {
        // The task is removed only after it has run. It may post more while running, since
        // appending to a list leaves references to its elements valid.
        for (; !posted.empty(); posted.pop_front()) posted.front()();
    };
    // In this style the child starts the test binary again and runs this test from its beginning
    // up to the death test, so the set-up above also takes place in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Refuses the first allocation of one read, then the second of the next, and so on until a
    // read ends before reaching the refused one. If a read made three allocations, ordinals 1 to 3
    // would be refused, the fourth would go unmet, and `refused` would end at 3. The limit of 2000
    // bounds the loop should that never happen.
    const auto sweep = [&] {
        std::string complaints;
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 2000; ++ordinal) {
            bool answered = false;
            bool failed = false;
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            try {
                const auto read = ax->copyMultipleAttributeValues(window, attributes, 0);
                answered = read.error == code::success && read.value && read.value->size() == 2;
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            // Lifted before the complaint is put together, because building that string allocates
            // and could otherwise meet the refusal itself.
            const bool unmet = AllocationRefusal::lift();
            if (!answered && !failed)
                complaints += "allocation " + std::to_string(ordinal) + ": neither answered nor failed\n";
            // Leaves before the increment, so `refused` counts only reads that really had an
            // allocation refused.
            if (unmet)
                break;
            ++refused;
        }
        // Clears the sweep's backlog before counting, so that the one notification expected from
        // the next read cannot be mixed up with earlier ones.
        deliver();
        const std::int64_t told = count("AXUIElementDestroyed");
        const auto read = ax->copyMultipleAttributeValues(window, attributes, 0);
        // The order of the two checks matters: the value is dereferenced only after the read is
        // known to have succeeded. Index 1 is "AXTitle", as results follow the order of
        // `attributes`.
        if (read.error != code::success || *read.value->at(1).stringValue() != "Untitled")
            complaints += "the read after the sweep did not answer\n";
        deliver();
        if (count("AXUIElementDestroyed") != told + 1)
            complaints += "the read after the sweep did not tell of its rebuilt element\n";
        platform::testing::endSweepWithVerdict(complaints, refused, "every batch read answered or failed");
    };
    // Passes only if the child exits with code 0 and its error output matches the text. A crash in
    // any read ends the child some other way and fails the test, while the parent's desktop is
    // untouched by the sweep.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every batch read answered or failed");
}

TEST_F(SimWindows, TheWindowsOwnCloseActionWhenGranted) {
    // The document was not granted the action, so it answers as unsupported rather than closing.
    EXPECT_EQ(ax->performAction(windowElement(document), "AXClose"), code::actionUnsupported);
    auto spec = plainWindow("closable");
    spec.closeAction = true;
    const auto id = desktop.openWindow(editor, spec);
    const auto names = *ax->copyActionNames(windowElement(id)).value;
    EXPECT_NE(std::find(names.begin(), names.end(), "AXClose"), names.end());
    ASSERT_EQ(ax->performAction(windowElement(id), "AXClose"), code::success);
    // A window that is gone has no frame; the closing tests use an empty frame as the sign of it.
    EXPECT_EQ(desktop.windowFrame(id), std::nullopt);
}

// --- Sheets and dialogs ---------------------------------------------------------------------

TEST_F(SimWindows, ASheetBecomesKeyAndIsListedByItsWindow) {
    listen(editor, {"AXSheetCreated"});
    const auto app = ax->createApplication(editor);
    const auto window = windowElement(document);
    // Only a name is given, so the position checked below follows from the document at (100, 100),
    // 600 wide: a 400 wide sheet is centred at x = 100 + (600 - 400) / 2 = 200, and y = 128 puts
    // it 28 below the window's top edge.
    Desktop::WindowSpec spec;
    spec.name = "ask";
    const auto sheet = desktop.openSheet(document, spec);
    const auto sheetElement = windowElement(sheet);

    EXPECT_EQ(*read(sheetElement, "AXRole").value->stringValue(), "AXSheet");
    EXPECT_EQ(read(sheetElement, "AXModal").value->boolValue(), true);
    EXPECT_TRUE(elementAt(sheetElement, "AXParent") == window);
    // Focused and main part ways here: the sheet takes the focus while its window remains the main
    // one.
    EXPECT_TRUE(elementAt(app, "AXFocusedWindow") == sheetElement);
    EXPECT_TRUE(elementAt(app, "AXMainWindow") == window);
    const auto sheets = *read(window, "AXSheets").value->arrayValue();
    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_TRUE(*sheets[0].elementValue() == sheetElement);
    // The sheet is reached through its window's "AXSheets" and is not counted among the
    // application's windows.
    EXPECT_EQ(read(app, "AXWindows").value->arrayValue()->size(), 1U);
    // Hung below the title bar, in front of its window.
    EXPECT_EQ(desktop.windowFrame(sheet), Rect(200, 128, 400, 160));
    EXPECT_EQ(desktop.windowsFrontToBack().front(), sheet);
    ASSERT_TRUE(waitFor("AXSheetCreated"));
    EXPECT_TRUE(heard.front().second == sheetElement);

    // The sheet goes with its window.
    desktop.closeWindow(document);
    EXPECT_EQ(desktop.windowFrame(sheet), std::nullopt);
}

TEST_F(SimWindows, DialogsAndTheSystemWideFocusFollowTheFrontmostApplication) {
    auto dialog = plainWindow("alert");
    dialog.subrole = "AXSystemDialog";
    dialog.modal = true;
    const auto mixer = desktop.launch(mixerApp());
    const auto alert = windowElement(desktop.openWindow(mixer, dialog));
    EXPECT_EQ(*read(alert, "AXSubrole").value->stringValue(), "AXSystemDialog");
    EXPECT_EQ(read(alert, "AXModal").value->boolValue(), true);

    const auto system = ax->createSystemWide();
    // Gives the editor a focused element, so the end of the test can tell a focus that follows the
    // application in front from one that merely lingers.
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(editor, "field"), "AXFocused", Value::boolean(true)), code::success);
    EXPECT_TRUE(elementAt(system, "AXFocusedApplication") == ax->createApplication(editor));
    EXPECT_TRUE(elementAt(system, "AXFocusedUIElement") == *desktop.element(editor, "field"));
    ASSERT_EQ(ax->setAttributeValue(ax->createApplication(mixer), "AXFrontmost", Value::boolean(true)), code::success);
    EXPECT_TRUE(elementAt(system, "AXFocusedApplication") == ax->createApplication(mixer));
    // The mixer is in front and has no focused element, so there is no value; the editor's field
    // must not be reported any longer.
    EXPECT_EQ(read(system, "AXFocusedUIElement").error, code::noValue);
}

// --- Settling geometry ----------------------------------------------------------------------

TEST_F(SimWindows, APositionWriteThatSettlesShowsTheOldFrameEverywhereUntilItLands) {
    listen(editor, {"AXWindowMoved"});
    const auto window = windowElement(document);
    // The frame as the accessibility backend tells it. `row` asks the window list for the same
    // window, and the two must agree at each stage.
    const auto frame = [&] {
        return Rect(*read(window, "AXPosition").value->boxValue()->pointValue(), *read(window, "AXSize").value->boxValue()->sizeValue());
    };
    // The option with a window ID yields that window's row, hence index 0.
    const auto row = [&] {
        const auto rows = backends.windowList->copyWindowInfo(cg::kCGWindowListOptionIncludingWindow, document);
        const Value* bounds = (*rows->arrayValue())[0].find(cg::kCGWindowBounds);
        return Rect(*bounds->find("X")->doubleValue(), *bounds->find("Y")->doubleValue(),
                    *bounds->find("Width")->doubleValue(), *bounds->find("Height")->doubleValue());
    };
    const Rect before(100, 100, 600, 400);
    const Rect after(700, 450, 600, 400);
    desktop.setGeometrySettle(editor, std::chrono::milliseconds(300));

    // Paused before the write, or a slow run could use up the 300 ms and find the window already
    // moved. The write still answers success at once, so success says nothing about where the
    // window is.
    desktop.pauseLaterWork();
    ASSERT_EQ(ax->setAttributeValue(window, "AXPosition", Value::box(ValueBox::point(after.origin))), code::success);
    EXPECT_EQ(frame(), before);
    EXPECT_EQ(row(), before);
    // The point (400, 110) lies only in the old frame and (1000, 460) only in the new one, which
    // spans x 700 to 1300 and y 450 to 850. Each is 10 below the top of its frame, so the answers
    // swap when the move lands.
    EXPECT_TRUE(hit(400, 110) == window);
    EXPECT_EQ(hit(1000, 460), std::nullopt);

    desktop.resumeLaterWork();
    ASSERT_TRUE(waitFor("AXWindowMoved"));
    EXPECT_EQ(frame(), after);
    EXPECT_EQ(row(), after);
    EXPECT_EQ(hit(400, 110), std::nullopt);
    EXPECT_TRUE(hit(1000, 460) == window);
}

// --- Closing --------------------------------------------------------------------------------

TEST_F(SimWindows, CloseBehaviours) {
    listen(editor, {"AXUIElementDestroyed", "AXSheetCreated", "AXWindowResized"});
    // What one press of the close button should lead to. `openAfterPress` is the state while later
    // work is paused, `closesLater` whether the window goes once it resumes, and `sheets` and
    // `resizes` are totals for the row.
    struct Case {
        const char* name;
        Desktop::CloseBehaviour behaviour;
        bool openAfterPress;
        bool closesLater;
        std::size_t sheets;
        std::int64_t resizes;
    };
    // An animated close reports each step as a resize, so `.steps = 3` gives three. A delayed
    // close looks the same right after the press but ends without resizing.
    const Case cases[] = {
        {"at once", {.kind = Kind::atOnce}, false, false, 0, 0},
        {"after a delay", {.kind = Kind::afterDelay, .delay = std::chrono::milliseconds(20)}, true, true, 0, 0},
        {"sheet instead", {.kind = Kind::sheet}, true, false, 1, 0},
        {"refuse", {.kind = Kind::refuse}, true, false, 0, 0},
        {"animate", {.kind = Kind::animate, .delay = std::chrono::milliseconds(2), .steps = 3}, true, true, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The observer serves all rows, so the log is emptied to make the counts below belong to
        // this row. Windows left open by earlier rows stay, which is why the checks go by `id`.
        heard.clear();
        auto spec = plainWindow(c.name);
        spec.close = c.behaviour;
        const auto id = desktop.openWindow(editor, spec);
        const auto window = windowElement(id);
        // Of these windows, only the one that answers a close with a sheet reads as edited.
        EXPECT_EQ(read(window, "AXEdited").value->boolValue(), c.behaviour.kind == Kind::sheet);

        // Holds back the delays of 20 ms and 2 ms, so the window is sure to be still open when it
        // is looked at and pressed again.
        desktop.pauseLaterWork();
        ASSERT_EQ(ax->performAction(elementAt(window, "AXCloseButton"), "AXPress"), code::success);
        EXPECT_EQ(desktop.windowFrame(id).has_value(), c.openAfterPress);
        // Asking again changes nothing: one sheet, one close under way.
        if (c.openAfterPress) {
            ASSERT_EQ(ax->performAction(elementAt(window, "AXCloseButton"), "AXPress"), code::success);
        }
        if (c.openAfterPress) {
            EXPECT_EQ(read(window, "AXSheets").value->arrayValue()->size(), c.sheets);
        }
        desktop.resumeLaterWork();
        if (c.closesLater) {
            // Destroyed: the window's elements and the window itself, the window last.
            ASSERT_TRUE(waitFor("AXUIElementDestroyed", 4));
            EXPECT_TRUE(heard.back().second == window);
            EXPECT_EQ(desktop.windowFrame(id), std::nullopt);
        }
        // For the rows that do not close later this is the only delivery, so it has to come before
        // the counts. It also brings in anything beyond what was waited for, such as a second
        // sheet.
        queue.drain();
        EXPECT_EQ(count("AXSheetCreated"), static_cast<std::int64_t>(c.sheets));
        EXPECT_EQ(count("AXWindowResized"), c.resizes);
    }
}

// The mixer application with a File menu that has a Close item, pressed while the menu is closed.
Desktop::AppSpec mixerWithCloseItem() {
    Desktop::NodeSpec close;
    close.name = "closeItem";
    close.role = "AXMenuItem";
    close.title = "Close";
    // The item carries no target: it closes whichever window is key, in the way that window's
    // close behaviour says.
    close.actions["AXPress"] = {Desktop::Effect::closeWindow()};
    auto app = mixerApp();
    app.menuBar = editorApp().menuBar;
    app.menuBar->children.at(0).menu.push_back(close); // the File menu
    return app;
}

TEST_F(SimWindows, TheCloseMenuItemClosesTheKeyWindowItsOwnWay) {
    auto app = mixerWithCloseItem();
    auto stubborn = plainWindow("stubborn");
    stubborn.close = {.kind = Kind::refuse};
    // Put first in the list so that it is the key window after launch, and therefore the one the
    // Close item acts on.
    app.windows.insert(app.windows.begin(), stubborn);
    const auto mixer = desktop.launch(app);
    const auto id = *desktop.windowID(mixer, "stubborn");

    // The press answers success even though the window refuses, so the window itself has to be
    // checked.
    ASSERT_EQ(ax->performAction(*desktop.element(mixer, "closeItem"), "AXPress"), code::success);
    EXPECT_TRUE(desktop.windowFrame(id).has_value());
    // The default behaviour closes at once, so the next press shows its result without any
    // waiting.
    desktop.setCloseBehaviour(id, {});
    ASSERT_EQ(ax->performAction(*desktop.element(mixer, "closeItem"), "AXPress"), code::success);
    EXPECT_EQ(desktop.windowFrame(id), std::nullopt);
    EXPECT_TRUE(desktop.windowID(mixer, "mixer").has_value());
}

// A window that ignores its own chrome: its close button and "AXClose" are accepted and leave
// it open, while the application's Close item still closes it its own way (here with a sheet
// that leaves the window key, the sheet listed under it).
TEST_F(SimWindows, AWindowIgnoringItsChromeCloseIsClosedByTheCloseItemOnly) {
    auto app = mixerWithCloseItem();
    auto stubborn = plainWindow("stubborn");
    stubborn.closeAction = true;
    stubborn.close = {.kind = Kind::atOnce, .ignoresChromeClose = true};
    auto asking = plainWindow("asking");
    asking.close = {.kind = Kind::sheet, .ignoresChromeClose = true, .sheetLeavesWindowKey = true};
    // "stubborn" comes first and is key after launch; "asking" has to be raised later before the
    // Close item can reach it.
    app.windows.insert(app.windows.begin(), {stubborn, asking});
    const auto mixer = desktop.launch(app);
    const auto id = *desktop.windowID(mixer, "stubborn");
    const auto window = windowElement(id);
    const auto application = ax->createApplication(mixer);
    const auto focusedWindow = [&] { return elementAt(application, "AXFocusedWindow"); };

    // Both ways through the chrome answer success and do nothing, so a caller cannot take success
    // to mean that the window closed.
    ASSERT_EQ(ax->performAction(window, "AXClose"), code::success);
    ASSERT_EQ(ax->performAction(elementAt(window, "AXCloseButton"), "AXPress"), code::success);
    EXPECT_TRUE(desktop.windowFrame(id).has_value());
    EXPECT_TRUE(focusedWindow() == window);
    ASSERT_EQ(ax->performAction(*desktop.element(mixer, "closeItem"), "AXPress"), code::success);
    EXPECT_EQ(desktop.windowFrame(id), std::nullopt);

    const auto askingID = *desktop.windowID(mixer, "asking");
    const auto askingWindow = windowElement(askingID);
    ASSERT_EQ(ax->performAction(askingWindow, "AXRaise"), code::success);
    // A precondition for the rest: the Close item acts on the key window, so with another one
    // focused the checks below would be about the wrong window.
    ASSERT_TRUE(focusedWindow() == askingWindow);
    ASSERT_EQ(ax->performAction(elementAt(askingWindow, "AXCloseButton"), "AXPress"), code::success);
    EXPECT_TRUE(read(askingWindow, "AXSheets").value->arrayValue()->empty());
    ASSERT_EQ(ax->performAction(*desktop.element(mixer, "closeItem"), "AXPress"), code::success);
    EXPECT_TRUE(desktop.windowFrame(askingID).has_value());
    EXPECT_EQ(read(askingWindow, "AXSheets").value->arrayValue()->size(), 1U);
    // An ordinary sheet would hold the focus now; `sheetLeavesWindowKey` keeps it on the window
    // while the sheet is still listed.
    EXPECT_TRUE(focusedWindow() == askingWindow);
}

// --- Activation -----------------------------------------------------------------------------

TEST_F(SimWindows, ActivationFaults) {
    using AKind = Desktop::ActivationFault::Kind;
    const auto mixer = desktop.launch(mixerApp());
    listen(mixer, {"AXApplicationActivated"});
    const auto application = backends.workspace->runningApplication(mixer);
    // `requests` is how often activation is asked for, `answer` what each request returns, and
    // `frontAfterRequests` who is in front while later work is still paused.
    struct Case {
        const char* name;
        Desktop::ActivationFault fault;
        std::int64_t requests;
        bool answer;
        std::int32_t frontAfterRequests;
        bool activatesLater;
    };
    // A true answer does not mean the application came forward: "delayed" and "never" both say
    // true with the editor still in front. With `.requests = 3`, two requests leave the editor
    // there and the third brings the mixer.
    const Case cases[] = {
        {"none", {}, 1, true, mixer, false},
        {"refused", {.kind = AKind::refused}, 1, false, editor, false},
        {"delayed", {.kind = AKind::delayed, .delay = std::chrono::milliseconds(20)}, 1, true, editor, true},
        {"never", {.kind = AKind::never}, 2, true, editor, false},
        {"third request", {.kind = AKind::afterRequests, .requests = 3}, 2, true, editor, false},
        {"third request reached", {.kind = AKind::afterRequests, .requests = 3}, 3, true, mixer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The editor is put in front again, and the queue is drained before the log is cleared.
        // The other way round, an activation still queued from an earlier row could be taken for
        // this row's.
        desktop.activate(editor);
        queue.drain();
        heard.clear();
        desktop.setActivationFault(mixer, c.fault);
        desktop.pauseLaterWork();
        for (std::int64_t i = 0; i < c.requests; ++i) EXPECT_EQ(application->activate(0), c.answer);
        EXPECT_EQ(desktop.frontmostPid(), c.frontAfterRequests);
        desktop.resumeLaterWork();
        if (c.activatesLater) {
            ASSERT_TRUE(waitFor("AXApplicationActivated"));
            EXPECT_EQ(desktop.frontmostPid(), mixer);
        }
    }

    // "AXFrontmost" writes: the code each answers, and whether the application came forward.
    using WFault = Desktop::FrontmostWriteFault;
    // Takes away the last row's fault, so that the results below depend on the write fault alone.
    desktop.setActivationFault(mixer, {});
    const auto app = ax->createApplication(mixer);
    const auto frontmost = Value::boolean(true);
    // `code` is the error given to the fault and `answer` what the write returns. They differ for
    // "no effect" and "none", which answer success whatever code was set.
    struct Write {
        const char* name;
        WFault fault;
        std::int32_t code;
        std::int32_t answer;
        std::int32_t frontAfter;
    };
    // The answer and the effect are independent here: "no effect" reports success with the editor
    // still in front, while the rows that land report an error with the mixer in front.
    const Write writes[] = {
        {"refused", WFault::refused, code::cannotComplete, code::cannotComplete, editor},
        {"no effect", WFault::noEffect, code::cannotComplete, code::success, editor},
        {"answers cannot complete and lands", WFault::answersErrorAndLands, code::cannotComplete,
         code::cannotComplete, mixer},
        {"answers invalid element and lands", WFault::answersErrorAndLands, code::invalidUIElement,
         code::invalidUIElement, mixer},
        {"answers attribute unsupported and lands", WFault::answersErrorAndLands, code::attributeUnsupported,
         code::attributeUnsupported, mixer},
        {"none", WFault::none, code::cannotComplete, code::success, mixer},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        desktop.activate(editor);
        desktop.setFrontmostWriteFault(mixer, w.fault, w.code);
        EXPECT_EQ(ax->setAttributeValue(app, "AXFrontmost", frontmost), w.answer);
        EXPECT_EQ(desktop.frontmostPid(), w.frontAfter);
    }
}

// --- Minimized windows in the window list ---------------------------------------------------

TEST_F(SimWindows, MinimizedWindowsListedOrOmitted) {
    auto spec = plainWindow("docked");
    spec.minimized = true;
    const auto docked = desktop.openWindow(editor, spec);
    // Window numbers in the order of the list, which the comparison below depends on. `list` is a
    // named local so that the rows stay alive through the loop.
    const auto ids = [&](std::uint32_t options, std::uint32_t relativeTo) {
        std::vector<std::int64_t> out;
        const auto list = backends.windowList->copyWindowInfo(options, relativeTo);
        for (const auto& row : *list->arrayValue()) {
            out.push_back(*row.find(cg::kCGWindowNumber)->int64Value());
        }
        return out;
    };
    struct Case {
        bool listed;
        std::uint32_t options;
        std::uint32_t relativeTo;
        std::vector<std::int64_t> expected;
    };
    // Being listed matters only to the queries that are not limited to the screen: a minimized
    // window is never on screen, so the on-screen query gives the document alone either way.
    // Asking for an omitted window by its ID gives an empty list, not an error.
    const Case cases[] = {
        {true, cg::kCGWindowListOptionAll, 0, {docked, document}},
        {true, cg::kCGWindowListOptionOnScreenOnly, 0, {document}},
        {true, cg::kCGWindowListOptionIncludingWindow, docked, {docked}},
        {false, cg::kCGWindowListOptionAll, 0, {document}},
        {false, cg::kCGWindowListOptionOnScreenOnly, 0, {document}},
        {false, cg::kCGWindowListOptionIncludingWindow, docked, {}},
    };
    for (const auto& c : cases) {
        desktop.setMinimizedWindowsListed(c.listed);
        EXPECT_EQ(ids(c.options, c.relativeTo), c.expected) << c.listed << " " << c.options;
    }
    // The last rows turned listing off; without this the query below would return no rows and
    // index 0 would not exist.
    desktop.setMinimizedWindowsListed(true);
    const auto row = (*backends.windowList->copyWindowInfo(cg::kCGWindowListOptionIncludingWindow, docked)->arrayValue())[0];
    // An off-screen window has no such key at all, so readers have to treat a missing entry as not
    // on screen.
    EXPECT_EQ(row.find(cg::kCGWindowIsOnscreen), nullptr);
}

// --- Menus ----------------------------------------------------------------------------------

TEST_F(SimWindows, OpeningAndClosingAMenuAnnounceTheSameElement) {
    listen(editor, {"AXMenuOpened", "AXMenuClosed"});
    const auto file = *desktop.element(editor, "fileMenu");
    // Taken while the menu is still closed, so the test also shows that opening it does not
    // replace the element.
    const auto menu = *(*read(file, "AXChildren").value->arrayValue())[0].elementValue();
    ASSERT_EQ(ax->performAction(file, "AXPress"), code::success);
    ASSERT_EQ(ax->performAction(menu, "AXCancel"), code::success);
    // Delivery is in order, so once the closing is heard the opening is in the log too. The size
    // check then rules out extra notifications and guards the two indexes below.
    ASSERT_TRUE(waitFor("AXMenuClosed"));
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[0].first, "AXMenuOpened");
    EXPECT_TRUE(heard[0].second == menu);
    EXPECT_TRUE(heard[1].second == menu);
}

} // namespace
} // namespace platform::sim
