/*
 * Drives the input driver's gestures on a simulated desktop and compares what was posted with
 * expected lines of text. A test body enters the main domain through the fixture, a fresh gate
 * that lets everything through is handed to the driver, and the desktop keeps the resulting events
 * for the fixture to render one per line. Pauses are recorded instead of waited for, each with the
 * number of events posted before it, which fixes where in a gesture it fell. Both records grow for
 * the whole of a test, so tests with several gestures compare only the part added since the last
 * one.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventRecorder.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/InputGateTesting.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityElementCore/InputPacing.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"
#include "Ulmark/AccessibilityVocabulary/SpecialKey.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using platform::Point;
using platform::Value;
using platform::cg::EventFlags;
using platform::cg::EventType;
using platform::testing::Desktop;
using Field = platform::cg::EventField;

// The driver through a gate whose proof always holds: most tests here are of the events each
// gesture makes.
struct Anywhere {
    // Each wrapper makes its own gate, so no state of a gate carries from one gesture to the next.
    // The run's answer is marked nodiscard and is dropped on purpose: these callers judge a
    // gesture by its events or by the error it throws, which passes through unchanged.
    static void click(Point at, MouseButton button, std::int64_t count) {
        auto gate = platform::testing::anyTargetGate();
        (void)InputDriver::click(at, button, count, gate);
    }
    static void pressHold(Point at, MouseButton button, double duration) {
        auto gate = platform::testing::anyTargetGate();
        (void)InputDriver::pressHold(at, button, duration, gate);
    }
    static void drag(Point from, Point to, MouseButton button, std::int64_t steps, double interStepDelay) {
        auto gate = platform::testing::anyTargetGate();
        (void)InputDriver::drag(from, to, button, steps, interStepDelay, gate);
    }
    static void scroll(double deltaX, double deltaY, std::optional<Point> at) {
        auto gate = platform::testing::anyTargetGate();
        (void)InputDriver::scroll(deltaX, deltaY, at, gate);
    }
    static void type(const std::string& text, double delayPerCharacter) {
        auto gate = platform::testing::anyTargetGate();
        (void)InputDriver::type(text, delayPerCharacter, gate);
    }
    static void tapKey(SpecialKey key, EventFlags modifiers) {
        auto gate = platform::testing::anyTargetGate();
        (void)InputDriver::tapKey(key, modifiers, gate);
    }
    static void hotkey(const std::vector<std::string>& keys, double holdDuration) {
        auto gate = platform::testing::anyTargetGate();
        (void)InputDriver::hotkey(keys, holdDuration, gate);
    }
    // Unlike its neighbours this one calls the element layer directly, so that its pixel scroll
    // can be set against the driver's line scroll.
    static void scrollAt(Point point, ScrollDirection direction, std::int64_t amount, bool smooth) {
        auto gate = platform::testing::anyTargetGate();
        (void)Element::scrollAt(point, direction, amount, smooth, gate);
    }
};

// The table is in the declaration order of the enumeration, because names are matched to cases by
// index. A key added in the middle of the enumeration needs its row at the same place here. Codes
// need not be unique: "return" and "enter" are two cases with the one code 36.
TEST(SpecialKeyTest, NamesAndCodes) {
    const std::vector<std::pair<const char*, std::uint16_t>> table = {
        {"escape", 53}, {"tab", 48},    {"space", 49},    {"delete", 51},   {"forwarddelete", 117}, {"return", 36},
        {"enter", 36},  {"up", 126},    {"down", 125},    {"left", 123},    {"right", 124},         {"pageup", 116},
        {"pagedown", 121}, {"home", 115}, {"end", 119},   {"f1", 122},      {"f2", 120},            {"f3", 99},
        {"f4", 118},    {"f5", 96},     {"f6", 97},       {"f7", 98},       {"f8", 100},            {"f9", 101},
        {"f10", 109},   {"f11", 103},   {"f12", 111},     {"a", 0},         {"b", 11},              {"c", 8},
        {"d", 2},       {"e", 14},      {"f", 3},         {"g", 5},         {"h", 4},               {"i", 34},
        {"j", 38},      {"k", 40},      {"l", 37},        {"m", 46},        {"n", 45},              {"o", 31},
        {"p", 35},      {"q", 12},      {"r", 15},        {"s", 1},         {"t", 17},              {"u", 32},
        {"v", 9},       {"w", 13},      {"x", 7},         {"y", 16},        {"z", 6},               {"0", 29},
        {"1", 18},      {"2", 19},      {"3", 20},        {"4", 21},        {"5", 23},              {"6", 22},
        {"7", 26},      {"8", 28},      {"9", 25},
    };
    const auto cases = platform::allCases<SpecialKey>();
    // An assertion that ends the test, since the loop below indexes the cases by the table's
    // length and would read past their end if there were fewer.
    ASSERT_EQ(cases.size(), table.size());
    for (std::size_t index = 0; index < table.size(); ++index) {
        const auto [name, code] = table[index];
        EXPECT_EQ(platform::rawValue(cases[index]), name) << index;
        // The way back from name to case is checked as well, so a name has to lead to a key with
        // the expected code and not merely be printed correctly.
        const auto key = platform::fromRawValue<SpecialKey>(name);
        ASSERT_TRUE(key.has_value()) << name;
        EXPECT_EQ(keyCode(*key), code) << name;
    }
    EXPECT_EQ(platform::fromRawValue<SpecialKey>("pageup"), SpecialKey::pageUp);
    // Names match exactly: no folding of case, no inner space, no empty name. "pageUp" is refused
    // although it is the enumerator's own spelling, and "10" is refused although "1" and "0" are
    // both keys.
    for (const char* refused : {"PageUp", "pageUp", "Escape", "F1", "A", "page up", "", "10"})
        EXPECT_EQ(platform::fromRawValue<SpecialKey>(refused), std::nullopt) << refused;
}

// One posted pointer event as a line: its kind, place, button and pressure.
std::string line(const platform::cg::EventPosting& posting) {
    const auto& event = posting.event;
    // Scroll events get a line format of their own. Axis 1, the vertical one, comes first, so a
    // scroll made with deltaX -15 and deltaY 25 reads "scroll 2 -1".
    if (event.type() == EventType::scrollWheel) {
        return fmt::format("scroll {} {} at {},{} continuous {}", event.integerValueField(Field::scrollWheelEventDeltaAxis1),
                           event.integerValueField(Field::scrollWheelEventDeltaAxis2), event.location().x,
                           event.location().y, event.integerValueField(Field::scrollWheelEventIsContinuous));
    }
    return fmt::format("{} {},{} button {} pressure {}", platform::rawValue(event.type()), event.location().x,
                       event.location().y, event.integerValueField(Field::mouseEventButtonNumber),
                       event.doubleValueField(Field::mouseEventPressure));
}

struct Pause {
    std::size_t afterEvents;
    double seconds;
    friend bool operator==(const Pause&, const Pause&) = default;
};

// Member order matters. The desktop is built first because the backends and the process id are
// taken from it, and the pause list comes before the pacing hook that writes to it. Destruction
// runs in reverse, so the hook and the installed backends go while the desktop and the list they
// refer to still exist.
class InputDriverTest : public ::testing::Test {
protected:
    InputDriverTest() : backends_(desktop.backends()), pid(desktop.launch(platform::testing::editorApp())) {
        desktop.activate(pid);
    }

    // Renders everything posted since the start of the test, not since the last call. Callers that
    // want one gesture's events remember the size beforehand and cut there. Each call also checks
    // that all events entered at the HID tap, so that rule is covered wherever the lines are
    // compared.
    std::vector<std::string> posted() const {
        std::vector<std::string> lines;
        for (const auto& posting : desktop.postedEvents()) {
            EXPECT_EQ(posting.tap, platform::cg::EventTapLocation::hidEventTap);
            lines.push_back(line(posting));
        }
        return lines;
    }
    // The driver belongs to the main domain, so calls into it are wrapped in this.
    template <typename Body> void run(Body body) { MainActor::run(body); }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
    std::vector<Pause> pauses;
    // Takes the place of real waiting: the callback returns at once and only notes the pause. It
    // captures the fixture and reads the desktop's event count at that moment, which is what
    // places the pause between two events.
    InputPacing::Scoped pacing{[this](double seconds) { pauses.push_back({desktop.postedEvents().size(), seconds}); }};
};

// Returns the message of a UIAutomationError, or a marker that no expected message equals. Any
// other kind of error is not caught here and leaves the body, so an expectation cannot pass on an
// error of the wrong type.
template <typename Body> std::string thrown(Body body) {
    try {
        body();
    } catch (const UIAutomationError& error) {
        return error.localizedDescription();
    }
    return "<nothing thrown>";
}

// Event type numbers: 1/2 left down/up, 3/4 right, 5 move, 6/7 left/right drag, 25/26/27 other.
TEST_F(InputDriverTest, MovingThePointer) {
    run([] { InputDriver::move({300, 200}); });
    EXPECT_EQ(posted(), std::vector<std::string>{"5 300,200 button 0 pressure 0"});
    EXPECT_EQ(desktop.displays()->cursor(), (Point{300, 200}));
    run([] { EXPECT_EQ(InputDriver::currentLocation(), (Point{300, 200})); });
}

TEST_F(InputDriverTest, TheCachedLocationIsReadOnce) {
    run([] {
        InputDriver::move({10, 20});
        std::optional<Point> cache;
        EXPECT_EQ(InputDriver::cachedLocation(cache), (Point{10, 20}));
        EXPECT_EQ(cache, (Point{10, 20}));
        InputDriver::move({30, 40});
        // The pointer is at 30,40 by now, but a filled cache wins over the real position. Only an
        // empty one, like the next, causes a fresh read.
        EXPECT_EQ(InputDriver::cachedLocation(cache), (Point{10, 20}));
        std::optional<Point> fresh;
        EXPECT_EQ(InputDriver::cachedLocation(fresh), (Point{30, 40}));
    });

    // A position that cannot be read is not remembered.
    auto recorder = std::make_shared<platform::cg::EventRecorder>();
    // The recorder has a cursor position from the start, so the empty answer below comes from the
    // failing event creation and not from a pointer without a place.
    recorder->setCursor({5, 5});
    recorder->setCreationFails(true);
    auto backends = desktop.backends();
    backends.events = recorder;
    platform::ScopedBackends scoped(backends);
    run([&] {
        std::optional<Point> cache;
        EXPECT_EQ(InputDriver::cachedLocation(cache), std::nullopt);
        EXPECT_EQ(cache, std::nullopt);
        recorder->setCreationFails(false);
        // The same cache is used again. Had the failed read stored anything, this call would
        // return that instead of 5,5.
        EXPECT_EQ(InputDriver::cachedLocation(cache), (Point{5, 5}));
    });
}

TEST_F(InputDriverTest, PressAndHold) {
    // The Fill button's centre: pressing and releasing there presses it.
    run([] { Anywhere::pressHold({160, 235}, MouseButton::left, 0); });
    // The press carries pressure 2 and the release 0. With a duration of zero no pause is asked
    // for at all, not even one of zero seconds.
    EXPECT_EQ(posted(), (std::vector<std::string>{"1 160,235 button 0 pressure 2", "2 160,235 button 0 pressure 0"}));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(desktop.text(pid, "field"), "Filled");

    run([] { Anywhere::pressHold({5, 5}, MouseButton::middle, 0.4); });
    const auto all = posted();
    // The first hold left two events, so the second one's begin at index 2.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()),
              (std::vector<std::string>{"25 5,5 button 2 pressure 2", "26 5,5 button 2 pressure 0"}));
    // Two events from the first hold plus the press of the second make three, so the pause falls
    // between that press and its release.
    EXPECT_EQ(pauses, (std::vector<Pause>{{3, 0.4}}));
    // Stamped when posted, in order.
    const auto events = desktop.postedEvents();
    for (std::size_t index = 1; index < events.size(); ++index)
        EXPECT_LE(events[index - 1].event.timestamp(), events[index].event.timestamp());
}

// A proof that fails before a hold's press sends nothing; one that fails before its release (a
// gate proving its releases) still lets the button up, which the press owes, and the run says
// the hold was lost. A drag whose proof fails part-way lets go where it last went.
TEST_F(InputDriverTest, AGestureGoesOnOnlyWhileItsProofHolds) {
    struct Row {
        const char* name;
        std::function<InputDriver::Run(platform::cg::InputGate&)> gesture;
        // Counted from 1 over all proofs the gate makes for the gesture. A hold has two, for press
        // and release. In the drag, proof 1 is the press, proof 2 the step to 10,0 and proof 3 the
        // step to 20,0, which is therefore missing from the expected events.
        std::int64_t failingProof;
        std::vector<std::string> posted;
    };
    const std::vector<Row> rows{
        {"hold, before the press",
         [](platform::cg::InputGate& gate) {
             return InputDriver::pressHold({5, 5}, MouseButton::left, 0.4, gate);
         },
         1,
         {}},
        {"hold, before the release",
         [](platform::cg::InputGate& gate) {
             return InputDriver::pressHold({5, 5}, MouseButton::left, 0.4, gate);
         },
         2,
         {"1 5,5 button 0 pressure 2", "2 5,5 button 0 pressure 0"}},
        {"drag, before its second step",
         [](platform::cg::InputGate& gate) {
             return InputDriver::drag({0, 0}, {30, 0}, MouseButton::right, 3, 0, gate);
         },
         3,
         {"3 0,0 button 1 pressure 0", "7 10,0 button 1 pressure 0", "4 10,0 button 1 pressure 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = desktop.postedEvents().size();
        std::int64_t proofs = 0;
        auto gate =
            platform::cg::InputGate::desktop([&](const platform::cg::Event&) -> std::optional<std::string> {
                // Just the one chosen proof fails; those before and after it hold. The count lives
                // outside the lambda and starts again at zero for each row.
                if (++proofs == row.failingProof)
                    return "A window of Other lies there.";
                return std::nullopt;
            });
        // Without this the second row could not stop where it should, as its failing proof is the
        // one made for the release.
        gate.provingReleases();
        run([&] { EXPECT_EQ(row.gesture(gate), InputDriver::Run::lost); });
        const auto all = posted();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  row.posted);
        // The gate keeps the reason its proof gave, word for word, for the caller to report.
        EXPECT_EQ(gate.lost(), "A window of Other lies there.");
        // Buttons 0 and 1 are the left and right ones, the two that these rows press.
        EXPECT_FALSE(platform::cg::eventSystem()->buttonState(platform::cg::EventSource::hidSystemState, 0));
        EXPECT_FALSE(platform::cg::eventSystem()->buttonState(platform::cg::EventSource::hidSystemState, 1));
    }
}

TEST_F(InputDriverTest, DragsStepEvenlyToTheirEnd) {
    // Four steps over 100,40 give 25,10 per step, with the last landing exactly on the
    // destination.
    run([] { Anywhere::drag({0, 0}, {100, 40}, MouseButton::left, 4, 0.05); });
    EXPECT_EQ(posted(), (std::vector<std::string>{"1 0,0 button 0 pressure 0", "6 25,10 button 0 pressure 0",
                                                  "6 50,20 button 0 pressure 0", "6 75,30 button 0 pressure 0",
                                                  "6 100,40 button 0 pressure 0", "2 100,40 button 0 pressure 0"}));
    // Event 1 is the press and event 2 the first step, so the first pause comes after the step and
    // none separates press from step. The last pause, after event 5, still comes before the
    // release.
    EXPECT_EQ(pauses, (std::vector<Pause>{{2, 0.05}, {3, 0.05}, {4, 0.05}, {5, 0.05}}));

    // Fewer than two steps make one; no pause without a delay.
    for (const std::int64_t steps : {std::int64_t(1), std::int64_t(0), std::int64_t(-3)}) {
        const auto before = posted().size();
        // The drag above left four pauses in the list, which would spoil the check for none at the
        // end of this loop.
        pauses.clear();
        run([&] { Anywhere::drag({1, 1}, {7, 9}, MouseButton::right, steps, 0); });
        const auto all = posted();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  (std::vector<std::string>{"3 1,1 button 1 pressure 0", "7 7,9 button 1 pressure 0",
                                            "4 7,9 button 1 pressure 0"}))
            << steps;
        EXPECT_TRUE(pauses.empty());
    }
}

// A press whose post threw may still have reached the session, and a pause may be cut short:
// either way the gesture's own release follows and the first error is the one reported. A drag
// lets go where its last posted event went, never at a destination it did not reach: a step
// whose post threw is not counted as reached, so the release takes the pointer back.
TEST_F(InputDriverTest, AGestureStoppedPartWayStillReleasesItsButton) {
    const std::vector<std::string> hold{"1 5,5 button 0 pressure 2", "2 5,5 button 0 pressure 0"};
    const std::vector<std::string> drag{"3 0,0 button 1 pressure 0", "7 10,0 button 1 pressure 0",
                                        "7 20,0 button 1 pressure 0", "7 30,0 button 1 pressure 0",
                                        "4 30,0 button 1 pressure 0"};
    struct Row {
        std::string name;
        std::function<void()> gesture;
        // The lines of an undisturbed run, with the release last. Expected results for a stopped
        // run are cut from the front of this list, and the release line is derived from its last
        // entry.
        std::vector<std::string> whole;
        std::int64_t pauses;
        // Where the release goes once `reached` events were posted without their post throwing.
        std::function<Point(std::int64_t reached)> releasedAt;
    };
    const std::vector<Row> rows{
        {"press and hold",
         [] {
             Anywhere::pressHold({5, 5}, MouseButton::left, 0.4);
         },
         hold, 1,
         [](std::int64_t) {
             return Point{5, 5};
         }},
        {"drag",
         [] {
             Anywhere::drag({0, 0}, {30, 0}, MouseButton::right, 3, 0.05);
         },
         drag, 3,
         [](std::int64_t reached) {
             // The press at 0,0, then one step of 10 per drag event.
             return Point{10.0 * static_cast<double>(std::max<std::int64_t>(reached - 1, 0)), 0};
         }},
    };
    // An error that the driver would not raise by itself, so finding its message at the end shows
    // that the first failure was reported and not one from the cleanup.
    const auto failure = platform::ErrorObject("SimulatedSession", 9);
    // Catches the platform's base error type, as the two failures used here are not the driver's
    // own. The catch sits inside the main-domain call, around the gesture alone.
    const auto stopped = [&](const std::function<void()>& gesture) {
        std::string message = "<nothing thrown>";
        run([&] {
            try {
                gesture();
            } catch (const platform::Error& error) {
                message = error.localizedDescription();
            }
        });
        return message;
    };
    const auto sincePosted = [&](std::size_t before) {
        const auto all = posted();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    const auto nothingHeld = [&] {
        const auto events = platform::cg::eventSystem();
        for (const std::uint32_t button : {0U, 1U, 2U})
            EXPECT_FALSE(events->buttonState(platform::cg::EventSource::hidSystemState, button)) << button;
    };
    // Keeps the event type, button and pressure of the planned release and replaces only its
    // place. For the drag with two events reached, "4 30,0 button 1 pressure 0" becomes "4 10,0
    // button 1 pressure 0".
    const auto releaseLine = [](const Row& row, std::int64_t reached) {
        const Point at = row.releasedAt(reached);
        const std::string& planned = row.whole.back();
        return fmt::format("{} {},{}{}", planned.substr(0, planned.find(' ')), at.x, at.y,
                           planned.substr(planned.find(" button")));
    };
    for (const Row& row : rows) {
        const auto count = static_cast<std::int64_t>(row.whole.size());
        // Runs up to and including the release, so a release whose own post throws is covered too.
        for (std::int64_t throwingPost = 1; throwingPost <= count; ++throwingPost) {
            SCOPED_TRACE(row.name + ", post " + std::to_string(throwingPost) + " throws");
            const auto before = posted().size();
            // The hook throws at the given post, counted from here, yet the desktop still lists
            // that event. This is why the expected lines include the failed post itself.
            desktop.setInputHook(throwingPost, [&] { throw failure; });
            EXPECT_EQ(stopped(row.gesture), failure.localizedDescription());
            desktop.setInputHook(0, nullptr);
            // Everything up to the failed post, then the release alone, where the pointer last went.
            auto expected = std::vector<std::string>(row.whole.begin(), row.whole.begin() + throwingPost);
            // For the drag with post 3 throwing, press, 10,0 and 20,0 are listed but only two
            // count as reached, so the release goes to 10,0 and the cursor returns there. When the
            // release was the post that threw, nothing follows it: no second release is sent.
            if (throwingPost < count) {
                expected.push_back(releaseLine(row, throwingPost - 1));
                EXPECT_EQ(desktop.displays()->cursor(), row.releasedAt(throwingPost - 1));
            }
            EXPECT_EQ(sincePosted(before), expected);
            nothingHeld();
        }
        for (std::int64_t throwingPause = 1; throwingPause <= row.pauses; ++throwingPause) {
            SCOPED_TRACE(row.name + ", pause " + std::to_string(throwingPause) + " throws");
            const auto before = posted().size();
            std::int64_t pausesSeen = 0;
            // Stands in for the fixture's recorder until the end of this round, so these pauses do
            // not reach the fixture's list. The count is fresh for each round.
            const InputPacing::Scoped cut([&](double) {
                if (++pausesSeen == throwingPause)
                    throw platform::CancellationError();
            });
            EXPECT_EQ(stopped(row.gesture), platform::CancellationError().localizedDescription());
            // The pause comes after the press and each drag step, so `throwingPause` steps
            // were posted after the press.
            auto expected =
                std::vector<std::string>(row.whole.begin(), row.whole.begin() + throwingPause + 1);
            // For the drag, pause 1 leaves the press and the step to 10,0, and the release is
            // added at 10,0. A step whose pause was cut short counts as reached, since its post
            // had succeeded. For the hold the two lines already taken are the press and its
            // planned release, so there is nothing to add.
            if (throwingPause + 1 < count) {
                expected.push_back(releaseLine(row, throwingPause + 1));
                EXPECT_EQ(desktop.displays()->cursor(), row.releasedAt(throwingPause + 1));
            }
            EXPECT_EQ(sincePosted(before), expected);
            nothingHeld();
        }
    }
}

// Whole lines are cut toward zero, not rounded down: -15 is -1.5 lines and gives -1. The two
// largest cases sit just inside the integer field, where 2147483647.9 lines still cut to
// 2147483647. They name no point and land at 720,450, which also shows that the earlier scrolls at
// 50,60 did not move the pointer.
TEST_F(InputDriverTest, ScrollingInLines) {
    struct Case {
        double deltaX;
        double deltaY;
        std::optional<Point> at;
        std::string event;
        // The exact line deltas of wheels 1 (vertical) and 2 (horizontal).
        double exactVertical;
        double exactHorizontal;
    };
    // The pointer starts at the main display's centre.
    const std::vector<Case> cases = {
        {9, -9, Point{50, 60}, "scroll 0 0 at 50,60 continuous 0", -0.9, 0.9},
        {-15, 25, Point{50, 60}, "scroll 2 -1 at 50,60 continuous 0", 2.5, -1.5},
        {0, -5, Point{50, 60}, "scroll 0 0 at 50,60 continuous 0", -0.5, 0},
        {0, -50, Point{50, 60}, "scroll -5 0 at 50,60 continuous 0", -5, 0},
        {0, -2147483648.0 * 10 - 9, std::nullopt, "scroll -2147483648 0 at 720,450 continuous 0",
         -2147483648.9, 0},
        {2147483647.0 * 10 + 9, 0, std::nullopt, "scroll 0 2147483647 at 720,450 continuous 0", 0,
         2147483647.9},
    };
    for (const auto& c : cases) {
        const auto before = posted().size();
        run([&] { Anywhere::scroll(c.deltaX, c.deltaY, c.at); });
        const auto all = posted();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  std::vector<std::string>{c.event});
        // The integer fields are part of the text line; the exact deltas are not, so they are read
        // from the event itself.
        const auto event = desktop.postedEvents().back().event;
        EXPECT_DOUBLE_EQ(event.doubleValueField(Field::scrollWheelEventFixedPtDeltaAxis1), c.exactVertical)
            << c.event;
        EXPECT_DOUBLE_EQ(event.doubleValueField(Field::scrollWheelEventFixedPtDeltaAxis2), c.exactHorizontal)
            << c.event;
    }
}

// Builds a window with a 300-high scroll area over 900-high content, which leaves plenty of room
// to scroll. The area's frame is relative to its window, so with the window at 1000,400 the point
// 1100,500 lies inside it.
TEST_F(InputDriverTest, HalfALineScrollsHalfALineOfTheAreaUnderThePoint) {
    // Whole lines alone would drop a smooth tick of half a line; the desktop reads the exact delta.
    platform::sim::Desktop::AppSpec app;
    app.name = "Reader";
    app.bundleIdentifier = "com.example.Reader";
    platform::sim::Desktop::WindowSpec window;
    window.name = "page";
    window.frame = platform::Rect(1000, 400, 300, 300);
    platform::sim::Desktop::NodeSpec area;
    area.name = "area";
    area.role = "AXScrollArea";
    area.frame = platform::Rect(0, 0, 300, 300);
    platform::sim::Desktop::ScrollSpec scroll;
    scroll.lineStep = 10;
    area.scroll = scroll;
    platform::sim::Desktop::NodeSpec content;
    content.name = "content";
    content.role = "AXGroup";
    content.frame = platform::Rect(0, 0, 300, 900);
    // The specs are copied when pushed, so each has to be complete before it goes into its parent:
    // content, then area, then window, then application.
    area.children.push_back(content);
    window.children.push_back(area);
    app.windows.push_back(window);
    const auto reader = desktop.launch(app);
    const auto ax = desktop.backends().ax;
    const auto bar = *ax->copyAttributeValue(*desktop.element(reader, "area"), "AXVerticalScrollBar")
                          .value->elementValue();
    const auto offset = [&] { return *ax->copyAttributeValue(bar, "AXValue").value->doubleValue(); };
    ASSERT_EQ(offset(), 0);
    run([] { Anywhere::scroll(0, -5, Point{1100, 500}); });
    // One line is 10 here. An amount of -5 is half a line and moves the offset by 5; the next,
    // -50, is five lines and adds 50, giving 55. A negative vertical amount raises the offset.
    EXPECT_DOUBLE_EQ(offset(), 5);
    run([] { Anywhere::scroll(0, -50, Point{1100, 500}); });
    EXPECT_DOUBLE_EQ(offset(), 55);
    // The scrolls' notifications were queued for the main queue: deliver them while this
    // desktop lives, so no later test receives them.
    run([] {
        // A zero timeout means the loop never waits: it delivers what is queued and ends at the
        // first call that finds nothing.
        while (platform::MainQueue::shared().runOnce(std::chrono::nanoseconds::zero())) {
        }
    });
}

// Besides infinities and NaN, these are finite amounts whose line count leaves the 32-bit range.
// 2147483648 lines is one above the maximum and -2147483649 one below the minimum, the near side
// of which the line scrolling test accepts.
TEST_F(InputDriverTest, ScrollAmountsOutOfRangeAreRefusedBeforePosting) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const auto& amounts : std::vector<std::pair<double, double>>{
             {0, infinity}, {-infinity, 0}, {nan, 0}, {0, 3e10}, {2147483648.0 * 10, 0}, {0, -2147483649.0 * 10}}) {
        run([&] {
            EXPECT_EQ(thrown([&] {
                          Anywhere::scroll(amounts.first, amounts.second, Point{1, 1});
                      }),
                      "Scroll amount must be finite and fit the event range; smooth scroll amounts must be "
                      "nonnegative")
                << amounts.first << " " << amounts.second;
        });
    }
    EXPECT_TRUE(posted().empty());
}

TEST_F(InputDriverTest, GesturesThatCannotBeMadePostNothing) {
    auto recorder = std::make_shared<platform::cg::EventRecorder>();
    // Creation fails from the very first event, so a gesture has nothing to post. An empty
    // recorder at the end shows that no press slipped out ahead of the error.
    recorder->setCreationFails(true);
    auto backends = desktop.backends();
    backends.events = recorder;
    platform::ScopedBackends scoped(backends);
    run([] {
        const std::string failed = "Failed to create system event";
        EXPECT_EQ(thrown([] { InputDriver::move({1, 1}); }), failed);
        EXPECT_EQ(thrown([] { Anywhere::pressHold({1, 1}, MouseButton::left, 0); }), failed);
        EXPECT_EQ(thrown([] { Anywhere::drag({1, 1}, {5, 5}, MouseButton::left, 3, 0); }), failed);
        EXPECT_EQ(thrown([] { Anywhere::scroll(10, 10, std::nullopt); }), failed);
    });
    EXPECT_TRUE(recorder->postings().empty());
}

TEST_F(InputDriverTest, ClicksAndKeysGoThroughTheElementLayer) {
    testing::outsideEveryDomain([&] {
        Element textField(*desktop.element(pid, "field"));
        // Keystrokes go to the focused element, so the field needs focus before the keys below. A
        // failed assertion here leaves only the lambda, not the test.
        ASSERT_TRUE(textField.setValue(AttributeWriteValue(Value::boolean(true)), "AXFocused"));
    });
    run([&] {
        // Select all, then type over the selection, then delete backwards: the field goes to "Hi!"
        // and then "Hi". The result depends on all three working and on their order.
        Anywhere::hotkey({"cmd", "a"}, 0);
        Anywhere::type("Hi!", 0);
        Anywhere::tapKey(SpecialKey::delete_, EventFlags());
    });
    EXPECT_EQ(desktop.text(pid, "field"), "Hi");
    // The click lands on the Fill button, which replaces the text. The changed field thus proves
    // that the click reached a control and was not merely posted.
    run([] { Anywhere::click({160, 235}, MouseButton::left, 1); });
    EXPECT_EQ(desktop.text(pid, "field"), "Filled");
    // Element-layer pixel scrolls are continuous, the driver's line scrolls are not.
    run([] { Anywhere::scrollAt({1, 1}, ScrollDirection::up, 1, false); });
    EXPECT_EQ(posted().back(), "scroll 1 0 at 1,1 continuous 1");
}

} // namespace
} // namespace ulmark
