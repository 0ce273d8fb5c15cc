/*
 * Builds mouse, wheel and key events, posts them to processes of a simulated desktop, and checks
 * what each one changed and what it left alone. A fixture loads a scene, which gives it the pids
 * and the backends, and its helpers then stamp events with a window-local point and name the
 * target window in their fields. Results are read back through accessibility attributes and
 * through the desktop's own reads, such as its window event logs and held buttons. Many tests also
 * compare the frontmost process, window order or cursor before and after, since routed input must
 * reach a background window without disturbing them. The helpers depend on a loaded scene, because
 * the backends are empty until then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using cg::EventField;
using cg::EventSource;
using cg::EventType;
namespace keycode = keyboard::keycode;

// Events as the window-routed pointer driver makes them: stamped with a window-local point and
// carrying the target's pid and window in their fields.
class Routed : public ::testing::Test {
protected:
    // Gives the desktop its main queue before a scene is loaded. Fixtures that override this call
    // it first, then load their scene.
    void SetUp() override { desktop.setPostToMain(queue.poster()); }

    // Applies the scene and then fetches the backends, in that order. Until this has run, events,
    // ax and source are null, so no helper that uses them may be called. The fixtures pick their
    // processes from the returned pids by index.
    std::vector<std::int32_t> load(const std::string& path) {
        auto pids = Scene::load(path).apply(desktop);
        backends = desktop.backends();
        events = backends.events;
        ax = backends.ax;
        source = events->createSource(EventSource::hidSystemState);
        return pids;
    }

    // Makes one event whose global and window-local points agree: a window at (300, 200) and a
    // local point of (80, 72) give the screen point (380, 272). The pid and window go into the
    // fields as given, so a test can name a process that does not own the window.
    cg::Event pointer(EventType type, std::int32_t pid, std::uint32_t window, Point local, std::int64_t clickState = 1,
                      std::int64_t group = 7) {
        // The frame is dereferenced unchecked, so the window must exist. A test for an unknown
        // window builds the event with a real one and overwrites the window fields afterwards.
        const Rect frame = *desktop.windowFrame(window);
        const Point screen{frame.origin.x + local.x, frame.origin.y + local.y};
        // The right button is number 1. The left button is 0, and so is a plain move.
        const std::int64_t button = type == EventType::rightMouseDown || type == EventType::rightMouseUp ||
                                            type == EventType::rightMouseDragged
                                        ? 1
                                        : 0;
        auto event = *events->createMouseEvent(source.get(), type, screen, static_cast<std::uint32_t>(button));
        // The stamp can be refused when the service behind it is switched off, so a helper that
        // went on silently would turn a routed test into an unrouted one.
        EXPECT_TRUE(events->setWindowLocation(event, local));
        event.setIntegerValueField(EventField::eventTargetUnixProcessID, pid);
        event.setIntegerValueField(EventField::eventWindowNumber, window);
        event.setIntegerValueField(EventField::eventClickGroup, group);
        event.setIntegerValueField(EventField::mouseEventWindowUnderMousePointer, window);
        event.setIntegerValueField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent, window);
        // A move has no click, so the clickState argument has no effect on it; the window's log
        // shows 0 for both fields.
        if (type != EventType::mouseMoved) {
            event.setIntegerValueField(EventField::mouseEventClickState, clickState);
            event.setIntegerValueField(EventField::mouseEventButtonNumber, button);
        }
        // The log entry of the click test compares this same 3.
        event.setIntegerValueField(EventField::mouseEventSubtype, 3);
        return event;
    }
    // Sends by the private or the public call. The assertion sits in a void helper, so a failed
    // private post ends this helper but not the test that called it.
    void post(std::int32_t pid, const cg::Event& event, bool privately = false) {
        if (privately) {
            ASSERT_TRUE(events->postToPidPrivately(pid, event));
        } else {
            events->postToPid(pid, event);
        }
    }
    // The primer and one down/up pair of the left button.
    void click(std::int32_t pid, std::uint32_t window, Point local, bool privately = false) {
        // Leaves three entries in the window's log: the move with click state 0, then the down and
        // the up with click state 1.
        post(pid, pointer(EventType::mouseMoved, pid, window, local, 0), privately);
        post(pid, pointer(EventType::leftMouseDown, pid, window, local), privately);
        post(pid, pointer(EventType::leftMouseUp, pid, window, local), privately);
    }
    // Posts a key-down and a key-up, both with the same flags. The events name no window, so the
    // process's key window and its focused element decide where they land.
    void keyTo(std::int32_t pid, std::uint16_t code, cg::EventFlags flags) {
        for (const bool down : {true, false}) {
            auto event = *events->createKeyboardEvent(source.get(), code, down);
            event.setFlags(flags);
            events->postToPid(pid, event);
        }
    }
    std::string string(const ax::ElementRef& element, std::string_view attribute) const {
        const auto read = ax->copyAttributeValue(element, attribute);
        return read.value && read.value->stringValue() ? *read.value->stringValue() : "<none>";
    }
    // The element must exist and have a selected text range, since each step is dereferenced
    // unchecked.
    std::optional<Range> selection(std::int32_t pid, const std::string& name) const {
        return ax->copyAttributeValue(*desktop.element(pid, name), "AXSelectedTextRange").value->boxValue()->rangeValue();
    }
    // Asks the application, not a window or an element: an element focused in a window that is not
    // key is not the answer here. Gives nullopt when the application reports no element.
    std::optional<ax::ElementRef> focusedOf(std::int32_t pid) const {
        const auto read = ax->copyAttributeValue(ax->createApplication(pid), "AXFocusedUIElement");
        const ax::ElementRef* element = read.value ? read.value->elementValue() : nullptr;
        return element != nullptr ? std::optional(*element) : std::nullopt;
    }
    // The key window is read from the application's focused window. It is a state of each process,
    // so a background process has one too while another process is frontmost.
    std::optional<ax::ElementRef> keyWindowOf(std::int32_t pid) const {
        const auto read = ax->copyAttributeValue(ax->createApplication(pid), "AXFocusedWindow");
        const ax::ElementRef* element = read.value ? read.value->elementValue() : nullptr;
        return element != nullptr ? std::optional(*element) : std::nullopt;
    }

    // Declared before the desktop, which is given this queue's poster: members are destroyed in
    // reverse order, so the queue outlives the desktop.
    testing::ManualMainQueue queue;
    Desktop desktop;
    Backends backends;
    std::shared_ptr<cg::EventSystem> events;
    std::shared_ptr<ax::Backend> ax;
    // The source of the mouse, wheel and key events made here; null until load has run.
    std::shared_ptr<cg::EventSource> source;
};

// BackgroundInput.json: Console in front, its window over Board's; Board's "Apply" button lies
// under it.
class BackgroundBoard : public Routed {
protected:
    // The base set-up comes first so that the desktop has its queue when the scene is applied.
    void SetUp() override {
        Routed::SetUp();
        const auto pids = load(testing::sceneFile("BackgroundInput.json"));
        console = pids.at(0);
        board = pids.at(1);
    }
    // The vertical slider's value.
    double tilt() const {
        return *ax->copyAttributeValue(*desktop.element(board, "tilt"), "AXValue").value->doubleValue();
    }
    std::int32_t console = 0;
    std::int32_t board = 0;
    // These ids must match the scene's windows, since events are routed by them.
    static constexpr std::uint32_t kBoard = 320;
    static constexpr std::uint32_t kDrawer = 321;
    // Window-local, like the points given to pointer. A button at (40, 60) of 80 by 24, as the
    // relaunched Board has, is centred here: 40 + 40 and 60 + 12.
    static constexpr Point kApply{80, 72};
};

// Sends the same click by both posting calls and expects the same effect, with the call used
// visible in the log's privatePost. A second part checks that a double click is two presses.
TEST_F(BackgroundBoard, ARoutedClickPressesACoveredButtonAndMovesNothingElse) {
    for (const bool privately : {false, true}) {
        SCOPED_TRACE(privately ? "private post" : "public post");
        // Puts the text back before each pass; otherwise the second pass would find the "Applied"
        // left by the first and prove nothing.
        ASSERT_TRUE(ax->setAttributeValue(*desktop.element(board, "status"), "AXValue", Value::string("Idle")) == 0);
        const auto order = desktop.windowsFrontToBack();
        const Point cursor = desktop.displays()->cursor();
        // The log is not cleared between passes, so new entries are counted from this mark.
        const std::size_t logged = desktop.windowEventLog(kBoard).size();

        click(board, kBoard, kApply, privately);

        EXPECT_EQ(string(*desktop.element(board, "status"), "AXValue"), "Applied");
        EXPECT_EQ(desktop.frontmostPid(), console);
        EXPECT_EQ(desktop.windowsFrontToBack(), order);
        EXPECT_EQ(desktop.displays()->cursor(), cursor);
        const auto log = desktop.windowEventLog(kBoard);
        ASSERT_EQ(log.size(), logged + 3);
        // Builds the whole expected entry, so a field lost or changed on the way fails the
        // comparison even if the button was pressed.
        const auto entry = [&](EventType type, std::int64_t clickState, std::int64_t button) {
            return Desktop::RoutedEvent{.type = type, .windowLocation = kApply, .targetPid = board, .windowNumber = kBoard,
                                        .clickGroup = 7, .clickState = clickState, .buttonNumber = button, .subtype = 3,
                                        .privatePost = privately};
        };
        EXPECT_EQ(log[logged], entry(EventType::mouseMoved, 0, 0));
        EXPECT_EQ(log[logged + 1], entry(EventType::leftMouseDown, 1, 0));
        EXPECT_EQ(log[logged + 2], entry(EventType::leftMouseUp, 1, 0));
    }
    // A double click presses once per pair.
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(board, "status"), "AXValue", Value::string("Idle")), 0);
    auto listener = testing::HeardNotifications(ax, queue);
    listener.listen(board, {"AXValueChanged"});
    // Runs what is already queued before the first click.
    queue.drain();
    for (std::int64_t pair : {1, 2}) {
        post(board, pointer(EventType::leftMouseDown, board, kBoard, kApply, pair));
        post(board, pointer(EventType::leftMouseUp, board, kBoard, kApply, pair));
    }
    // Waits for two notifications, then checks that there are exactly two: the wait catches a lost
    // press, the count an extra one.
    ASSERT_TRUE(listener.waitFor("AXValueChanged", 2));
    EXPECT_EQ(listener.count("AXValueChanged"), 2);
}

// Switches off one service at a time. A missing service answers false or nullopt, which a caller
// can tell from a service that is there and answers with an error status.
TEST_F(BackgroundBoard, SwitchedOffServicesAnswerAbsentAndDeliverNothing) {
    auto event = *events->createMouseEvent(source.get(), EventType::leftMouseDown, Point{340, 260}, 0);
    desktop.setPrivateInputServices({.windowLocation = false});
    EXPECT_FALSE(events->setWindowLocation(event, kApply));
    EXPECT_EQ(event.windowLocation(), std::nullopt);

    // Each call replaces the former settings: pointer below expects its stamp to succeed, so the
    // window location service is on again.
    desktop.setPrivateInputServices({.postToPid = false});
    const auto posted = desktop.postedEvents().size();
    EXPECT_FALSE(events->postToPidPrivately(board, pointer(EventType::leftMouseDown, board, kBoard, kApply)));
    // A refused private post leaves no trace: it is not among the posted events, not in the
    // window's log, and its mouse-down holds no button.
    EXPECT_EQ(desktop.postedEvents().size(), posted);
    EXPECT_TRUE(desktop.windowEventLog(kBoard).empty());
    EXPECT_TRUE(desktop.heldButtons(board).empty());

    desktop.setPrivateInputServices({.eventRecords = false});
    // Absence is nullopt and not a status. With the service on, an unknown pid gives a value
    // holding kProcNotFound instead.
    EXPECT_EQ(events->getProcessForPID(board), std::nullopt);
    EXPECT_EQ(events->getProcessPID({0, 1}), std::nullopt);
    EXPECT_EQ(events->postEventRecordTo({0, 1}, std::vector<std::uint8_t>(248)), std::nullopt);

    // A backend that has none of them.
    class Bare final : public cg::EventSystem {
    public:
        // Bare overrides neither the stamp, the private post nor the process lookup, so the checks
        // on it below run the base class's own answers.
        void post(cg::EventTapLocation, const cg::Event&) override {}
        void postToPid(std::int32_t, const cg::Event&) override {}
        bool preflightPostEventAccess() override { return true; }
        bool requestPostEventAccess() override { return true; }
        std::shared_ptr<const keyboard::KeyboardLayout> currentKeyboardLayout() override { return nullptr; }

    protected:
        Point cursorLocation() override { return {}; }
    } bare;
    EXPECT_FALSE(bare.setWindowLocation(event, kApply));
    EXPECT_FALSE(bare.postToPidPrivately(board, event));
    EXPECT_EQ(bare.getProcessForPID(board), std::nullopt);
}

// Posts a routed down and up that no window may take, in four ways, and then an unstamped pair at
// a global point, which does press the button.
TEST_F(BackgroundBoard, WindowsThatReceiveNothingAndUnroutedEvents) {
    const auto status = *desktop.element(board, "status");
    // One way for an event to miss: arrange and undo bracket the case, postedTo is the pid it is
    // sent to, and named goes into both fields for the window under the pointer.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        std::int32_t postedTo;
        std::uint32_t named;
    };
    const Case cases[] = {
        {"minimized", [&] { ASSERT_EQ(ax->setAttributeValue(*desktop.windowElement(kBoard), "AXMinimized", Value::boolean(true)), 0); },
         [&] { ASSERT_EQ(ax->setAttributeValue(*desktop.windowElement(kBoard), "AXMinimized", Value::boolean(false)), 0); },
         board, kBoard},
        {"hidden", [&] { backends.workspace->runningApplication(board)->hide(); },
         [&] { backends.workspace->runningApplication(board)->unhide(); }, board, kBoard},
        {"another process's window", [] {}, [] {}, console, kBoard},
        {"no such window", [] {}, [] {}, board, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Read after arrange, because hiding or minimizing may itself change the front process or
        // the order; what is checked is that the events change neither.
        const auto front = desktop.frontmostPid();
        const auto order = desktop.windowsFrontToBack();
        auto down = pointer(EventType::leftMouseDown, c.postedTo, kBoard, kApply);
        // Just these two fields are overwritten; eventWindowNumber stays 320. In the last case
        // they name 999 and nothing is delivered, although that other field still names a real
        // window.
        down.setIntegerValueField(EventField::mouseEventWindowUnderMousePointer, c.named);
        down.setIntegerValueField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent, c.named);
        auto up = down;
        events->postToPid(c.postedTo, down);
        // A mouse-down that reached no window must not count as held, or a later mouse-up could
        // complete a press.
        EXPECT_FALSE(desktop.heldButtons(c.postedTo).contains(0));
        up = pointer(EventType::leftMouseUp, c.postedTo, kBoard, kApply);
        up.setIntegerValueField(EventField::mouseEventWindowUnderMousePointer, c.named);
        up.setIntegerValueField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent, c.named);
        events->postToPid(c.postedTo, up);
        EXPECT_EQ(string(status, "AXValue"), "Idle");
        EXPECT_TRUE(desktop.windowEventLog(kBoard).empty());
        EXPECT_EQ(desktop.frontmostPid(), front);
        EXPECT_EQ(desktop.windowsFrontToBack(), order);
        // Brings the window back, so that the next case fails to deliver for its own reason and
        // not for this one's.
        c.undo();
    }

    // Without the stamp the event keeps the routing by process and global location: Console's
    // window covers the point, but only Board's windows are hit.
    auto down = *events->createMouseEvent(source.get(), EventType::leftMouseDown, Point{340, 260}, 0);
    auto up = *events->createMouseEvent(source.get(), EventType::leftMouseUp, Point{340, 260}, 0);
    events->postToPid(board, down);
    events->postToPid(board, up);
    EXPECT_EQ(string(status, "AXValue"), "Applied");
    // The button was pressed, yet the window's log stays empty: unstamped events are not entered
    // there.
    EXPECT_TRUE(desktop.windowEventLog(kBoard).empty());
}

// Follows held buttons over separate posts, first for the right button and then for a left button
// whose process quits before the mouse-up. A held button belongs to one run of a process, not to
// its pid.
TEST_F(BackgroundBoard, ARightClickOpensAMenuAndAHeldButtonEndsWithItsGeneration) {
    // Held across calls until its mouse-up, only in the desktop's read.
    post(board, pointer(EventType::rightMouseDown, board, kBoard, kApply));
    EXPECT_EQ(desktop.heldButtons(board), (std::set<std::uint32_t>{1}));
    // The event source does not report the button as down, since a button posted to one process is
    // no button of the session.
    EXPECT_FALSE(events->buttonState(EventSource::combinedSessionState, 1));
    post(board, pointer(EventType::rightMouseUp, board, kBoard, kApply));
    EXPECT_TRUE(desktop.heldButtons(board).empty());

    // A mouse-up for an ended generation is dropped: the pid's new process presses nothing.
    post(board, pointer(EventType::leftMouseDown, board, kBoard, kApply));
    // The button must really be held before the quit, or the rest would show nothing.
    ASSERT_EQ(desktop.heldButtons(board), (std::set<std::uint32_t>{0}));
    desktop.quit(board);
    Desktop::NodeSpec apply{.name = "apply", .role = "AXButton", .frame = Rect(40, 60, 80, 24),
                            .actions = {{"AXPress", {Desktop::Effect::setAttribute("apply", "AXTitle", Value::string("Pressed"))}}}};
    // Asks for the same pid again but with another window id, as a new run of the same application
    // would have.
    const auto relaunched = desktop.launch({.pid = board, .name = "Board",
                                            .windows = {{.id = 330, .frame = Rect(300, 200, 500, 400), .children = {apply}}}});
    ASSERT_EQ(relaunched, board);
    EXPECT_TRUE(desktop.heldButtons(board).empty());
    // Names the new window and a point inside its button, so the lack of a mouse-down in this run
    // is the one thing that keeps it from pressing.
    post(board, pointer(EventType::leftMouseUp, board, 330, kApply));
    EXPECT_EQ(string(*desktop.element(board, "apply"), "AXTitle"), "<none>");
}

// The value follows the pointer's height at half a unit a point: 75 at y 150 and 80 at y 140,
// which puts 0 at y 300 and 100 at y 100.
TEST_F(BackgroundBoard, HeldDragsMoveSlidersAlongTheirLongAxisOnly) {
    // A vertical slider runs from its bottom (minimum) to its top.
    post(board, pointer(EventType::leftMouseDown, board, kBoard, {470, 290}));
    // The value comes from where the pointer is, not from how far it moved: (300 - 150) / 2 is 75,
    // while the 140 points moved would give 70.
    post(board, pointer(EventType::leftMouseDragged, board, kBoard, {470, 150}));
    EXPECT_EQ(tilt(), 75.0);
    // The drag keeps hold of the slider although the point is far off its column and above its
    // top.
    post(board, pointer(EventType::leftMouseDragged, board, kBoard, {900, 0}));
    EXPECT_EQ(tilt(), 100.0); // clamped
    post(board, pointer(EventType::leftMouseUp, board, kBoard, {470, 150}));
    // The mouse-up at y 150 sets no value of its own, which would have been 75.
    EXPECT_EQ(tilt(), 100.0);
    // A drag after the mouse-up, a right drag and a drag of another element change nothing.
    post(board, pointer(EventType::leftMouseDragged, board, kBoard, {470, 290}));
    post(board, pointer(EventType::rightMouseDown, board, kBoard, {470, 290}));
    // As a left drag this would give 25.
    post(board, pointer(EventType::rightMouseDragged, board, kBoard, {470, 250}));
    post(board, pointer(EventType::rightMouseUp, board, kBoard, {470, 250}));
    EXPECT_EQ(tilt(), 100.0);
    const auto notes = *desktop.element(board, "notes");
    // The press lands in the notes, so the drag that follows belongs to them: it neither edits
    // their text nor moves the slider.
    post(board, pointer(EventType::leftMouseDown, board, kBoard, {100, 150}));
    post(board, pointer(EventType::leftMouseDragged, board, kBoard, {300, 250}));
    post(board, pointer(EventType::leftMouseUp, board, kBoard, {300, 250}));
    EXPECT_EQ(string(notes, "AXValue"), "draft");
    EXPECT_EQ(tilt(), 100.0);
}

// A held slider follows drags routed to its own window and not those that merely cross it on
// screen.
TEST_F(BackgroundBoard, ADragRoutedToAnotherWindowOfTheProcessLeavesTheHeldSliderAlone) {
    post(board, pointer(EventType::leftMouseDown, board, kBoard, {470, 290}));
    // The drawer's (70, 190) lies on the slider's screen column, 80 % of the way up.
    post(board, pointer(EventType::leftMouseDragged, board, kDrawer, {70, 190}));
    // The slider still has its starting value. Judged by the screen point alone, the drag would
    // have set 80.
    EXPECT_EQ(tilt(), 0.0);
    EXPECT_EQ(desktop.windowEventLog(kDrawer).size(), 1u) << "the drawer received it";
    EXPECT_EQ(desktop.heldButtons(board), (std::set<std::uint32_t>{0})) << "still held in the board";
    // The same screen point routed to the board's own window moves it.
    post(board, pointer(EventType::leftMouseDragged, board, kBoard, {470, 140}));
    // The drawer's (70, 190) and the board's (470, 140) are one screen point, as the drawer's
    // origin lies 400 right of and 50 above the board's. The value is (300 - 140) / 2.
    EXPECT_EQ(tilt(), 80.0);
    post(board, pointer(EventType::leftMouseUp, board, kBoard, {470, 140}));
}

// The clipboard is read when the paste lands, not when the key is pressed. The text and the change
// count are checked after each step, with a receiver that pastes and one that never does.
TEST_F(BackgroundBoard, CommandVPastesWhenThePasteLandsOrNever) {
    auto listener = testing::HeardNotifications(ax, queue);
    listener.listen(board, {"AXValueChanged"});
    const auto general = backends.pasteboards->general();
    // Focus the notes (a routed click), the caret at the end.
    click(board, kBoard, {100, 150});
    // keyTo names no window or element, so without this focus the paste would go elsewhere or
    // nowhere.
    ASSERT_EQ(focusedOf(board), desktop.element(board, "notes"));
    desktop.setClipboard("early ");
    const auto counted = general->changeCount();

    // Holds the paste back after the key has been taken, which leaves room to copy something else
    // in between.
    desktop.pauseLaterWork();
    keyTo(board, keycode::v, cg::EventFlags::command());
    EXPECT_EQ(desktop.text(board, "notes"), "draft");
    // Replaces "early " before the paste has read it, so that text must never show up in the
    // notes.
    desktop.setClipboard("late");
    const auto afterCopy = general->changeCount();
    desktop.resumeLaterWork();
    ASSERT_TRUE(listener.waitFor("AXValueChanged"));
    EXPECT_EQ(desktop.text(board, "notes"), "draftlate");
    // Pasting reads the clipboard without changing it. The count rose by one in all, for the copy
    // of "late".
    EXPECT_EQ(general->changeCount(), afterCopy);
    EXPECT_EQ(afterCopy, counted + 1);

    desktop.setPasteBehaviour(board, {.kind = Desktop::PasteBehaviour::Kind::never});
    keyTo(board, keycode::v, cg::EventFlags::command());
    EXPECT_EQ(desktop.text(board, "notes"), "draftlate");
    EXPECT_EQ(general->changeCount(), afterCopy);

    // Back to the default behaviour. The result is one more "late" and not two, so the key sent
    // under the never setting left no paste waiting.
    desktop.setPasteBehaviour(board, {});
    keyTo(board, keycode::v, cg::EventFlags::command());
    EXPECT_EQ(desktop.text(board, "notes"), "draftlatelate");
}

// Posts event records to a process and checks two things apart from each other: the status
// answered and whether the named window became key. Console stays frontmost throughout the cases.
TEST_F(BackgroundBoard, TheEventRecordMakesAWindowKeyWithoutActivation) {
    const auto board320 = *desktop.windowElement(kBoard);
    const auto drawer = *desktop.windowElement(kDrawer);
    ASSERT_EQ(keyWindowOf(board), board320);
    // Builds a record of 248 bytes that names one window. The length and the fixed bytes matter:
    // the cases below change one byte or drop the last, and both are refused with kParamErr.
    const auto record = [](std::uint32_t window) {
        std::vector<std::uint8_t> bytes(248, 0);
        bytes[4] = 0xF8;
        bytes[8] = 0x0D;
        bytes[138] = 0x01;
        // The window id goes into bytes 60 to 63, lowest byte first: 321 is 0x141 and is stored as
        // 0x41, 0x01, 0, 0.
        for (std::size_t i = 0; i < 4; ++i) bytes[60 + i] = static_cast<std::uint8_t>(window >> (8 * i));
        return bytes;
    };
    const auto lookup = events->getProcessForPID(board);
    ASSERT_TRUE(lookup.has_value());
    ASSERT_EQ(lookup->status, 0);
    const auto psn = lookup->psn;
    EXPECT_EQ(events->getProcessPID(psn), (cg::EventSystem::PIDForProcess{0, board}));
    EXPECT_EQ(events->getProcessForPID(board)->psn, psn); // stable
    EXPECT_NE(events->getProcessForPID(console)->psn, psn);

    auto malformed = record(kDrawer);
    // Sets a byte that is zero in a good record; the rest, the window id included, stays right.
    malformed[9] = 1;
    auto shortRecord = record(kDrawer);
    shortRecord.pop_back();
    // Status and effect are separate columns because they need not agree: a record naming a window
    // of another process answers 0 and changes nothing, and one with faults set can answer -1 and
    // still take effect.
    struct Case {
        const char* name;
        Desktop::EventRecordFaults faults;
        std::vector<std::uint8_t> bytes;
        std::int32_t status;
        bool becomesKey;
    };
    const Case cases[] = {
        {"malformed", {}, malformed, cg::EventSystem::kParamErr, false},
        {"short", {}, shortRecord, cg::EventSystem::kParamErr, false},
        {"another process's window", {}, record(310), 0, false},
        {"no such window", {}, record(999), 0, false},
        {"status without effect", {.postStatus = -1}, record(kDrawer), -1, false},
        {"status with effect", {.postStatus = -1, .effectDespiteStatus = true}, record(kDrawer), -1, true},
        {"well formed", {}, record(kDrawer), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(backends.workspace->runningApplication(board) != nullptr);
        // Set for each case, also when empty, so that no fault lasts into the next one.
        desktop.setEventRecordFaults(c.faults);
        EXPECT_EQ(events->postEventRecordTo(psn, c.bytes), c.status);
        EXPECT_EQ(keyWindowOf(board), c.becomesKey ? drawer : board320);
        EXPECT_EQ(desktop.frontmostPid(), console);
        // Back to the board window for the next case.
        EXPECT_EQ(events->postEventRecordTo(psn, record(kBoard)), c.faults.postStatus);
        // The post above still ran under the case's faults. Once they are cleared, posting again
        // returns the key state to window 320 with a status of 0.
        if (c.becomesKey) {
            desktop.setEventRecordFaults({});
            EXPECT_EQ(events->postEventRecordTo(psn, record(kBoard)), 0);
        }
    }

    // Unknown pids and serial numbers, a round trip answering another pid, an ended generation.
    desktop.setEventRecordFaults({.roundTripPid = 4242});
    // The fault changes the pid that is answered while the status stays 0, so a caller has to
    // compare the pid and not just the status.
    EXPECT_EQ(events->getProcessPID(psn), (cg::EventSystem::PIDForProcess{0, 4242}));
    desktop.setEventRecordFaults({});
    // An unknown pid still gets an answer, with an error status in it; nullopt is kept for a
    // service that is switched off.
    EXPECT_EQ(events->getProcessForPID(4242)->status, cg::EventSystem::kProcNotFound);
    desktop.quit(board);
    const auto again = desktop.launch({.pid = board, .name = "Board", .windows = {{.frame = Rect(0, 0, 10, 10)}}});
    ASSERT_EQ(again, board);
    // The old serial number stays dead although its pid is in use again, so it can never reach the
    // new process by mistake.
    EXPECT_EQ(events->getProcessPID(psn)->status, cg::EventSystem::kProcNotFound);
    EXPECT_EQ(events->postEventRecordTo(psn, record(kDrawer)), cg::EventSystem::kProcNotFound);
    EXPECT_NE(events->getProcessForPID(board)->psn, psn);
}

// The demo desktop: Notes in front; Viewer behind it with its "Slider" (201) and "Scratch" (202)
// windows.
class DemoDesktop : public Routed {
protected:
    // Loads its scene after the base set-up. Notes is the first pid and stays frontmost, Viewer is
    // the second.
    void SetUp() override {
        Routed::SetUp();
        const auto pids = load(testing::demoSceneFile());
        notes = pids.at(0);
        viewer = pids.at(1);
    }
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
};

// A click in a title bar makes the window key, and the focus it kept becomes the application's
// again, with its selection untouched. Keys posted to the pid then reach that text while Notes
// stays in front.
TEST_F(DemoDesktop, ATitleBarClickMakesABackgroundWindowKeyAndKeysThenReachItsText) {
    const auto scratch = *desktop.element(viewer, "scratchText");
    // The text goes in before the range, which has to lie within it: location 3 and length 2
    // select "at".
    ASSERT_EQ(ax->setAttributeValue(scratch, "AXValue", Value::string("scratch pad")), 0);
    ASSERT_EQ(ax->setAttributeValue(scratch, "AXFocused", Value::boolean(true)), 0);
    ASSERT_EQ(ax->setAttributeValue(scratch, "AXSelectedTextRange", Value::box(ValueBox::range({3, 2}))), 0);
    // The slider window becomes key again; the scratch window keeps its focused element.
    click(viewer, 201, {120, 10});
    ASSERT_EQ(keyWindowOf(viewer), desktop.windowElement(201));
    // Makes sure that the focus really left the text, so that the click below is what brings it
    // back.
    ASSERT_NE(focusedOf(viewer), scratch);

    const auto order = desktop.windowsFrontToBack();
    click(viewer, 202, {120, 12});
    EXPECT_EQ(keyWindowOf(viewer), desktop.windowElement(202));
    // The window becomes main as well as key.
    EXPECT_EQ(ax->copyAttributeValue(*desktop.windowElement(202), "AXMain").value->boolValue(), true);
    EXPECT_EQ(focusedOf(viewer), scratch);
    EXPECT_EQ(desktop.frontmostPid(), notes);
    EXPECT_EQ(desktop.windowsFrontToBack(), order);
    EXPECT_EQ(desktop.text(viewer, "scratchText"), "scratch pad");
    EXPECT_EQ(selection(viewer, "scratchText"), (Range{3, 2}));

    keyTo(viewer, keycode::a, cg::EventFlags::command());
    // Select All covers the 11 characters of "scratch pad", which shows that the keys arrived.
    EXPECT_EQ(selection(viewer, "scratchText"), (Range{0, 11}));
    EXPECT_EQ(desktop.frontmostPid(), notes);
}

// Scratch's editor keeps Scratch's focus while Slider is key: it still says so, but neither the
// application's focus nor its keys are Scratch's, and once given up there is nothing to give back.
TEST_F(DemoDesktop, AWindowThatIsNotKeyKeepsItsFocusedElement) {
    const auto scratch = *desktop.element(viewer, "scratchText");
    // Reads the element's own flag, which can be true while focusedOf names something else.
    const auto focused = [&](const ax::ElementRef& element) {
        return ax->copyAttributeValue(element, "AXFocused").value->boolValue();
    };
    ASSERT_EQ(ax->setAttributeValue(scratch, "AXValue", Value::string("scratch pad")), 0);
    desktop.setFocusedElement(scratch, Range{3, 2});
    ASSERT_EQ(keyWindowOf(viewer), desktop.windowElement(202));
    // Making the other window main also makes it key, as the next line confirms, without a click
    // and without touching the text's focus.
    ASSERT_EQ(ax->setAttributeValue(*desktop.windowElement(201), "AXMain", Value::boolean(true)), 0);
    ASSERT_EQ(keyWindowOf(viewer), desktop.windowElement(201));

    EXPECT_EQ(focused(scratch), true);
    EXPECT_NE(focusedOf(viewer), scratch);
    EXPECT_EQ(focused(*desktop.element(viewer, "level")), false);
    keyTo(viewer, keycode::a, cg::EventFlags::command());
    // The selection is still the one set above; had the key reached the text, it would be {0, 11}.
    EXPECT_EQ(selection(viewer, "scratchText"), (Range{3, 2}));
    EXPECT_EQ(desktop.frontmostPid(), notes);

    // Giving up focus in a window that is not key changes that window alone; Slider stays key.
    ASSERT_EQ(ax->setAttributeValue(scratch, "AXFocused", Value::boolean(false)), 0);
    EXPECT_EQ(focused(scratch), false);
    EXPECT_EQ(keyWindowOf(viewer), desktop.windowElement(201));
    // The same title bar click as in the test above, but now with no remembered focus to restore:
    // the window becomes key and the text stays unfocused.
    click(viewer, 202, {120, 12});
    EXPECT_EQ(keyWindowOf(viewer), desktop.windowElement(202));
    EXPECT_EQ(focused(scratch), false);
    EXPECT_NE(focusedOf(viewer), scratch);
}

// Drags a slider in a covered window over several posts. The press does not move the value, the
// drags do, and the button counts as held in the desktop's read but not in the event source's.
TEST_F(DemoDesktop, ARoutedDragMovesTheCoveredSliderAndHoldsOnlyInTheDesktopsRead) {
    const auto level = *desktop.element(viewer, "level");
    const auto value = [&] { return *ax->copyAttributeValue(level, "AXValue").value->doubleValue(); };
    ASSERT_EQ(value(), 50.0);
    // The track runs from 40 to 440 in the window, 24 points high at 120.
    post(viewer, pointer(EventType::mouseMoved, viewer, 201, {120, 132}, 0));
    post(viewer, pointer(EventType::leftMouseDown, viewer, 201, {120, 132}));
    // A press that jumped to the pointer would give (120 - 40) / 400, which is 20.
    EXPECT_EQ(value(), 50.0);
    EXPECT_EQ(desktop.heldButtons(viewer), (std::set<std::uint32_t>{0}));
    for (const double x : {200.0, 280.0, 360.0}) post(viewer, pointer(EventType::leftMouseDragged, viewer, 201, {x, 132}));
    // The last drag counts: (360 - 40) / 400 is 0.8 of the track, so 80.
    EXPECT_EQ(value(), 80.0);
    EXPECT_EQ(desktop.heldButtons(viewer), (std::set<std::uint32_t>{0}));
    // Both source states are asked, as neither may show the button while the desktop's read does.
    for (const auto state : {EventSource::combinedSessionState, EventSource::hidSystemState}) {
        EXPECT_FALSE(events->buttonState(state, 0));
    }
    post(viewer, pointer(EventType::leftMouseUp, viewer, 201, {360, 132}));
    EXPECT_EQ(value(), 80.0);
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
    EXPECT_EQ(desktop.frontmostPid(), notes);
}

// Mixer.json: the "tracks" window holds a list of 15 rows in a scroll area with a line step of 24.
class MixerWheel : public Routed {
protected:
    // Looks up the window id by name and keeps the area's scroll bar, whose value the checks read
    // as the scroll offset.
    void SetUp() override {
        Routed::SetUp();
        const auto pids = load(testing::sceneFile("Mixer.json"));
        mixer = pids.at(0);
        meter = pids.at(1);
        tracks = *desktop.windowID(mixer, "tracks");
        bar = *ax->copyAttributeValue(*desktop.element(mixer, "trackArea"), "AXVerticalScrollBar").value->elementValue();
    }

    // Makes an unrouted wheel event in line units. A negative count scrolls towards the end of the
    // list, 24 points a line.
    cg::Event tick(std::int32_t lines) {
        return *events->createScrollWheelEvent(source.get(), cg::Event::ScrollUnit::line, 2, lines, 0, 0);
    }
    // Stamps and addresses a wheel event much as pointer does for the mouse, without click or
    // button fields. A wheel event is created without a point, so its global location is set here
    // to match the local one.
    cg::Event routedTick(cg::Event event, Point local) {
        const Rect frame = *desktop.windowFrame(tracks);
        event.setLocation({frame.origin.x + local.x, frame.origin.y + local.y});
        EXPECT_TRUE(events->setWindowLocation(event, local));
        event.setIntegerValueField(EventField::eventTargetUnixProcessID, mixer);
        event.setIntegerValueField(EventField::eventWindowNumber, tracks);
        event.setIntegerValueField(EventField::mouseEventWindowUnderMousePointer, tracks);
        event.setIntegerValueField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent, tracks);
        return event;
    }
    // The bar's value is the offset in points and not a fraction of the range: one line down reads
    // 24.
    double offset() const { return *ax->copyAttributeValue(bar, "AXValue").value->doubleValue(); }

    // Every view agrees on the first row shown: the bar, the list's visible rows, the row's
    // frame at the top of the area, the hit test inside that edge and the window's pixels.
    void expectFirstVisible(int row) const {
        SCOPED_TRACE("first visible row " + std::to_string(row));
        // Rows are counted from 1, so row 4 is first at an offset of 72.
        EXPECT_EQ(offset(), 24.0 * (row - 1));
        // Element names count from 0 while the row titles count from 1: row 4 is "track3" and
        // shows "Track 4".
        const auto first = *desktop.element(mixer, "track" + std::to_string(row - 1));
        const auto visible = ax->copyAttributeValue(*desktop.element(mixer, "trackList"), "AXVisibleRows").value;
        ASSERT_TRUE(visible.has_value());
        EXPECT_TRUE(*(*visible->arrayValue())[0].elementValue() == first);
        const Rect frame = *desktop.windowFrame(tracks);
        // The area's top left corner is at (20, 40) in the window, so a row that is scrolled
        // exactly to the top has its position there.
        EXPECT_EQ(ax->copyAttributeValue(first, "AXPosition").value->boxValue()->pointValue(),
                  (Point{frame.origin.x + 20, frame.origin.y + 40}));
        // One point below the area's top edge at 40, so that the row above, which ends at that
        // edge, cannot be the one hit.
        const auto hit = ax->copyElementAtPosition(ax->createApplication(mixer), static_cast<float>(frame.origin.x + 30),
                                                   static_cast<float>(frame.origin.y + 41));
        EXPECT_TRUE(hit.value == first);
        const auto raster = desktop.windowRaster(tracks);
        const graphics::TextRun* top = nullptr;
        for (const auto& run : raster->textLayer()) {
            // The topmost run that begins with "Track " is the first row drawn; other text in the
            // window is passed over.
            if (run.text.rfind("Track ", 0) == 0 && (top == nullptr || run.bounds.minY() < top->bounds.minY())) top = &run;
        }
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->text, "Track " + std::to_string(row));
    }

    std::int32_t mixer = 0;
    std::int32_t meter = 0;
    std::uint32_t tracks = 0;
    // A placeholder until SetUp puts the scroll bar in its place.
    ax::ElementRef bar = ax::ElementRef::systemWide();
};

// Scrolls a background window by lines, by a fraction of a line and by points, checking the offset
// after each step. Each step starts from the offset the one before left.
TEST_F(MixerWheel, RoutedLineTicksScrollTheBackgroundAreaUnderThePoint) {
    desktop.activate(meter);
    const Point cursor = desktop.displays()->cursor();
    // Three ticks of one line each: 3 * 24 is 72, so row 4 is first.
    for (int i = 0; i < 3; ++i) events->postToPid(mixer, routedTick(tick(-1), {100, 100}));
    expectFirstVisible(4);
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(desktop.frontmostPid(), meter);
    EXPECT_EQ(desktop.windowEventLog(tracks).size(), 3U);
    // Up again, clamped at the start; a half-line fixed-point tick moves half a line.
    events->postToPid(mixer, routedTick(tick(5), {100, 100}));
    expectFirstVisible(1);
    auto half = tick(0);
    // Half a line is 12 points; the whole-line delta set next would give 24.
    half.setDoubleValueField(EventField::scrollWheelEventFixedPtDeltaAxis1, -0.5);
    half.setIntegerValueField(EventField::scrollWheelEventDeltaAxis1, -1); // the fixed-point delta wins
    events->postToPid(mixer, routedTick(half, {100, 100}));
    EXPECT_EQ(offset(), 12.0);
    // Pixel units move by their delta in points.
    auto pixels = *events->createScrollWheelEvent(source.get(), cg::Event::ScrollUnit::pixel, 1, -30, 0, 0);
    events->postToPid(mixer, routedTick(pixels, {100, 100}));
    // The 30 points are added to the 12 already there, with no line step applied.
    EXPECT_EQ(offset(), 42.0);
}

// A wheel event changes nothing when its point lies outside a scroll area or its window is hidden.
// The log tells the two apart.
TEST_F(MixerWheel, WheelsWithoutAnAreaOrAReceivingWindowChangeNothing) {
    desktop.activate(meter);
    // Outside the area (the title bar), and a hidden window's area.
    events->postToPid(mixer, routedTick(tick(-3), {100, 10}));
    EXPECT_EQ(offset(), 0.0);
    backends.workspace->runningApplication(mixer)->hide();
    events->postToPid(mixer, routedTick(tick(-3), {100, 100}));
    EXPECT_EQ(offset(), 0.0);
    // The one entry is the tick on the title bar, which was delivered but found nothing to scroll.
    EXPECT_EQ(desktop.windowEventLog(tracks).size(), 1U); // the hidden window received nothing
}

// A wheel event posted at the tap carries neither a stamp nor a target, so its global location
// chooses the window.
TEST_F(MixerWheel, ATickAtTheTapScrollsTheFrontmostListUnderItsLocation) {
    desktop.activate(mixer);
    // The window has to be in front at that point, since nothing in the event names it.
    ASSERT_EQ(ax->performAction(*desktop.windowElement(tracks), "AXRaise"), 0);
    const Rect frame = *desktop.windowFrame(tracks);
    const Point cursor = desktop.displays()->cursor();
    auto event = tick(-3);
    event.setLocation({frame.origin.x + 100, frame.origin.y + 100});
    events->post(cg::EventTapLocation::hidEventTap, event);
    expectFirstVisible(4);
    // The event's location steers the scroll without moving the cursor there.
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
}

} // namespace
} // namespace platform::sim
