/*
 * Drives a simulated desktop with synthetic mouse and keyboard events and checks what the
 * applications, windows, pasteboard and event counters show afterwards. The helpers mouse() and
 * key() build an event from one shared source and post it either to a tap, where the desktop
 * routes it, or straight to a process. Results are read back through the desktop model, the
 * accessibility backend or the state tables. A derived fixture adds a sheet whose buttons leave a
 * trace when pressed. Delivered input has taken effect once the post returns, so the tests assert
 * at once, except for a record held back by a fault.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

namespace keycode = keyboard::keycode;
using cg::EventFlags;
using cg::EventSource;
using cg::EventType;

// Input as callers produce it: events made and posted through the desktop's event system.
class SimInput : public ::testing::Test {
protected:
    // The mixer is activated last, so a test starts with the editor in the background and a click
    // that brings the editor forward is a visible change.
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        editor = desktop.launch(testing::editorApp());
        mixer = desktop.launch(testing::mixerApp());
        desktop.activate(mixer);
    }

    // Without a pid the event enters at the HID tap and the desktop finds its target from the
    // point; with a pid it goes straight to that process. A failed ASSERT_TRUE leaves only this
    // helper, so the calling test runs on with the failure recorded.
    void mouse(EventType type, Point at, std::optional<std::int32_t> pid = std::nullopt) {
        const auto event = events->createMouseEvent(source.get(), type, at, 0);
        ASSERT_TRUE(event.has_value());
        if (pid) {
            events->postToPid(*pid, *event);
        } else {
            events->post(cg::EventTapLocation::hidEventTap, *event);
        }
    }
    // Down and up share one point, since a button released elsewhere does not press.
    void click(Point at, std::optional<std::int32_t> pid = std::nullopt) {
        mouse(EventType::leftMouseDown, at, pid);
        mouse(EventType::leftMouseUp, at, pid);
    }
    // A key-down and key-up; the text comes from the layout unless the event carries its own.
    void key(std::uint16_t code, EventFlags flags = {}, std::optional<std::u16string> unicode = std::nullopt,
             std::optional<std::int32_t> pid = std::nullopt) {
        // Both halves are posted, so one call without a pid adds one key-down to the session
        // counters but two events to the input hook's count.
        for (const bool down : {true, false}) {
            auto event = events->createKeyboardEvent(source.get(), code, down);
            ASSERT_TRUE(event.has_value());
            // Modifiers travel as flags on the event itself. No separate key event for shift or
            // command is posted, so the key-down counts cover just the keys typed.
            event->setFlags(flags);
            if (unicode) event->keyboardSetUnicodeString(*unicode);
            if (pid) {
                events->postToPid(*pid, *event);
            } else {
                // Posting at the session tap counts in the combined session table and leaves the
                // HID table's key count at 0.
                events->post(cg::EventTapLocation::sessionEventTap, *event);
            }
        }
    }
    // Types ASCII text key by key, as the U.S. layout has it.
    void typeKeys(std::string_view text) {
        // The stroke comes from a fixed U.S. layout, not from the one installed on the desktop, so
        // key codes can still be sent when the desktop has no layout.
        for (const char c : text) {
            const auto stroke = keyboard::KeyboardLayout::unitedStates()->stroke(static_cast<char32_t>(c));
            ASSERT_TRUE(stroke.has_value()) << c;
            key(stroke->keyCode, stroke->shift ? EventFlags::shift() : EventFlags());
        }
    }
    // Types text as one Unicode event.
    void typeUnicode(const std::u16string& text) { key(0, {}, text); }

    // The name must belong to an editor element that answers AXSelectedTextRange, because each
    // step of the chain is dereferenced directly. The range is a location and a length in UTF-16
    // units; a length of 0 is a bare caret.
    std::optional<Range> selection(const std::string& name) {
        return ax->copyAttributeValue(*desktop.element(editor, name), "AXSelectedTextRange").value->boxValue()->rangeValue();
    }
    std::optional<std::string> clipboard() { return pasteboards->general()->string(pasteboard::stringType); }
    // The state ID picks the table: the HID one, the combined session one, or that of a private
    // source.
    std::uint32_t count(std::int32_t stateID, EventType type) { return events->counterForEventType(stateID, type); }

    // The desktop is handed a poster made from this queue. Members are destroyed in reverse order,
    // so declaring the queue first lets it outlive the desktop.
    testing::ManualMainQueue queue;
    Desktop desktop;
    // The members from here to the source are initialised from the ones above them, so their order
    // must be kept.
    Backends backends = desktop.backends();
    // The member shares its name with the namespace. A name before :: is looked up only among
    // namespaces and types, so ax::error and ax-> can stand side by side in the tests.
    std::shared_ptr<ax::Backend> ax = backends.ax;
    std::shared_ptr<cg::EventSystem> events = backends.events;
    std::shared_ptr<pasteboard::PasteboardServer> pasteboards = backends.pasteboards;
    std::shared_ptr<EventSource> source = events->createSource(EventSource::hidSystemState);
    // Process identifiers, filled in by SetUp.
    std::int32_t editor = 0;
    std::int32_t mixer = 0;

    // The editor's fill button and text field (window at 100,100; frames relative to it).
    const Point fill{130, 230};
    const Point field{130, 150};
};

// A press that opens a sheet hangs it on the pressed element's window, where the hit test then
// answers the sheet's own controls (an application's confirmation under the pointer).
TEST_F(SimInput, APressThatOpensASheetHangsItOnThePressedElementsWindow) {
    Desktop::NodeSpec confirmRemove{
        .name = "confirmRemove", .role = "AXButton", .title = "Remove", .frame = Rect(20, 32, 100, 30)};
    // The sheet sits 28 points below the list window's top so that its button lands exactly on the
    // button that opens it.
    Desktop::WindowSpec confirm{.name = "confirm", .title = "", .frame = Rect(100, 128, 400, 160)};
    confirm.chrome = false;
    confirm.children = {confirmRemove};
    Desktop::NodeSpec remove{
        .name = "remove", .role = "AXButton", .title = "Remove\u2026", .frame = Rect(20, 60, 100, 30)};
    remove.actions["AXPress"] = {Desktop::Effect::openSheet(confirm)};
    Desktop::WindowSpec list{.name = "list", .title = "List", .frame = Rect(100, 100, 400, 300)};
    // Nested specs are copied into the list, so the button must have its press action before this
    // line.
    list.children = {remove};
    Desktop::AppSpec lister{.bundleIdentifier = "com.example.Lister", .name = "Lister"};
    lister.windows = {list};
    const auto pid = desktop.launch(lister);
    // The button at (20, 60) in a window at (100, 100) covers x 120 to 220 and y 160 to 190 on
    // screen, so this point is its centre. The sheet's button, at (20, 32) in a sheet at (100,
    // 128), covers the same rectangle.
    const Point at{170, 175};
    click(at);
    // The sheet's button exists only once the click has opened the sheet. Its AXWindow is the
    // sheet itself, whose parent must in turn be the list window.
    const auto sheet = ax->copyAttributeValue(*desktop.element(pid, "confirmRemove"), "AXWindow");
    ASSERT_EQ(sheet.error, ax::error::success);
    const auto* sheetWindow = sheet.value->elementValue();
    ASSERT_NE(sheetWindow, nullptr);
    const auto parent = ax->copyAttributeValue(*sheetWindow, "AXParent");
    ASSERT_EQ(parent.error, ax::error::success);
    ASSERT_NE(parent.value->elementValue(), nullptr);
    EXPECT_EQ(*parent.value->elementValue(), *desktop.windowElement(*desktop.windowID(pid, "list")))
        << "the sheet hangs in the window's tree";
    // The same point that hit the "Remove…" button before the click must now answer the sheet's
    // button on top of it.
    const auto hit = ax->copyElementAtPosition(ax::ElementRef::systemWide(), static_cast<float>(at.x),
                                               static_cast<float>(at.y));
    ASSERT_EQ(hit.error, ax::error::success);
    EXPECT_EQ(hit.value, desktop.element(pid, "confirmRemove"));
}

TEST_F(SimInput, AClickActivatesRaisesAndPressesOnMouseUp) {
    // The down half is posted alone, to show that activation and raising belong to it while the
    // press waits for the up half.
    mouse(EventType::leftMouseDown, fill);
    EXPECT_EQ(desktop.frontmostPid(), editor);
    EXPECT_EQ(desktop.windowsFrontToBack().front(), *desktop.windowID(editor, "document"));
    EXPECT_EQ(desktop.text(editor, "field"), "Hello"); // nothing pressed before the button comes up
    EXPECT_TRUE(events->buttonState(EventSource::hidSystemState, 0));
    mouse(EventType::leftMouseUp, fill);
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");
    EXPECT_FALSE(events->buttonState(EventSource::hidSystemState, 0));
    EXPECT_EQ(count(EventSource::combinedSessionState, EventType::leftMouseUp), 1U);

    // The pointer went with the click: new events start there, and the screens see it flipped
    // about the main display's height.
    EXPECT_EQ(events->createEvent(nullptr)->location(), fill);
    // With a main display 900 high, y 230 from the top is 670 from the bottom.
    EXPECT_EQ(backends.displays->mouseLocation(), (Point{130, 900 - 230}));

    // Releasing somewhere else does not press.
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(editor, "field"), "AXValue", Value::string("x")), 0);
    // The field was just set to "x" because it already read "Filled", and a second press would
    // have left no trace.
    mouse(EventType::leftMouseDown, fill);
    mouse(EventType::mouseMoved, Point{500, 450});
    EXPECT_EQ(desktop.displays()->cursor(), (Point{500, 450}));
    mouse(EventType::leftMouseUp, Point{500, 450});
    EXPECT_EQ(desktop.text(editor, "field"), "x");
}

// The state tables may see posted events of one type late or never, while the desktop still
// acts on them at once.
TEST_F(SimInput, RecordingFaultsDelayOrDropStateTableRecordsOfOneType) {
    // A private source counts in a table of its own, while its events also reach the combined
    // session table.
    const auto privateSource = events->createSource(EventSource::privateState);
    const std::int32_t table = privateSource->sourceStateID();
    auto up = [&] {
        events->post(cg::EventTapLocation::hidEventTap,
                     *events->createMouseEvent(privateSource.get(), EventType::leftMouseUp, Point{5, 5}, 0));
    };
    // With 2 as the last value, the first two records pass and the third is dropped: three posts
    // leave both tables at 2 while the posting log holds 3.
    desktop.setEventRecordingFault(EventType::leftMouseUp,
                                   {Desktop::EventRecordingFault::Kind::never, {}, 2});
    for (int i = 0; i < 3; ++i)
        up();
    EXPECT_EQ(count(table, EventType::leftMouseUp), 2u);
    EXPECT_EQ(count(EventSource::combinedSessionState, EventType::leftMouseUp), 2u);
    EXPECT_EQ(desktop.postedEvents().size(), 3u);
    EXPECT_EQ(desktop.displays()->cursor(), (Point{5, 5})) << "delivered all the same";

    // Later work is paused first, so that the late record cannot land before the check that it is
    // still absent.
    desktop.pauseLaterWork();
    desktop.setEventRecordingFault(EventType::leftMouseUp, {Desktop::EventRecordingFault::Kind::late, {}, 0});
    up();
    EXPECT_EQ(count(table, EventType::leftMouseUp), 2u);
    // Clearing the fault restores recording at once but does not release the record already held,
    // so this post takes the table from 2 to 3.
    desktop.setEventRecordingFault(EventType::leftMouseUp, {});
    up();
    EXPECT_EQ(count(table, EventType::leftMouseUp), 3u) << "recorded at once again";
    // The held record lands once later work goes on; a latch nobody opens paces the look.
    desktop.resumeLaterWork();
    Latch pacing(1);
    // Four is the two early records, the immediate one and the late one. Five events were posted;
    // the dropped one never arrives.
    while (count(table, EventType::leftMouseUp) != 4u)
        (void)pacing.wait(Deadline::after(std::chrono::milliseconds(1)));
}

TEST_F(SimInput, KeyEventsAndUnicodeEventsEditTheFocusedText) {
    click(field);
    // The click puts the caret after the last of the five characters of "Hello".
    EXPECT_EQ(selection("field"), (Range{5, 0}));
    typeKeys(" w");
    typeUnicode(u"\U0001F600");
    EXPECT_EQ(desktop.text(editor, "field"), "Hello w\U0001F600");
    // Offsets count UTF-16 units: "Hello w" takes 7 and the emoji 2, which gives 9.
    EXPECT_EQ(selection("field"), (Range{9, 0}));
    key(keycode::delete_); // removes the whole surrogate pair
    EXPECT_EQ(desktop.text(editor, "field"), "Hello w");
    key(keycode::leftArrow);
    // The plain arrow moved the caret from 7 to 6; with shift the selection extends back over the
    // space, so it starts at 5 with length 1.
    key(keycode::leftArrow, EventFlags::shift());
    EXPECT_EQ(selection("field"), (Range{5, 1}));
    // With a selection, forward delete removes the selected space and not the "w" after it. The
    // caret stays at 5, which is where the "!" then goes in.
    key(keycode::forwardDelete);
    EXPECT_EQ(desktop.text(editor, "field"), "Hellow");
    typeKeys("!");
    EXPECT_EQ(desktop.text(editor, "field"), "Hello!w");
    key(keycode::rightArrow);
    EXPECT_EQ(selection("field"), (Range{7, 0}));

    // Shift and caps lock pick the layout's layer; option and control type nothing, as the
    // layout does not model them; tab and return type nothing into a field.
    key(keycode::b, EventFlags::alphaShift());
    key(keycode::c, EventFlags::alternate());
    key(keycode::d, EventFlags::control());
    key(keycode::tab);
    key(keycode::return_);
    EXPECT_EQ(desktop.text(editor, "field"), "Hello!wB");
    // The key-downs are three for the typed text and emoji, then delete, two left arrows, forward
    // delete, "!", right arrow, and the five keys just above: 3 + 6 + 5 = 14. Keys that type
    // nothing still count.
    EXPECT_EQ(count(EventSource::combinedSessionState, EventType::keyDown), 14U);
    EXPECT_EQ(count(EventSource::hidSystemState, EventType::keyDown), 0U); // posted at the session tap
}

TEST_F(SimInput, CommandKeysGoThroughTheGeneralPasteboard) {
    click(field);
    key(keycode::a, EventFlags::command());
    EXPECT_EQ(selection("field"), (Range{0, 5}));
    const auto general = pasteboards->general();
    // The change count shows that the copy wrote to the pasteboard, whatever text was there
    // before.
    const auto before = general->changeCount();
    key(keycode::c, EventFlags::command());
    EXPECT_EQ(clipboard(), "Hello");
    EXPECT_GT(general->changeCount(), before);
    key(keycode::x, EventFlags::command());
    EXPECT_EQ(desktop.text(editor, "field"), "");
    EXPECT_EQ(clipboard(), "Hello");

    // The new text differs from the "Hello" that was cut, so the paste must read the pasteboard as
    // it is now. The field is empty by then, so the result is the pasted text alone, with the
    // caret after its 8 units.
    desktop.setClipboard("pasted \u00E9");
    key(keycode::v, EventFlags::command());
    EXPECT_EQ(desktop.text(editor, "field"), "pasted \u00E9");
    EXPECT_EQ(selection("field"), (Range{8, 0}));

    // A secure field keeps its text off the pasteboard.
    click(Point{130, 190});
    // Taken after the click, so that only the two chords that follow could move it.
    const auto unchanged = general->changeCount();
    key(keycode::a, EventFlags::command());
    key(keycode::c, EventFlags::command());
    EXPECT_EQ(general->changeCount(), unchanged);
    EXPECT_EQ(clipboard(), "pasted \u00E9");
}

TEST_F(SimInput, MenuKeyEquivalentsRunTheirItem) {
    click(field);
    key(keycode::n, EventFlags::command()); // File > New clears the field
    EXPECT_EQ(desktop.text(editor, "field"), "");
}

// An item takes only the chord its "AXMenuItemCmdModifiers" names, in the platform's bits (shift
// 0x20000, control 0x40000, option 0x80000, command 0x100000; every other bit means nothing):
// "Close" (command-W) and "Close Window" (shift-command-W) are two items; option and control
// chords reach theirs; 0 is the bare key, which no command chord reaches; a chord no item has,
// or "New" (command-N) pressed with shift, runs nothing; caps lock chooses nothing.
TEST_F(SimInput, MenuKeyEquivalentsNeedTheirItemsModifiersExactly) {
    auto spec = testing::editorApp();
    // Builds a menu item whose press writes its own title into the field, so the field's text
    // tells which item ran.
    const auto item = [](std::string title, std::string key, std::int64_t modifiers) {
        Desktop::NodeSpec node;
        node.name = title;
        node.role = "AXMenuItem";
        node.title = title;
        node.attributes["AXMenuItemCmdChar"] = Value::string(std::move(key));
        node.attributes["AXMenuItemCmdModifiers"] = Value::integer(modifiers);
        node.actions["AXPress"] = {Desktop::Effect::setAttribute("field", "AXValue", Value::string(title))};
        return node;
    };
    auto& menu = spec.menuBar->children.at(0).menu;
    menu.push_back(item("Close", "W", 0x100000));
    menu.push_back(item("Close Window", "W", 0x120000));
    // 0x180000 is command 0x100000 plus option 0x80000.
    menu.push_back(item("Close All", "W", 0x180000));
    // Caps lock's bit and a low bit beside control, shift and command.
    menu.push_back(item("Shift Control", "W", 0x160000 | 0x10000 | 0x10));
    // The old four-bit values name no modifier: 0 and 1 are the bare key.
    menu.push_back(item("Bare", "E", 0));
    menu.push_back(item("Bare Too", "R", 1));
    const std::int32_t closer = desktop.launch(spec);
    const EventFlags command = EventFlags::command();
    struct Case {
        const char* chord;
        std::uint16_t key;
        EventFlags flags;
        const char* field;
    };
    // "Hello" as the expected text means that no item ran. Control-command-W gives that result
    // because the only item with control also needs shift, and an item is not reached by part of
    // its chord.
    const Case cases[] = {
        {"cmd-W", keycode::w, command, "Close"},
        {"shift-cmd-W", keycode::w, command | EventFlags::shift(), "Close Window"},
        {"opt-cmd-W", keycode::w, command | EventFlags::alternate(), "Close All"},
        {"ctrl-shift-cmd-W", keycode::w, command | EventFlags::control() | EventFlags::shift(),
         "Shift Control"},
        {"caps-cmd-W", keycode::w, command | EventFlags::alphaShift(), "Close"},
        {"ctrl-cmd-W", keycode::w, command | EventFlags::control(), "Hello"},
        {"cmd-N", keycode::n, command, ""},
        {"shift-cmd-N", keycode::n, command | EventFlags::shift(), "Hello"},
        {"cmd-E", keycode::e, command, "Hello"},
        {"cmd-R", keycode::r, command, "Hello"},
        {"shift-cmd-R", keycode::r, command | EventFlags::shift(), "Hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord);
        // The field is reset before each chord, or the title left by the previous case could pass
        // for the result of this one.
        ASSERT_EQ(ax->setAttributeValue(*desktop.element(closer, "field"), "AXValue", Value::string("Hello")),
                  0);
        // Posting to the process lets the chord reach this second editor instance whichever
        // application is in front.
        key(c.key, c.flags, std::nullopt, closer);
        EXPECT_EQ(desktop.text(closer, "field"), c.field);
    }
}

TEST_F(SimInput, EventsPostedToAProcessReachItWithoutActivatingIt) {
    // Keys sent to a process go to its focused element, so the field gets the focus first, through
    // accessibility and without a click.
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(editor, "field"), "AXFocused", Value::boolean(true)), 0);
    desktop.activate(mixer);
    // The order and cursor are recorded after the setup steps, so a difference later can come only
    // from the posted events.
    const auto order = desktop.windowsFrontToBack();
    const Point cursor = desktop.displays()->cursor();

    key(keycode::z, EventFlags::shift(), std::nullopt, editor);
    EXPECT_EQ(desktop.text(editor, "field"), "HelloZ");
    click(fill, editor);
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");
    EXPECT_EQ(desktop.frontmostPid(), mixer);
    EXPECT_EQ(desktop.windowsFrontToBack(), order);
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    // Events to a process bypass the session's tables.
    EXPECT_EQ(count(EventSource::combinedSessionState, EventType::keyDown), 0U);
    EXPECT_EQ(count(EventSource::combinedSessionState, EventType::leftMouseDown), 0U);

    // Unlike the keys above, this one has no pid and goes to the front application, so it must not
    // end up in the editor's field.
    typeKeys("q"); // the front-most mixer has no focused text
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");
}

TEST_F(SimInput, WithoutThePostingPermissionNothingIsDelivered) {
    ScopedBackends installed(backends);
    desktop.setPostEventAllowed(false);
    EXPECT_FALSE(events->preflightPostEventAccess());
    EXPECT_FALSE(events->requestPostEventAccess());
    EXPECT_FALSE(backends.system->preflightPostEventAccess()); // the system asks the event system
    const Point cursor = desktop.displays()->cursor();

    // One click and one key make four postings: mouse down, mouse up, key down, key up. Index 2 is
    // thus the key down, the first to carry a pid.
    click(fill);
    key(keycode::a, EventFlags::command(), std::nullopt, editor);
    EXPECT_EQ(desktop.frontmostPid(), mixer);
    EXPECT_EQ(desktop.text(editor, "field"), "Hello");
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(count(EventSource::combinedSessionState, EventType::leftMouseDown), 0U);
    EXPECT_FALSE(events->buttonState(EventSource::hidSystemState, 0));
    // Refused events are still logged, marked as not delivered.
    const auto posted = desktop.postedEvents();
    ASSERT_EQ(posted.size(), 4U);
    EXPECT_EQ(posted[0].tap, cg::EventTapLocation::hidEventTap);
    EXPECT_EQ(posted[2].pid, editor);
    for (const auto& posting : posted) EXPECT_FALSE(posting.delivered);

    // The same click now works, which shows that the missing permission alone had stopped it.
    desktop.setPostEventAllowed(true);
    EXPECT_TRUE(backends.system->requestPostEventAccess());
    click(fill);
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");
    EXPECT_TRUE(desktop.postedEvents().back().delivered);
}

TEST_F(SimInput, ARightClickShowsAMenu) {
    desktop.activate(editor);
    mouse(EventType::rightMouseDown, Point{20, 10});
    mouse(EventType::rightMouseUp, Point{20, 10});
    const auto children = ax->copyAttributeValue(*desktop.element(editor, "fileMenu"), "AXChildren").value;
    EXPECT_EQ(children->arrayValue()->size(), 1U);
    // A click far away from the windows hits nothing and leaves the front application as it was.
    click(Point{5000, 5000});
    EXPECT_EQ(desktop.frontmostPid(), editor);
}

TEST_F(SimInput, WithoutALayoutOnlyUnicodeTextTypes) {
    click(field);
    desktop.setKeyboardLayout(nullptr);
    EXPECT_EQ(events->currentKeyboardLayout(), nullptr);
    // The key codes for "a" and "b" do arrive, but with no layout on the desktop they yield no
    // text. The Unicode event carries its own text and gives "Helloab", from which delete takes
    // the "b".
    typeKeys("ab");
    typeUnicode(u"ab");
    key(keycode::delete_); // editing keys work by their key code
    EXPECT_EQ(desktop.text(editor, "field"), "Helloa");
}

// Escape for a dialog: the document window of the editor with a sheet whose buttons record
// their own press in the sheet's "pressed" text.
class SimDialogEscape : public SimInput {
protected:
    // The buttons share one frame, which does no harm because Escape picks its button by
    // identifier or title and not by position.
    Desktop::NodeSpec button(const std::string& title, std::optional<std::string> identifier) {
        Desktop::NodeSpec spec{
            .name = title, .role = "AXButton", .title = title, .frame = Rect(10, 60, 80, 24)};
        if (identifier)
            spec.attributes.emplace("AXIdentifier", Value::string(*identifier));
        spec.actions["AXPress"] = {Desktop::Effect::setAttribute("pressed", "AXValue", Value::string(title))};
        return spec;
    }
    // Returns the window ID, which the caller needs to close the sheet or to have it ignore
    // Escape. The editor is activated because Escape is posted without a pid and goes to the front
    // application.
    std::uint32_t openSheet(std::vector<Desktop::NodeSpec> buttons) {
        Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = Rect(150, 130, 300, 120)};
        sheet.chrome = false;
        sheet.children = std::move(buttons);
        // The text starts empty, so an empty string means that the sheet is there and no button
        // was pressed.
        sheet.children.push_back({.name = "pressed", .role = "AXStaticText", .value = Value::string("")});
        desktop.activate(editor);
        return desktop.openSheet(*desktop.windowID(editor, "document"), sheet);
    }
    // Gives nullopt when there is no string value to read, which keeps a missing sheet apart from
    // the empty string of an unpressed one.
    std::optional<std::string> pressed() const {
        const auto value = desktop.value(editor, "pressed");
        return value && value->stringValue() ? std::optional<std::string>(*value->stringValue())
                                             : std::nullopt;
    }
};

TEST_F(SimDialogEscape, EscapePressesTheCancelButtonByIdentifierBeforeTitle) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::optional<std::string>>> buttons;
        std::string pressed;
    };
    // In the first case "Cancel" comes first and matches by title, yet "Stop" wins through its
    // "CancelButton" identifier. The title decides only when no button has that identifier, and
    // with neither match nothing is pressed.
    const std::vector<Case> cases = {
        {"identifier wins", {{"Cancel", std::nullopt}, {"Stop", "CancelButton"}}, "Stop"},
        {"title", {{"Save", "OKButton"}, {"Cancel", std::nullopt}}, "Cancel"},
        {"none", {{"Save", "OKButton"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Desktop::NodeSpec> buttons;
        for (const auto& [title, identifier] : c.buttons)
            buttons.push_back(button(title, identifier));
        const std::uint32_t sheet = openSheet(buttons);
        key(keycode::escape);
        EXPECT_EQ(pressed(), c.pressed);
        // The press only records the title and leaves the sheet open, so it is closed here before
        // the next case opens another with the same element names.
        desktop.closeWindow(sheet);
    }
}

TEST_F(SimDialogEscape, AnIgnoringSheetSwallowsEscapeAndAPlainWindowTypesNothing) {
    // The sheet has a button that Escape would otherwise press, so an empty result comes from the
    // ignore setting.
    const std::uint32_t sheet = openSheet({button("Cancel", std::nullopt)});
    desktop.setEscapeIgnored(sheet, true);
    key(keycode::escape);
    EXPECT_EQ(pressed(), "");
    desktop.closeWindow(sheet);
    // With the sheet gone, Escape reaches the focused field and must not insert a character.
    desktop.setFocusedElement(*desktop.element(editor, "field"), std::nullopt);
    key(keycode::escape);
    EXPECT_EQ(desktop.text(editor, "field"), "Hello");
}

TEST_F(SimDialogEscape, TheInputHookRunsOnceAfterTheCountedEventOrWriteOutsideTheLock) {
    desktop.activate(editor);
    desktop.setFocusedElement(*desktop.element(editor, "field"), std::nullopt);
    std::vector<std::string> seen;
    // The callback reads the desktop, which would deadlock under the model's lock.
    desktop.setInputHook(3, [&] { seen.push_back(*desktop.text(editor, "field")); });
    // The hook runs after the third event has been applied, so the text it reads already holds the
    // "b".
    typeKeys("ab");
    EXPECT_EQ(seen, std::vector<std::string>{"Helloab"}) << "down a, up a, down b: the third event";
    typeKeys("c");
    EXPECT_EQ(seen.size(), 1U) << "once only";
    // A hook is spent after one run and must be set again. The accessibility write counts as one
    // input here, and the hook sees the new value.
    desktop.setInputHook(1, [&] { seen.push_back(*desktop.text(editor, "field")); });
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(editor, "field"), "AXValue", Value::string("x")), 0);
    EXPECT_EQ(seen.back(), "x");
}

} // namespace
} // namespace platform::sim
