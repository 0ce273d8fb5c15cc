/*
 * Runs Element's input operations on a simulated desktop and compares the exact events they post,
 * their order and the pauses between them. Static operations go through a gate that accepts any
 * target, while an element's own operations use their real focus and hit-test proofs. The fixture
 * turns each posted event into a line of text and records each pause with the number of events
 * posted before it. Since the desktop keeps its whole event history, a test marks a starting count
 * and looks only at what came after. Failures are brought about by input hooks that throw or
 * change the desktop, by back ends that withhold attributes or events, and by an application that
 * hangs.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventRecorder.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/InputGateTesting.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityElementCore/InputPacing.hpp"
#include "Ulmark/AccessibilityVocabulary/ElementTypingError.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using platform::Point;
using platform::Rect;
using platform::Value;
using platform::cg::EventFlags;
using platform::cg::EventPosting;
using platform::cg::EventType;
using platform::sim::SimDisplays;
using platform::testing::Desktop;
namespace ax = platform::ax;
using Field = platform::cg::EventField;

// The element layer's static input through a gate whose proof always holds: most tests here are
// of the events each operation makes.
struct Anywhere {
    // Each helper opens a fresh gate, so one call cannot inherit a stopped gate from another. The
    // Run is dropped: these tests judge by events and exceptions.
    static void typeText(const std::string& text, double delay) {
        auto gate = platform::testing::anyTargetGate();
        (void)Element::typeText(text, delay, gate);
    }
    static void typeCharacter(const std::string& character) {
        auto gate = platform::testing::anyTargetGate();
        (void)Element::typeCharacter(character, gate);
    }
    static void typeKey(SpecialKey key, EventFlags modifiers) {
        auto gate = platform::testing::anyTargetGate();
        (void)Element::typeKey(key, modifiers, gate);
    }
    static void performHotkey(const std::vector<std::string>& keys, double holdDuration) {
        auto gate = platform::testing::anyTargetGate();
        (void)Element::performHotkey(keys, holdDuration, gate);
    }
    static void clickAt(Point point, MouseButton button, std::int64_t clickCount) {
        auto gate = platform::testing::anyTargetGate();
        (void)Element::clickAt(point, button, clickCount, gate);
    }
    static void scrollAt(Point point, ScrollDirection direction, std::int64_t amount, bool smooth) {
        auto gate = platform::testing::anyTargetGate();
        (void)Element::scrollAt(point, direction, amount, smooth, gate);
    }
};

// Raw masks, because the text lines print flags as hexadecimal numbers.
constexpr std::uint64_t kCommand = EventFlags::commandMask;
constexpr std::uint64_t kShift = EventFlags::shiftMask;
constexpr std::uint64_t kFn = EventFlags::secondaryFnMask;

// One posted event in a line a test can compare: keys with code, flags and own text; mouse
// events with place, click state and button; scroll events with both axes and place.
std::string line(const EventPosting& posting) {
    const auto& event = posting.event;
    // The tap is named only when it is not the expected one. Expected lines can leave it out, and
    // an event posted elsewhere still fails the comparison.
    const std::string tap = posting.tap == platform::cg::EventTapLocation::hidEventTap ? "" : " (not at the HID tap)";
    switch (event.type()) {
    case EventType::keyDown:
    case EventType::keyUp: {
        const auto flags = event.flags().rawValue();
        std::string text = fmt::format("{} {} {}", event.type() == EventType::keyDown ? "down" : "up",
                                       event.integerValueField(Field::keyboardEventKeycode),
                                       flags == 0 ? std::string("0") : fmt::format("{:#x}", flags));
        // Only events with their own string show text. This tells a plain press of key 0, "down 0
        // 0", from a Unicode character sent on the same code, which has the quoted character after
        // it.
        if (!event.keyboardUnicodeString().empty())
            text += " \"" + platform::text::fromUTF16(event.keyboardUnicodeString()) + "\"";
        return text + tap;
    }
    case EventType::scrollWheel:
        return fmt::format("scroll {} {} at {},{}", event.integerValueField(Field::scrollWheelEventDeltaAxis1),
                           event.integerValueField(Field::scrollWheelEventDeltaAxis2), event.location().x,
                           event.location().y) +
               tap;
    case EventType::null:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::flagsChanged:
    case EventType::otherMouseDragged:
        return fmt::format("other event {}", platform::rawValue(event.type()));
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
        break;
    }
    // Only the six press and release types get this far, so the last branch of the chain can only
    // be otherMouseUp.
    const auto type = event.type();
    const char* name = type == EventType::leftMouseDown    ? "leftMouseDown"
                       : type == EventType::leftMouseUp    ? "leftMouseUp"
                       : type == EventType::rightMouseDown ? "rightMouseDown"
                       : type == EventType::rightMouseUp   ? "rightMouseUp"
                       : type == EventType::otherMouseDown ? "otherMouseDown"
                                                           : "otherMouseUp";
    return fmt::format("{} {},{} click {} button {}", name, event.location().x,
                       event.location().y, event.integerValueField(Field::mouseEventClickState),
                       event.integerValueField(Field::mouseEventButtonNumber)) +
           tap;
}

// A pause, placed by how many events had been posted when it began.
struct Pause {
    // For example, {1, 0.01} is a pause of 0.01 seconds begun after one event, which for a click
    // lies between press and release.
    std::size_t afterEvents;
    double seconds;
    // Seconds are compared exactly. That works because the durations reach the recorder unchanged,
    // as the same constants the expectations spell out.
    friend bool operator==(const Pause&, const Pause&) = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print a Pause when a
// comparison fails.
void PrintTo(const Pause& pause, std::ostream* out) {
    *out << "pause " << pause.seconds << " after " << pause.afterEvents;
}

// The accessibility service with chosen attributes of every element answering "no value", or
// refusing to be written.
class Doctored final : public platform::testing::ForwardingAXBackend {
public:
    Doctored(std::shared_ptr<ax::Backend> inner, std::set<std::string> unreadable, std::set<std::string> unwritable)
        : ForwardingAXBackend(std::move(inner)), unreadable_(std::move(unreadable)),
          unwritable_(std::move(unwritable)) {}

    ax::AttributeRead copyAttributeValue(const ax::ElementRef& element, std::string_view attribute) override {
        // The attribute is matched by name alone, so it is missing for every element, not just the
        // one under test.
        if (unreadable_.count(std::string(attribute)) != 0)
            return {ax::error::noValue, std::nullopt};
        return inner_->copyAttributeValue(element, attribute);
    }
    std::int32_t setAttributeValue(const ax::ElementRef& element, std::string_view attribute,
                                   const Value& value) override {
        // A refused write never reaches the inner service, so the simulated desktop stays as it
        // was.
        if (unwritable_.count(std::string(attribute)) != 0)
            return ax::error::cannotComplete;
        return inner_->setAttributeValue(element, attribute, value);
    }

private:
    std::set<std::string> unreadable_;
    std::set<std::string> unwritable_;
};

Desktop::NodeSpec button(std::string name, Rect frame) {
    Desktop::NodeSpec spec;
    spec.name = std::move(name);
    spec.role = "AXButton";
    spec.frame = frame;
    return spec;
}

// The editor of the shared fixtures plus a second window holding a disabled button, a button
// without width and a button whose "AXEnabled" has no value.
Desktop::AppSpec inputApp() {
    auto app = platform::testing::editorApp();
    auto disabled = button("disabled", Rect(10, 10, 80, 30));
    disabled.attributes["AXEnabled"] = Value::boolean(false);
    // Zero width is the point of this button: it has a position and a size, yet nothing to click.
    auto flat = button("flat", Rect(10, 50, 0, 30));
    // Frames are relative to the window. With the window at (800, 100), this button's centre is at
    // x 800 + 10 + 40 = 850 and y 100 + 90 + 15 = 205, the point the tests expect.
    auto unsaid = button("unsaid", Rect(10, 90, 80, 30));
    unsaid.attributes["AXEnabled"] = Value::null();
    // Pressing writes into the editor's text field, so a test can read through text() whether a
    // click took effect.
    unsaid.actions["AXPress"] = {Desktop::Effect::setAttribute("field", "AXValue", Value::string("Pressed"))};
    Desktop::WindowSpec tools;
    tools.name = "tools";
    tools.title = "Tools";
    tools.frame = Rect(800, 100, 200, 200);
    tools.children = {disabled, flat, unsaid};
    app.windows.push_back(tools);
    return app;
}

class ElementInputTest : public ::testing::Test {
protected:
    ElementInputTest() : backends_(desktop.backends()), pid(desktop.launch(inputApp())) {
        // Keyboard proofs require the element's application to be frontmost, so typing into an
        // element would be refused without this.
        desktop.activate(pid);
        // Forgets the calls made during set-up, so that a test sees only its own.
        desktop.clearCallLog();
    }

    Element node(const std::string& name) const { return Element(*desktop.element(pid, name)); }
    // A field without text shows as a marker that no test expects, which fails a comparison
    // instead of ending the run.
    std::string text() const { return desktop.text(pid, "field").value_or("<none>"); }

    // Covers everything posted since the desktop was made, including set-up keys;
    // postedSinceFocus() cuts that part off.
    std::vector<std::string> posted() const {
        std::vector<std::string> lines;
        for (const auto& posting : desktop.postedEvents())
            lines.push_back(line(posting));
        return lines;
    }

    // Runs in the main domain, where typing posts its events; the element operations read
    // the application off it.
    template <typename Body> void run(Body body) { MainActor::run(body); }

    // Runs with the accessibility service doctored.
    template <typename Body>
    void doctored(std::set<std::string> unreadable, std::set<std::string> unwritable, Body body) {
        // Starts from the desktop's own back ends and swaps only the accessibility one, so events
        // still reach the simulation. The replacement lasts for this scope.
        auto backends = desktop.backends();
        backends.ax = std::make_shared<Doctored>(backends.ax, std::move(unreadable), std::move(unwritable));
        platform::ScopedBackends scoped(backends);
        MainActor::run(body);
    }

    // Focuses the text field, with its caret after "Hello".
    void focusField() {
        testing::outsideEveryDomain(
            [&] { ASSERT_TRUE(node("field").setValue(AttributeWriteValue(Value::boolean(true)), "AXFocused")); });
        // The arrow key is itself posted input. The log, the pauses and the event mark are
        // therefore reset after it, or its two events and its pause would show up in every
        // expectation.
        run([&] { Anywhere::typeKey(SpecialKey::right, EventFlags()); });
        desktop.clearCallLog();
        pauses.clear();
        posted0_ = desktop.postedEvents().size();
    }

    // Events posted since focusField().
    std::vector<std::string> postedSinceFocus() const {
        auto all = posted();
        return {all.begin() + static_cast<std::ptrdiff_t>(posted0_), all.end()};
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
    std::vector<Pause> pauses;
    std::function<void(double seconds)> onPause;
    // Declared after the desktop, the pauses and the hook it uses, so it is removed before any of
    // them is destroyed.
    InputPacing::Scoped pacing{[this](double seconds) {
        // The count is relative to the current mark, which lets expectations start from zero in
        // each section. The pause is recorded before the hook runs, so it is kept even when the
        // hook cancels the typing.
        pauses.push_back({desktop.postedEvents().size() - posted0_, seconds});
        if (onPause)
            onPause(seconds);
    }};
    std::size_t posted0_ = 0;
};

// Catches only the named error type; any other exception passes through and fails the test. The
// marker for no exception differs from the messages the tests expect, so a missing throw is seen
// as well.
template <typename Error, typename Body> std::string thrown(Body body) {
    try {
        body();
    } catch (const Error& error) {
        return error.localizedDescription();
    }
    return "<nothing thrown>";
}

// ---- Key chords

TEST_F(ElementInputTest, ChordDescriptorsPressModifiersInOrderAndReleaseInReverse) {
    // The expected list pins the rule for flags: a modifier's down already includes its own flag
    // and its up no longer does, so the last release carries none.
    const std::vector<Element::HotkeyModifier> cmdShift = {{55, EventFlags::command()}, {56, EventFlags::shift()}};
    const std::vector<Element::KeyboardEventDescriptor> expected = {
        {55, true, EventFlags::command()},
        {56, true, EventFlags::command() | EventFlags::shift()},
        {17, true, EventFlags::command() | EventFlags::shift()},
        {17, false, EventFlags::command() | EventFlags::shift()},
        {56, false, EventFlags::command()},
        {55, false, EventFlags()},
    };
    EXPECT_EQ(Element::hotkeyEventDescriptors(cmdShift, 17), expected);
    // A modifier without a key contributes only its flag.
    const std::vector<Element::KeyboardEventDescriptor> fnOnly = {{96, true, EventFlags::secondaryFn()},
                                                                  {96, false, EventFlags::secondaryFn()}};
    EXPECT_EQ(Element::hotkeyEventDescriptors({{std::nullopt, EventFlags::secondaryFn()}}, 96), fnOnly);
}

TEST_F(ElementInputTest, ChordsPostTheirEventsAtTheHidTap) {
    // The key "t" has code 17. With no hold asked for, the chord has no pauses of its own, which
    // the empty list below confirms.
    run([] { Anywhere::performHotkey({"cmd", "shift", "t"}, 0); });
    const std::vector<std::string> expected = {
        fmt::format("down 55 {:#x}", kCommand),          fmt::format("down 56 {:#x}", kCommand | kShift),
        fmt::format("down 17 {:#x}", kCommand | kShift), fmt::format("up 17 {:#x}", kCommand | kShift),
        fmt::format("up 56 {:#x}", kCommand),            "up 55 0",
    };
    EXPECT_EQ(posted(), expected);
    EXPECT_TRUE(pauses.empty());

    // The history keeps growing, so the second chord is cut out by the count taken before it. It
    // has only two events, because fn has no key to press.
    const auto before = posted().size();
    run([] { Anywhere::performHotkey({"fn", "f5"}, 0); });
    const auto all = posted();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<std::string>{fmt::format("down 96 {:#x}", kFn), fmt::format("up 96 {:#x}", kFn)}));
}

TEST_F(ElementInputTest, ChordHoldsTheMainKeyOnly) {
    run([] { Anywhere::performHotkey({"ctrl", "option", "pageup"}, 0.25); });
    // Control, option and the main key are down after three events, and the hold begins there. No
    // modifier's press or release is followed by a pause.
    EXPECT_EQ(pauses, (std::vector<Pause>{{3, 0.25}}));
    EXPECT_EQ(posted()[2], fmt::format("down 116 {:#x}", EventFlags::controlMask | EventFlags::alternateMask));
}

TEST_F(ElementInputTest, ChordNamesAreReadInAnyCaseAndActOnTheFocusedField) {
    focusField();
    run([] { Anywhere::performHotkey({"Cmd", "A"}, 0); });
    // Select-all makes the typed "x" replace "Hello". Had the chord not been understood, the field
    // would read "Hellox" or worse.
    run([] { Anywhere::typeText("x", 0); });
    EXPECT_EQ(text(), "x");
}

TEST_F(ElementInputTest, ChordsWithoutMainKeyAreRefusedBeforeAnythingIsPosted) {
    struct Case {
        std::vector<std::string> keys;
        std::string message;
    };
    // The messages repeat the names as the caller wrote them, capitals included, joined by plus
    // signs. An empty list leaves nothing after the colon.
    const std::vector<Case> cases = {
        {{"cmd"}, "Invalid hotkey combination: cmd"},
        {{}, "Invalid hotkey combination: "},
        {{"Shift", "Bogus"}, "Invalid hotkey combination: Shift+Bogus"},
        // A one-character name that is no key clears a main key named before it.
        {{"cmd", "a", "é"}, "Invalid hotkey combination: cmd+a+é"},
    };
    for (const auto& c : cases) {
        run([&] {
            EXPECT_EQ(thrown<UIAutomationError>([&] { Anywhere::performHotkey(c.keys, 0); }), c.message);
        });
    }
    EXPECT_TRUE(posted().empty());
    // A longer name that is no key is passed over.
    run([] { Anywhere::performHotkey({"cmd", "w", "bogus"}, 0); });
    // The four events are command down, w down, w up and command up.
    EXPECT_EQ(posted().size(), 4u);
}

// The simulated desktop's input hook throws right after the counted event reached the session,
// so its post fails although the key went down: the chord's later releases of whatever is still
// down follow, and the post's error is the one reported.
TEST_F(ElementInputTest, AChordPostThatThrowsLeavesNoKeyDown) {
    const std::string commandDown = fmt::format("down 55 {:#x}", kCommand);
    const std::string shiftDown = fmt::format("down 56 {:#x}", kCommand | kShift);
    const std::string tDown = fmt::format("down 17 {:#x}", kCommand | kShift);
    const std::string tUp = fmt::format("up 17 {:#x}", kCommand | kShift);
    const std::string shiftUp = fmt::format("up 56 {:#x}", kCommand);
    const std::string commandUp = "up 55 0";
    const std::vector<std::string> whole{commandDown, shiftDown, tDown, tUp, shiftUp, commandUp};
    struct Row {
        std::int64_t throwingPost;
        std::vector<std::string> expected;
    };
    // The number is the post that throws, counted from when the hook is set. Post 1 is command's
    // down, so only its release follows; post 2 adds shift and its release. From post 3 on the
    // main key is already down, and what remains of the chord is releases, so all six events
    // appear.
    const std::vector<Row> rows{
        {1, {commandDown, commandUp}},
        {2, {commandDown, shiftDown, shiftUp, commandUp}},
        {3, whole},
        {4, whole},
        {5, whole},
        {6, whole},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.throwingPost);
        // Moves the mark for this row, since the events of earlier rows stay in the history.
        posted0_ = desktop.postedEvents().size();
        desktop.setInputHook(row.throwingPost, [] { throw platform::ErrorObject("SimulatedSession", 7); });
        run([] {
            EXPECT_EQ(thrown<platform::Error>([] {
                          Anywhere::performHotkey({"cmd", "shift", "t"}, 0.1);
                      }),
                      platform::ErrorObject("SimulatedSession", 7).localizedDescription());
        });
        // Takes the hook away before the checks, so that it cannot act on later input.
        desktop.setInputHook(0, nullptr);
        EXPECT_EQ(postedSinceFocus(), row.expected);
        const auto events = platform::cg::eventSystem();
        // Asks the session itself which keys are down. The list of events shows what was posted;
        // this shows that no press outlasted it.
        for (const std::uint16_t key : std::initializer_list<std::uint16_t>{55, 56, 17})
            EXPECT_FALSE(events->keyState(platform::cg::EventSource::hidSystemState, key)) << key;
    }
}

// Key pairs and clicks keep to the same rule: a press whose post threw is released, and no later
// click starts.
TEST_F(ElementInputTest, APressWhosePostThrowsIsReleased) {
    struct Row {
        std::string name;
        std::int64_t throwingPost;
        std::function<void()> body;
        std::vector<std::string> expected;
    };
    // In the "click" row a double click fails at its first press, so only that pair appears. In
    // "second click" the third post is the second press: it is released, and the third click asked
    // for never begins.
    const std::vector<Row> rows{
        {"key",
         1,
         [] { Anywhere::typeKey(SpecialKey::tab, EventFlags::shift()); },
         {fmt::format("down 48 {:#x}", kShift), fmt::format("up 48 {:#x}", kShift)}},
        {"unicode", 1, [] { Anywhere::typeCharacter("é"); }, {"down 0 0 \"é\"", "up 0 0 \"é\""}},
        {"click",
         1,
         [] {
             Anywhere::clickAt({5, 6}, MouseButton::left, 2);
         },
         {"leftMouseDown 5,6 click 1 button 0", "leftMouseUp 5,6 click 1 button 0"}},
        {"second click",
         3,
         [] {
             Anywhere::clickAt({5, 6}, MouseButton::right, 3);
         },
         {"rightMouseDown 5,6 click 1 button 1", "rightMouseUp 5,6 click 1 button 1",
          "rightMouseDown 5,6 click 2 button 1", "rightMouseUp 5,6 click 2 button 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        posted0_ = desktop.postedEvents().size();
        desktop.setInputHook(row.throwingPost, [] { throw platform::ErrorObject("SimulatedSession", 8); });
        run([&] {
            EXPECT_EQ(thrown<platform::Error>(row.body),
                      platform::ErrorObject("SimulatedSession", 8).localizedDescription());
        });
        desktop.setInputHook(0, nullptr);
        EXPECT_EQ(postedSinceFocus(), row.expected);
        const auto events = platform::cg::eventSystem();
        // Key 0 carries the Unicode character and key 48 is tab, the two keys these rows press;
        // the loop below covers the left and right mouse buttons they use.
        for (const std::uint16_t key : std::initializer_list<std::uint16_t>{0, 48})
            EXPECT_FALSE(events->keyState(platform::cg::EventSource::hidSystemState, key)) << key;
        for (const std::uint32_t button : {0U, 1U})
            EXPECT_FALSE(events->buttonState(platform::cg::EventSource::hidSystemState, button)) << button;
    }
}

// ---- Typing

TEST_F(ElementInputTest, StrokesComeFromTheLayout) {
    struct Case {
        const char* character;
        std::optional<Element::KeyboardStroke> stroke;
    };
    // The refused cases fail for different reasons: "é" is two bytes long, "ab" is two characters,
    // a line feed lies below the printable range, and the empty string has no character at all.
    const std::vector<Case> cases = {
        {"a", Element::KeyboardStroke{0, EventFlags()}},  {"A", Element::KeyboardStroke{0, EventFlags::shift()}},
        {"1", Element::KeyboardStroke{18, EventFlags()}}, {"!", Element::KeyboardStroke{18, EventFlags::shift()}},
        {" ", Element::KeyboardStroke{49, EventFlags()}}, {"~", Element::KeyboardStroke{50, EventFlags::shift()}},
        {"é", std::nullopt},                               {"ab", std::nullopt},
        {"\n", std::nullopt},                              {"", std::nullopt},
    };
    run([&] {
        for (const auto& c : cases)
            EXPECT_EQ(Element::keyboardStroke(c.character), c.stroke) << c.character;
    });
    // Without a layout even a plain letter has no stroke, which is when typeCharacter falls back
    // to Unicode events.
    desktop.setKeyboardLayout(nullptr);
    run([] { EXPECT_EQ(Element::keyboardStroke("a"), std::nullopt); });
}

TEST_F(ElementInputTest, TypingUsesStrokesAndFallsBackToUnicode) {
    focusField();
    run([] { Anywhere::typeText("Aé", 0); });
    // Both characters use key code 0 here. The capital has the shift flag and no text, while the
    // accented letter has no flags and carries its own text.
    EXPECT_EQ(postedSinceFocus(), (std::vector<std::string>{fmt::format("down 0 {:#x}", kShift),
                                                            fmt::format("up 0 {:#x}", kShift), "down 0 0 \"é\"",
                                                            "up 0 0 \"é\""}));
    EXPECT_EQ(text(), "HelloAé");
}

TEST_F(ElementInputTest, TypingPausesAfterEveryCharacter) {
    struct Case {
        double delay;
        std::vector<Pause> pauses;
    };
    // Odd counts fall between a key's down and up and always last 0.001. Even counts follow a
    // finished character and last the given delay, or 0.001 when that is zero or negative.
    const std::vector<Case> cases = {
        {0, {{1, 0.001}, {2, 0.001}, {3, 0.001}, {4, 0.001}}},
        {-1, {{1, 0.001}, {2, 0.001}, {3, 0.001}, {4, 0.001}}},
        {0.2, {{1, 0.001}, {2, 0.2}, {3, 0.001}, {4, 0.2}}},
    };
    for (const auto& c : cases) {
        // Run for each case because it also clears the recorded pauses and moves the event mark.
        focusField();
        run([&] { Anywhere::typeText("ab", c.delay); });
        EXPECT_EQ(pauses, c.pauses) << c.delay;
    }
}

TEST_F(ElementInputTest, TypingStopsBetweenCharactersOnCancellationOrWhereTheGateStopsIt) {
    // Cancelled during the pause after the second character: the third is never posted.
    focusField();
    // Holds the task back until its handle is stored in typing. The pause hook cancels through
    // that handle, and without the latch it could run while the optional is still empty.
    platform::Latch started(1);
    std::optional<platform::Task<void>> typing;
    std::int64_t delays = 0;
    onPause = [&](double seconds) {
        // Pauses of 0.2 are the ones after a character; the 0.001 inside a key pair is ignored.
        // The second such pause comes after "b".
        if (seconds == 0.2 && ++delays == 2)
            typing->cancel();
    };
    typing = platform::Task<void>::detached([&] {
        started.wait();
        run([] { Anywhere::typeText("abcd", 0.2); });
    });
    started.countDown();
    // Waiting for the task rethrows what ended it. Cancellation is noticed before the next
    // character, so the two typed characters are complete: four events, with no key left down.
    EXPECT_THROW(typing->value(), platform::CancellationError);
    onPause = nullptr;
    EXPECT_EQ(text(), "Helloab");
    EXPECT_EQ(postedSinceFocus().size(), 4U);

    // The gate's proof runs before every key, and the first that fails ends the typing: the
    // characters before it stay typed, the field still holding what the cancelled run typed.
    focusField();
    ASSERT_EQ(text(), "Helloab");
    std::int64_t proofs = 0;
    // The count of proofs follows the presses: "a" is the first, "b" the second, and "c" the
    // third, which is refused.
    auto gate =
        platform::cg::InputGate::desktop([&](const platform::cg::Event&) -> std::optional<std::string> {
            // The third character's key-down: a key-up the key-down owes is not asked about.
            if (++proofs == 3)
                return "Another field holds the focus.";
            return std::nullopt;
        });
    // Calls the element directly instead of through Anywhere, because the returned run is what is
    // being checked.
    run([&] { EXPECT_EQ(Element::typeText("abcd", 0, gate), Element::InputRun::lost); });
    EXPECT_EQ(text(), "Helloabab");
    EXPECT_EQ(gate.presses(), 2);
    EXPECT_EQ(proofs, 3) << "nothing is asked once the gate is lost";
}

TEST_F(ElementInputTest, OnlyTypedTextMapsLineFeedAndTabToKeys) {
    // The text splits into three characters, a line feed, a tab, and a carriage return joined with
    // its line feed. Only the first two become the keys 36 and 48; the joined one goes out as
    // text.
    run([] { Anywhere::typeText("\n\t\r\n", 0); });
    run([] { Anywhere::typeCharacter("\n"); });
    EXPECT_EQ(posted(), (std::vector<std::string>{"down 36 0", "up 36 0", "down 48 0", "up 48 0",
                                                  "down 0 0 \"\r\n\"", "up 0 0 \"\r\n\"", "down 0 0 \"\n\"",
                                                  "up 0 0 \"\n\""}));
}

TEST_F(ElementInputTest, CharactersAreWhatAPersonSees) {
    focusField();
    // An e with a combining accent and a flag are one character each, posted whole.
    run([] { Anywhere::typeText("e\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 0); });
    // The text holds four code points but only two characters, so two key pairs are posted.
    // Splitting by code point would give four pairs and tear the accent from its letter.
    EXPECT_EQ(postedSinceFocus(),
              (std::vector<std::string>{"down 0 0 \"e\xCC\x81\"", "up 0 0 \"e\xCC\x81\"",
                                        "down 0 0 \"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\"",
                                        "up 0 0 \"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\""}));
    EXPECT_EQ(text(), "Helloe\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
}

TEST_F(ElementInputTest, TypingIntoAnElementFocusesItFirst) {
    run([&] { node("field").typeText("!", 0, false); });
    EXPECT_EQ(text(), "Hello!");
    std::vector<std::string> writes;
    for (const auto& call : desktop.callLog()) {
        if (call.function == "setAttributeValue")
            writes.push_back(call.detail);
    }
    // The only attribute written is the focus, which shows that the text arrived through key
    // events and was not set as a value.
    EXPECT_EQ(writes, std::vector<std::string>{"AXFocused"});

    // Focused already: no second write.
    desktop.clearCallLog();
    run([&] { node("field").typeText("?", 0, false); });
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "setAttributeValue");
    EXPECT_EQ(text(), "Hello!?");
}

TEST_F(ElementInputTest, TypingWithClearFirstReplacesTheText) {
    run([&] { node("field").typeText("Hi", 0, true); });
    EXPECT_EQ(text(), "Hi");
    // Counting events explains the list: 2 is the hold with command and "a" down, 4 the rest after
    // the chord, and 5 lies inside the delete key. Then 7 and 9 lie inside "H" and "i", and 8 and
    // 10 follow them.
    const std::vector<Pause> expected = {{2, 0.1}, {4, 0.05}, {5, 0.001}, {7, 0.001}, {8, 0.001}, {9, 0.001}, {10, 0.001}};
    EXPECT_EQ(pauses, expected);
}

TEST_F(ElementInputTest, ClearingAFieldSelectsAllAndDeletes) {
    run([&] { node("field").clearField(); });
    EXPECT_EQ(text(), "");
    // Key 0 is the letter a and 51 is delete. Delete carries no flags, since command has been
    // released before it.
    EXPECT_EQ(posted(), (std::vector<std::string>{fmt::format("down 55 {:#x}", kCommand),
                                                  fmt::format("down 0 {:#x}", kCommand),
                                                  fmt::format("up 0 {:#x}", kCommand), "up 55 0", "down 51 0",
                                                  "up 51 0"}));
    EXPECT_EQ(pauses, (std::vector<Pause>{{2, 0.1}, {4, 0.05}, {5, 0.001}}));
}

TEST_F(ElementInputTest, TypingRefusesAnElementThatWillNotTakeFocus) {
    // The field does not have the focus at the start, so the refused write decides the outcome.
    // Neither operation gets as far as select-all, and the text stays whole.
    doctored({}, {"AXFocused"}, [&] {
        EXPECT_EQ(thrown<ElementTypingError>([&] { node("field").typeText("x", 0, true); }),
                  "Failed to focus element before typing");
        EXPECT_EQ(thrown<ElementTypingError>([&] { node("field").clearField(); }),
                  "Failed to focus element before typing");
    });
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(text(), "Hello");
}

TEST_F(ElementInputTest, EventsThatCannotBeMadeStopTheOperation) {
    auto recorder = std::make_shared<platform::cg::EventRecorder>();
    recorder->setCreationFails(true);
    auto backends = desktop.backends();
    // Only the event system is replaced. Events would now reach the recorder and not the desktop,
    // which is why the final check asks the recorder.
    backends.events = recorder;
    platform::ScopedBackends scoped(backends);
    run([] {
        const std::string failed = "Failed to create system event";
        EXPECT_EQ(thrown<UIAutomationError>([] { Anywhere::typeText("a", 0); }), failed);
        EXPECT_EQ(thrown<UIAutomationError>([] { Anywhere::typeKey(SpecialKey::tab, EventFlags()); }),
                  failed);
        // For a chord the failure comes while the list is being built, so even the first modifier
        // is never posted.
        EXPECT_EQ(thrown<UIAutomationError>([] { Anywhere::performHotkey({"cmd", "q"}, 0); }), failed);
        EXPECT_EQ(thrown<UIAutomationError>([] { Anywhere::clickAt({5, 5}, MouseButton::left, 1); }), failed);
        EXPECT_EQ(thrown<UIAutomationError>([] {
                      Anywhere::scrollAt({5, 5}, ScrollDirection::up, 1, false);
                  }),
                  failed);
    });
    EXPECT_TRUE(recorder->postings().empty());
}

// ---- Clicks

TEST_F(ElementInputTest, ClickingAnElementPressesItAtItsCentre) {
    // The Fill button sits at (20, 120, 80, 30) in the window at (100, 100).
    run([&] { node("fill").click(MouseButton::left, 1); });
    // The button's effect shows in the text field, proving that the click landed on it and was not
    // merely posted. The point is 100 + 20 + 40 = 160 across and 100 + 120 + 15 = 235 down.
    EXPECT_EQ(text(), "Filled");
    EXPECT_EQ(posted(), (std::vector<std::string>{"leftMouseDown 160,235 click 1 button 0",
                                                  "leftMouseUp 160,235 click 1 button 0"}));
    EXPECT_EQ(pauses, (std::vector<Pause>{{1, 0.01}}));
}

TEST_F(ElementInputTest, ClickCountsAndButtons) {
    struct Case {
        MouseButton button;
        std::int64_t count;
        std::vector<std::string> events;
        std::vector<Pause> pauses;
    };
    // Counts of 0 and -3 both give one click. The buttons are numbered 0, 1 and 2, and the middle
    // one uses the "other" event types. In the double click the longer pause, 0.03, comes between
    // the two pairs.
    const std::vector<Case> cases = {
        {MouseButton::left,
         2,
         {"leftMouseDown 5,6 click 1 button 0", "leftMouseUp 5,6 click 1 button 0", "leftMouseDown 5,6 click 2 button 0",
          "leftMouseUp 5,6 click 2 button 0"},
         {{1, 0.01}, {2, 0.03}, {3, 0.01}}},
        {MouseButton::right, 0, {"rightMouseDown 5,6 click 1 button 1", "rightMouseUp 5,6 click 1 button 1"}, {{1, 0.01}}},
        {MouseButton::middle, -3, {"otherMouseDown 5,6 click 1 button 2", "otherMouseUp 5,6 click 1 button 2"}, {{1, 0.01}}},
    };
    for (const auto& c : cases) {
        desktop.clearCallLog();
        posted0_ = desktop.postedEvents().size();
        pauses.clear();
        run([&] { Anywhere::clickAt({5, 6}, c.button, c.count); });
        auto all = posted();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(posted0_), all.end()), c.events)
            << platform::rawValue(c.button);
        EXPECT_EQ(pauses, c.pauses) << platform::rawValue(c.button);
    }
}

TEST_F(ElementInputTest, ClickRefusesDisabledElementsAndElementsWithoutFrame) {
    run([&] {
        EXPECT_EQ(thrown<UIAutomationError>([&] { node("disabled").click(MouseButton::left, 1); }),
                  "Element is not enabled");
    });
    // Refused before the frame was read.
    for (const auto& call : desktop.callLog())
        EXPECT_TRUE(call.detail != "AXPosition" && call.detail != "AXSize") << call.detail;
    // An application element has no frame, so the click has no point to aim at.
    run([&] {
        EXPECT_EQ(thrown<UIAutomationError>([&] { Element(ax::ElementRef::application(pid)).click(MouseButton::left, 1); }),
                  "Element has no frame attribute");
    });
    // One missing half is enough: the position can still be read, but without a size there is no
    // centre.
    doctored({"AXSize"}, {}, [&] {
        EXPECT_EQ(thrown<UIAutomationError>([&] { node("fill").click(MouseButton::left, 1); }),
                  "Element has no frame attribute");
    });
    EXPECT_TRUE(posted().empty());
    // Not saying whether it is enabled is no refusal.
    run([&] { node("unsaid").click(MouseButton::left, 1); });
    EXPECT_EQ(text(), "Pressed");
}

// ---- Scrolling

TEST_F(ElementInputTest, ScrollingPostsPixelDeltasOnTheDirectionsAxis) {
    struct Case {
        ScrollDirection direction;
        std::int64_t amount;
        bool smooth;
        std::vector<std::string> events;
        std::vector<Pause> pauses;
    };
    // Up and left keep the sign, down and right reverse it, so up by -4 scrolls like down by 4.
    // The lowest 32-bit value passes for up because it is not negated. A smooth scroll of one unit
    // has no pause, and one of zero units posts nothing at all.
    const std::vector<Case> cases = {
        {ScrollDirection::down, 3, false, {"scroll -3 0 at 7,8"}, {}},
        {ScrollDirection::up, 3, false, {"scroll 3 0 at 7,8"}, {}},
        {ScrollDirection::left, 2, false, {"scroll 0 2 at 7,8"}, {}},
        {ScrollDirection::right, 2, false, {"scroll 0 -2 at 7,8"}, {}},
        {ScrollDirection::up, -4, false, {"scroll -4 0 at 7,8"}, {}},
        {ScrollDirection::up, 0, false, {"scroll 0 0 at 7,8"}, {}},
        {ScrollDirection::up, std::numeric_limits<std::int32_t>::min(), false, {"scroll -2147483648 0 at 7,8"}, {}},
        {ScrollDirection::down,
         3,
         true,
         {"scroll -1 0 at 7,8", "scroll -1 0 at 7,8", "scroll -1 0 at 7,8"},
         {{1, 0.01}, {2, 0.01}, {3, 0.01}}},
        {ScrollDirection::right, 1, true, {"scroll 0 -1 at 7,8"}, {}},
        {ScrollDirection::up, 0, true, {}, {}},
    };
    for (const auto& c : cases) {
        posted0_ = desktop.postedEvents().size();
        pauses.clear();
        run([&] { Anywhere::scrollAt({7, 8}, c.direction, c.amount, c.smooth); });
        auto all = posted();
        const auto label = fmt::format("{} {} {}", platform::rawValue(c.direction), c.amount, c.smooth);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(posted0_), all.end()), c.events)
            << label;
        EXPECT_EQ(pauses, c.pauses) << label;
    }
}

TEST_F(ElementInputTest, ScrollAmountsTheEventCannotCarryAreRefused) {
    struct Case {
        ScrollDirection direction;
        std::int64_t amount;
        bool smooth;
    };
    // The first two amounts lie one step outside the 32-bit range, at 2147483648 and -2147483649.
    // A smooth scroll counts its steps, so a negative amount has no meaning there, and 2 to the
    // power of 40 would mean that many events.
    const std::vector<Case> cases = {
        {ScrollDirection::up, std::int64_t(1) << 31, false},
        {ScrollDirection::left, -(std::int64_t(1) << 31) - 1, false},
        // Its negation does not fit.
        {ScrollDirection::down, std::numeric_limits<std::int32_t>::min(), false},
        {ScrollDirection::right, std::numeric_limits<std::int32_t>::min(), false},
        {ScrollDirection::up, -1, true},
        {ScrollDirection::up, std::int64_t(1) << 40, true},
    };
    run([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(thrown<UIAutomationError>([&] {
                          Anywhere::scrollAt({1, 1}, c.direction, c.amount, c.smooth);
                      }),
                      "Scroll amount must be finite and fit the event range; smooth scroll amounts must be "
                      "nonnegative")
                << c.amount;
        }
    });
    EXPECT_TRUE(posted().empty());
}

TEST_F(ElementInputTest, ScrollingAnElementScrollsAtItsCentre) {
    run([&] { node("field").scroll(ScrollDirection::down, 5, false); });
    EXPECT_EQ(posted(), std::vector<std::string>{"scroll -5 0 at 270,152"});
    // As with clicking, an element without a frame offers no point to scroll at and is refused.
    run([&] {
        EXPECT_EQ(
            thrown<UIAutomationError>([&] { Element(ax::ElementRef::application(pid)).scroll(ScrollDirection::up, 1, false); }),
            "Element has no frame attribute");
    });
}

// ---- Where the element's own input lands

// The element's own click and typing go out only while the element receives them: a window of
// another application opened over the button after the first click of a double click takes no
// second one, and a field that lost the keyboard focus after the first character gets no more.
TEST_F(ElementInputTest, AnElementsOwnInputStopsWhereTheElementNoLongerReceivesIt) {
    Desktop::AppSpec other;
    other.bundleIdentifier = "com.example.Cover";
    other.name = "Cover";
    const auto coverPid = desktop.launch(other);
    Desktop::WindowSpec cover;
    cover.name = "cover";
    // The window spans x 800 to 920 and y 180 to 240, so it covers the button's centre at (850,
    // 205) once it opens.
    cover.frame = Rect(800, 180, 120, 60);
    const auto unsaid = node("unsaid");
    // The hook runs after the second event, which is the release of the first click. The next
    // press is then checked against a desktop on which another process lies at the point.
    desktop.setInputHook(2, [&] {
        desktop.openWindow(coverPid, cover);
        desktop.activate(coverPid);
    });
    run([&] {
        EXPECT_EQ(thrown<UIAutomationError>([&] { unsaid.click(MouseButton::left, 2); }),
                  "Input stopped after 2 events: the element no longer receives it. An element of process " +
                      std::to_string(coverPid) + " lies at (850.0, 205.0).");
    });
    EXPECT_EQ(posted(), (std::vector<std::string>{"leftMouseDown 850,205 click 1 button 0",
                                                  "leftMouseUp 850,205 click 1 button 0"}));
    EXPECT_EQ(text(), "Pressed") << "the first click pressed the button, the second was never sent";

    // The covering application was made frontmost above. Without this step the typing would be
    // refused for that reason and not for the lost focus tested next.
    desktop.activate(pid);
    focusField();
    const auto since = desktop.postedEvents().size();
    // Moves the focus within the same application after one full character. The application stays
    // frontmost, so it is the second check of the keyboard proof that refuses "y".
    desktop.setInputHook(2, [&] { desktop.setFocusedElement(*desktop.element(pid, "fill"), std::nullopt); });
    run([&] {
        EXPECT_EQ(thrown<UIAutomationError>([&] { node("field").typeText("xyz", 0, false); }),
                  "Input stopped after 2 events: the element no longer receives it. The keyboard focus of "
                  "process " +
                      std::to_string(pid) + " is not on the element.");
    });
    EXPECT_EQ(desktop.postedEvents().size() - since, 2U) << "one character";
}

// ---- A hung application

// Made from the main domain, an input operation asks a hung application only as long as the
// message's budget; the main domain stays free meanwhile, and with no answer in time the
// element has no focus or frame: the operation fails and posts nothing.
TEST_F(ElementInputTest, InputOnAHungApplicationFailsOnceTheBudgetPassesAndPostsNothing) {
    struct Case {
        const char* name;
        std::function<void(const Element&)> operation;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"click", [](const Element& e) { e.click(MouseButton::left, 1); }, "Element has no frame attribute"},
        {"scroll", [](const Element& e) { e.scroll(ScrollDirection::down, 1, false); }, "Element has no frame attribute"},
        {"type", [](const Element& e) { e.typeText("x", 0, false); }, "Failed to focus element before typing"},
    };
    const Element field = node("field");
    // The budget is read from the element, so the test lets exactly the time pass that the
    // operation itself will wait.
    const double budget = BoundedApplicationRead::budget(field.underlyingElement);
    const auto& clock = desktop.readBudgetClock();
    const testing::ScopedHang hang(desktop, pid);
    std::int64_t held = 0;
    for (const auto& c : cases) {
        const auto start = clock->now();
        // The operation runs in a task of its own, leaving the test free to watch the main domain
        // and move the clock while it waits.
        const auto outcome = platform::Task<std::string>::detached([&] {
            return MainActor::run([&]() -> std::string {
                try {
                    c.operation(field);
                } catch (const platform::Error& error) {
                    return error.localizedDescription();
                }
                return "<nothing thrown>";
            });
        });
        // The hang lasts through all the cases, so reads given up earlier stay blocked in the
        // application. The expected number therefore rises by one with each case.
        desktop.waitUntilBlocked(pid, ++held);
        // This returns only if the main domain accepts other work while the operation is waiting;
        // an operation that blocked it would stall the test here.
        EXPECT_TRUE(MainActor::run([] { return true; })) << c.name;
        testing::passReadBudget(clock, start, budget);
        EXPECT_EQ(outcome.value(), c.error) << c.name;
    }
    EXPECT_TRUE(posted().empty());
}

// ---- Actionability

TEST_F(ElementInputTest, ActionableMeansEnabledWithAFrameOnSomeScreen) {
    struct Case {
        const char* name;
        bool actionable;
    };
    // "unsaid" counts as enabled because only an explicit false refuses, while "flat" fails on its
    // zero width.
    const std::vector<Case> cases = {
        {"fill", true}, {"unsaid", true}, {"disabled", false}, {"flat", false},
    };
    testing::outsideEveryDomain([&] {
        for (const auto& c : cases)
            EXPECT_EQ(node(c.name).isActionable(), c.actionable) << c.name;
        // An application element has neither position nor size, so it is not actionable.
        EXPECT_FALSE(Element(ax::ElementRef::application(pid)).isActionable());
    });
}

// A second, taller display to the right of the main one, top edges aligned. In screen space
// (origin at the main display's bottom left) it spans y -300 to 900, in the accessibility space
// y 0 to 1200: comparing element frames with unconverted screen frames misjudges both windows
// below.
TEST_F(ElementInputTest, ActionabilityComparesFramesAndScreensInOneSpace) {
    desktop.displays()->configure({
        SimDisplays::Configuration{
            .id = 1, .bounds = Rect(0, 0, 1440, 900), .backingScaleFactor = 1, .rotation = 0, .visibleBounds = std::nullopt},
        SimDisplays::Configuration{
            .id = 2, .bounds = Rect(1440, 0, 1920, 1200), .backingScaleFactor = 1, .rotation = 0, .visibleBounds = std::nullopt},
    });
    // In accessibility space the low button covers y 1010 to 1040, inside the second display's 0
    // to 1200. The high one covers y -240 to -210, above both displays. Measured against the
    // unconverted range of -300 to 900, both answers would be reversed.
    Desktop::WindowSpec low;
    low.name = "low";
    low.frame = Rect(1500, 1000, 300, 150);
    low.children = {button("lowButton", Rect(10, 10, 80, 30))};
    Desktop::WindowSpec high;
    high.name = "high";
    high.frame = Rect(1500, -250, 300, 150);
    high.children = {button("highButton", Rect(10, 10, 80, 30))};
    desktop.openWindow(pid, low);
    desktop.openWindow(pid, high);
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(node("lowButton").isActionable());
        EXPECT_FALSE(node("highButton").isActionable());
    });
}

TEST_F(ElementInputTest, WaitingForActionability) {
    run([&] {
        EXPECT_TRUE(node("fill").waitUntilActionable(5, 0.01) == node("fill"));
        // The deadline is tested before the first poll, so a timeout of zero refuses even a button
        // that is ready.
        EXPECT_EQ(thrown<UIAutomationError>([&] { node("fill").waitUntilActionable(0, 0.01); }),
                  "Element did not become actionable within 0.0 seconds");
        // A disabled button never turns ready here, so this case polls until the time is up.
        EXPECT_EQ(thrown<UIAutomationError>([&] { node("disabled").waitUntilActionable(0.05, 0.01); }),
                  "Element did not become actionable within 0.05 seconds");
    });
}

// The button is disabled for its first reads of "AXEnabled", then enabled.
class EnabledLater final : public platform::testing::ForwardingAXBackend {
public:
    EnabledLater(std::shared_ptr<ax::Backend> inner, int disabledReads)
        : ForwardingAXBackend(std::move(inner)), disabledReads_(disabledReads) {}
    ax::AttributeRead copyAttributeValue(const ax::ElementRef& element, std::string_view attribute) override {
        // The name is compared first, so the counter moves only for reads of "AXEnabled", and it
        // goes on counting once reads are passed through. With 3 disabled reads, the fourth is the
        // first to reach the real service.
        if (attribute == "AXEnabled" && reads_++ < disabledReads_)
            return {ax::error::success, Value::boolean(false)};
        return inner_->copyAttributeValue(element, attribute);
    }
    int reads() const { return reads_; }

private:
    int disabledReads_;
    int reads_ = 0;
};

TEST_F(ElementInputTest, WaitingPollsUntilTheElementTurnsActionable) {
    auto backends = desktop.backends();
    auto later = std::make_shared<EnabledLater>(backends.ax, 3);
    backends.ax = later;
    platform::ScopedBackends scoped(backends);
    // An interval of 0 polls without waiting. The long timeout is not meant to be reached: the
    // element turns ready on the fourth poll.
    run([&] { EXPECT_TRUE(node("fill").waitUntilActionable(60, 0) == node("fill")); });
    // Each poll reads the attribute once, so three refusals and one success make 4. A higher
    // number would mean that polling went on after the element was ready.
    EXPECT_EQ(later->reads(), 4);
}

} // namespace
} // namespace ulmark
