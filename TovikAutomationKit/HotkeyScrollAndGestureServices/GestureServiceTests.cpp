/*
 * Checks gesture playback from pure arithmetic up to whole drags on a simulated desktop. The first
 * tests compute paths, delays, seeds and modifier events and compare them with worked values; the
 * later ones run a drag, swipe or pointer move and read back, in order, what was posted. Events
 * are made and posted through whichever backends are installed, so a test installs a recorder, a
 * failing event system or the simulated desktop before it calls the service. Common to the failure
 * tests is one rule: whatever was pressed is released, button first and then keys, before the
 * error reaches the caller.
 */
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/GestureService.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventRecorder.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventTapLocation.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/KeyboardLayout.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/InputGateTesting.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace tovik::automation {
namespace {

using platform::Point;
using platform::cg::EventType;

// Asks the path for each point by index, since a path works its points out on demand and holds no
// list to compare. Use it only on short paths: the 2^62-step one below would never finish here.
std::vector<Point> gesturePoints(const GestureService::Path& path) {
    std::vector<Point> points;
    for (std::int64_t i = 0; i < path.count(); ++i)
        points.push_back(path.point(i));
    return points;
}

// Changes just two values of the default profile, so expected numbers further down also depend on
// the rest of that default. Passing nullopt as the seed leaves the generator to take one from its
// clock.
HumanMouseProfileConfiguration seeded(std::optional<std::uint64_t> seed, double overshootProbability = 0.2) {
    auto configuration = HumanMouseProfileConfiguration::default_;
    configuration.randomSeed = seed;
    configuration.overshootProbability = overshootProbability;
    return configuration;
}

// Derives the distance from the two points so that it can't disagree with them: (0, 0) to (300,
// 400) gives 500. The duration is fixed at 250, the value the seeded test expects to find
// unchanged in the result.
HumanMousePath humanPath(Point start, Point target, std::int64_t steps,
                         HumanMouseProfileConfiguration profile) {
    return HumanMousePathGenerator{start, target, std::hypot(target.x - start.x, target.y - start.y),
                                   250,   steps,  profile}
        .generate();
}

TEST(GesturePaths, StraightPathsStepEvenlyAndEndAtTheTarget) {
    struct Row {
        Point from, to;
        std::int64_t steps;
        std::vector<Point> expected;
    };
    // The start is not among the points, and n steps give n points: (10, 40) to (0, 0) in two
    // steps moves by (-5, -20), giving (5, 20) and then the target. Zero steps is treated like one
    // step and yields the target alone. The last row uses fractions that binary floating point
    // can't hold exactly.
    const std::vector<Row> rows{
        {{0, 0}, {100, 0}, 4, {{25, 0}, {50, 0}, {75, 0}, {100, 0}}},
        {{0, 0}, {100, 0}, 1, {{100, 0}}},
        {{0, 0}, {100, 0}, 0, {{100, 0}}},
        {{10, 40}, {0, 0}, 2, {{5, 20}, {0, 0}}},
        {{0.1, 0.1},
         {0.3, 0.7},
         3,
         {{0.1 + (0.3 - 0.1) / 3, 0.1 + (0.7 - 0.1) / 3}, {0.23333333333333334, 0.5}, {0.3, 0.7}}},
    };
    for (const auto& row : rows) {
        const auto points = gesturePoints(GestureService::linearPath(row.from, row.to, row.steps));
        // Has to stop the test on a mismatch, because the loop below indexes the expected points
        // by the size of the computed ones.
        ASSERT_EQ(points.size(), row.expected.size()) << row.steps;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].x, row.expected[i].x, 1e-12) << row.steps << " point " << i;
            EXPECT_NEAR(points[i].y, row.expected[i].y, 1e-12) << row.steps << " point " << i;
        }
        // Compared without a tolerance, unlike the points before it: adding up rounded fractions
        // could land just beside the target, and a gesture has to finish on the exact point it was
        // given.
        EXPECT_EQ(points.back(), row.to) << "the end point exactly";
    }
    // A path of any length costs nothing until its points are asked for.
    const auto huge = GestureService::linearPath({0, 0}, {400, 0}, std::int64_t{1} << 62);
    EXPECT_EQ(huge.count(), std::int64_t{1} << 62);
    // Index i lies (i + 1) / count of the way along, so this index is one step past the middle.
    // That step is 400 / 2^62, too small to show in a double near 200, and the result is exactly
    // 200.
    EXPECT_EQ(huge.point(huge.count() / 2), (Point{200, 0}));
}

TEST(GesturePaths, StepDelaysSplitTheDurationAndSaturate) {
    struct Row {
        std::int64_t duration, steps;
        std::uint64_t expected;
    };
    // The delay lies between points, so the duration in milliseconds is divided by steps - 1 and
    // given in nanoseconds: 1000 ms over 11 steps has 10 gaps of 100000000 ns, and 1 ms over 4
    // steps is 1000000 / 3, cut to 333333. One step or none has no gap and gives 0 instead of
    // dividing by zero, as does a duration of zero or less. The largest duration would overflow
    // when turned into nanoseconds, so it stops at the largest unsigned value.
    const std::vector<Row> rows{
        {1000, 11, 100000000},
        {0, 11, 0},
        {-5, 11, 0},
        {1000, 1, 0},
        {1000, 0, 0},
        {1, 4, 333333},
        {std::numeric_limits<std::int64_t>::max(), 2, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GestureService::stepDelay(row.duration, row.steps), row.expected)
            << row.duration << " ms over " << row.steps;
}

TEST(GesturePaths, HumanPathsFollowTheirSeed) {
    // Values of the seeded curve, worked out apart from this code.
    struct Row {
        Point start, target;
        std::int64_t steps;
        HumanMouseProfileConfiguration profile;
        std::vector<Point> expected;
    };
    // The first row covers a distance of 500 with an overshoot probability of 1, the second a
    // distance of 100, which is too short for an overshoot. Any change to the order in which the
    // generator draws its random numbers, or to the default profile values it uses, moves these
    // points.
    const std::vector<Row> rows{
        {{0, 0},
         {300, 400},
         5,
         seeded(42, 1.0),
         {{12.820394099793786, 23.61958186694833},
          {102.36119465153165, 154.18242228618041},
          {248.18874299885815, 335.37627093074593},
          {299.93639609598898, 398.91435643254158},
          {300, 400}}},
        {{10, 20},
         {70, 100},
         4,
         seeded(7),
         {{17.001911171382993, 27.224925295929367},
          {47.558237110042427, 67.456322167468187},
          {68.580614964755398, 98.332194841957076},
          {70, 100}}},
    };
    for (const auto& row : rows) {
        const auto path = humanPath(row.start, row.target, row.steps, row.profile);
        EXPECT_EQ(path.duration, 250);
        ASSERT_EQ(path.points.size(), row.expected.size());
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_NEAR(path.points[i].x, row.expected[i].x, 1e-9) << i;
            EXPECT_NEAR(path.points[i].y, row.expected[i].y, 1e-9) << i;
        }
        // The curve may wander on its way, but the last point is replaced by or computed as the
        // exact target, so no tolerance is allowed here.
        EXPECT_EQ(path.points.back(), row.target);
        EXPECT_NE(path.points.front(), row.start);
    }

    const Point start{0, 0}, far{300, 400}, near{60, 80};
    // The step count is a request and not a promise: 200 steps over a distance of 500 come back as
    // 96 points. Code that plays a human path has to go by the number of points it received.
    EXPECT_EQ(humanPath(start, far, 200, seeded(1)).points.size(), 96U);
    EXPECT_EQ(humanPath(start, far, 1, seeded(1)).points, std::vector<Point>{far});
    // A move of 0.4 is too short to shape into a curve, so all 50 requested steps collapse into
    // the target alone.
    EXPECT_EQ(humanPath(start, {0.4, 0}, 50, seeded(1)).points, std::vector<Point>{(Point{0.4, 0})});
    // The same seed has to reproduce the whole path, and the next seed has to change it; the
    // comparisons with fixed values above rely on this.
    EXPECT_EQ(humanPath(start, far, 30, seeded(9)), humanPath(start, far, 30, seeded(9)));
    EXPECT_NE(humanPath(start, far, 30, seeded(9)), humanPath(start, far, 30, seeded(10)));
    // A seed of 0 is exchanged for this constant, so the two give the same path. The clock test
    // below meets the same exchange.
    EXPECT_EQ(humanPath(start, far, 30, seeded(0)), humanPath(start, far, 30, seeded(0x0123456789ABCDEF)));
    // Up to 120 points away no overshoot is drawn, so its probability changes nothing; beyond, it does.
    EXPECT_EQ(humanPath(start, near, 30, seeded(5, 0.0)), humanPath(start, near, 30, seeded(5, 1.0)));
    EXPECT_NE(humanPath(start, far, 30, seeded(5, 0.0)), humanPath(start, far, 30, seeded(5, 1.0)));
}

TEST(GesturePaths, AnUnseededPathTakesItsSeedFromTheClock) {
    struct Row {
        double referenceSeconds;
        std::uint64_t seed;
    };
    // The seed is the time since the reference date in microseconds: 1.5 s becomes 1500000. A time
    // before that date gives 0, and one too large for the type gives its maximum. The limits must
    // be applied before the conversion, since converting an out-of-range double to an integer is
    // undefined in C++.
    const std::vector<Row> rows{
        {1.5, 1500000},
        {0, 0},
        {-86400, 0},
        {1e300, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HumanMousePathGenerator::clockSeed(
                      platform::Date::fromReferenceDateSeconds(row.referenceSeconds)),
                  row.seed)
            << row.referenceSeconds;

    const HumanMousePathGenerator unseeded{{0, 0}, {300, 400}, 500, 100, 20, seeded(std::nullopt)};
    // The copy differs from the unseeded generator in its seed alone, so equal paths show that the
    // clock affects nothing but the seed.
    auto explicitly = unseeded;
    explicitly.profile.randomSeed = 1500000;
    EXPECT_EQ(unseeded.generate(platform::FixedWallClock(platform::Date::fromReferenceDateSeconds(1.5))),
              explicitly.generate());
    // 1970 lies before the reference date, so the clock yields 0 just as the negative row above
    // does, and the path must equal the one made from the constant that replaces 0.
    explicitly.profile.randomSeed = 0x0123456789ABCDEF;
    EXPECT_EQ(unseeded.generate(platform::FixedWallClock(platform::Date::fromSecondsSince1970(0))),
              explicitly.generate())
        << "a clock before 2001 seeds 0, which is replaced";
}

TEST(GestureModifiers, TokensAreTrimmedMatchedOnceAndFlagsRunInOrder) {
    // The list is split at commas, and each token is trimmed and compared without regard to case.
    // Here \" Cmd \" becomes command, alt becomes option and fn becomes function. The empty token
    // and the unknown hyper are skipped, and the second cmd is dropped, so four keys remain in the
    // order they first appeared.
    const auto keys = GestureService::heldModifierKeys(std::string(" Cmd ,shift,,alt,fn,cmd,hyper"));
    std::vector<std::string> names;
    for (const auto& key : keys)
        names.push_back(key.name);
    EXPECT_EQ(names, (std::vector<std::string>{"command", "shift", "option", "function"}));
    EXPECT_EQ(keys.front(),
              (GestureService::HeldModifierKey{"command", 55, platform::cg::EventFlags::command()}));
    // Newlines and tabs are trimmed like spaces. Duplicates are found after a token is mapped to
    // its key, so two different spellings of control still give one key.
    EXPECT_EQ(
        GestureService::heldModifierKeys(std::string("\nCONTROL\t,ctrl")),
        (std::vector<GestureService::HeldModifierKey>{{"control", 59, platform::cg::EventFlags::control()}}));
    EXPECT_TRUE(GestureService::heldModifierKeys(std::nullopt).empty());
    // A list with nothing usable in it counts as no modifiers and is not an error.
    EXPECT_TRUE(GestureService::heldModifierKeys(std::string("hyper, ,")).empty());

    const auto recorder = std::make_shared<platform::cg::EventRecorder>();
    platform::Backends backends;
    backends.events = recorder;
    // Must be in place before the modifier events are made, because making an event already goes
    // through the installed backends.
    const platform::ScopedBackends scoped(backends);
    const auto events = GestureService::makeModifierEvents(keys);
    struct Expected {
        EventType type;
        std::uint64_t flags;
    };
    // Each press carries its own flag and those of the keys already held: 0x100000 for command,
    // 0x120000 once shift adds 0x20000, 0x1A0000 once option adds 0x80000, and 0x9A0000 once
    // function adds 0x800000.
    const std::vector<Expected> downs{{EventType::keyDown, 0x100000},
                                      {EventType::keyDown, 0x120000},
                                      {EventType::keyDown, 0x1A0000},
                                      {EventType::keyDown, 0x9A0000}};
    // Releases run in the reverse order of the presses and carry only what is still held
    // afterwards. Letting go of function first leaves 0x1A0000, and letting go of command last
    // leaves 0.
    const std::vector<Expected> ups{{EventType::keyUp, 0x1A0000},
                                    {EventType::keyUp, 0x120000},
                                    {EventType::keyUp, 0x100000},
                                    {EventType::keyUp, 0}};
    ASSERT_EQ(events.down.size(), 4U);
    ASSERT_EQ(events.up.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events.down[i].type(), downs[i].type);
        EXPECT_EQ(events.down[i].flags().rawValue(), downs[i].flags) << "down " << i;
        EXPECT_EQ(events.up[i].type(), ups[i].type);
        EXPECT_EQ(events.up[i].flags().rawValue(), ups[i].flags) << "up " << i;
    }
    EXPECT_TRUE(GestureService::makeModifierEvents({}).down.empty());
}

// ---- Playback at the tap.

class GesturePlayback : public ::testing::Test {
protected:
    // Takes the simulated desktop's backends and swaps only the event system for the recorder. The
    // members it uses are declared above scoped, so they are complete by the time this body runs.
    GesturePlayback() {
        platform::Backends backends = desktop.backends();
        backends.events = recorder;
        scoped.emplace(backends);
    }

    std::vector<platform::cg::Event> posted() const {
        std::vector<platform::cg::Event> events;
        for (const auto& posting : recorder->postings())
            events.push_back(posting.event);
        return events;
    }
    std::vector<EventType> postedTypes() const {
        std::vector<EventType> types;
        for (const auto& event : posted())
            types.push_back(event.type());
        return types;
    }

    // The gestures' proofs read the simulated desktop, which has nothing at their points; the
    // events go to the recorder.
    platform::sim::Desktop desktop;
    // Shared with the installed backends. To start a fresh log, a test assigns a new recorder and
    // then installs backends that hold it; with only the first step done, events would still go to
    // the old recorder while posted() read the new one.
    std::shared_ptr<platform::cg::EventRecorder> recorder = std::make_shared<platform::cg::EventRecorder>();
    // Optional so that it can be filled in the constructor body and replaced during a test. It is
    // declared after the desktop and is therefore destroyed before it, which takes the backends
    // out of use while the desktop still exists.
    std::optional<platform::ScopedBackends> scoped;
    GestureService service;
};

TEST_F(GesturePlayback, ADragHoldsItsModifiersAndButtonAndReleasesThemInReverse) {
    // Zero duration means the points follow each other without a wait. Three steps over 30 put
    // them at 10, 20 and 30.
    DragOperationRequest request{
        {0, 0}, {30, 0}, 0, 3, std::string("cmd, shift"), DragButton::right, MouseMovementProfile::linear()};
    service.drag(request);
    EXPECT_EQ(postedTypes(),
              (std::vector<EventType>{EventType::keyDown, EventType::keyDown, EventType::rightMouseDown,
                                      EventType::rightMouseDragged, EventType::rightMouseDragged,
                                      EventType::rightMouseDragged, EventType::rightMouseUp, EventType::keyUp,
                                      EventType::keyUp}));
    const auto events = posted();
    // Indexes 0 and 1 are the two key presses, so the button goes down at index 2 at the start of
    // the drag. The first dragged point follows at 30 / 3 = 10, and the release at index 6 is at
    // the end point.
    EXPECT_EQ(events[2].location(), (Point{0, 0}));
    EXPECT_EQ(events[3].location(), (Point{10, 0}));
    EXPECT_EQ(events[6].location(), (Point{30, 0}));
    // Shift is let go first and leaves command's flag set; command follows and leaves none.
    EXPECT_EQ(events[7].flags().rawValue(), 0x100000U);
    EXPECT_EQ(events[8].flags().rawValue(), 0U);

    // Gives the swipe its own log, so that its first and last events can be found without counting
    // past those of the drag.
    recorder = std::make_shared<platform::cg::EventRecorder>();
    platform::Backends backends = desktop.backends();
    backends.events = recorder;
    scoped.emplace(backends);
    service.swipe({5, 5}, {5, 25}, 0, 2, MouseMovementProfile::human(seeded(3)));
    const auto types = postedTypes();
    // A human path chooses its own number of points, so only the ends are fixed: a press, at least
    // one event between, and the release on the target.
    ASSERT_GE(types.size(), 3U);
    EXPECT_EQ(types.front(), EventType::leftMouseDown);
    EXPECT_EQ(types.back(), EventType::leftMouseUp);
    EXPECT_EQ(posted().back().location(), (Point{5, 25}));
}

TEST_F(GesturePlayback, RefusalsPostNothingAndFailedEventsReleaseWhatWasPressed) {
    // Turns the outcome into text that can be compared in one line. Only platform::Error is
    // caught; an exception of another kind passes through and fails the test, and the fallback
    // text shows that nothing was thrown.
    const auto refused = [](auto&& operation) {
        try {
            operation();
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return std::string("no error");
    };
    // The service refuses a step count below one, although linearPath itself accepts 0 and answers
    // with the target. The message names the operation, so each entry point is checked with its
    // own wording.
    EXPECT_EQ(refused([&] {
                  service.swipe({0, 0}, {1, 1}, 0, 0, MouseMovementProfile::linear());
              }),
              "Invalid input: Swipe requires at least one step");
    EXPECT_EQ(refused([&] {
                  service.drag(DragOperationRequest{
                      {0, 0}, {1, 1}, 0, 0, std::nullopt, DragButton::left, MouseMovementProfile::linear()});
              }),
              "Invalid input: Drag requires at least one step");
    EXPECT_EQ(refused([&] {
                  service.moveMouse({1, 1}, 0, -3, MouseMovementProfile::linear());
              }),
              "Invalid input: Mouse move requires at least one step");
    // From here no event can be made. The modifiers are prepared before the mouse events, so the
    // drag fails on its key, and the message uses the mapped name option although the request said
    // alt.
    recorder->setCreationFails(true);
    EXPECT_EQ(
        refused([&] {
            service.drag(DragOperationRequest{
                {0, 0}, {1, 1}, 0, 2, std::string("alt"), DragButton::left, MouseMovementProfile::linear()});
        }),
        "Invalid input: Could not create option modifier event");
    // Playing the path directly leaves the modifiers out, so the first event that can't be made is
    // a mouse event, which is reported by a different error.
    EXPECT_EQ(refused([&] {
                  auto gate = platform::testing::anyTargetGate();
                  (void)GestureService::playDragPath(GestureService::linearPath({0, 0}, {4, 4}, 2), {0, 0},
                                                     ulmark::MouseButton::left, 0, gate);
              }),
              ulmark::UIAutomationError::failedToCreateEvent().localizedDescription());
    // Holds for all the calls above together: steps are checked and the first events are made
    // before anything is posted, so these failures leave nothing to release.
    EXPECT_TRUE(posted().empty());
    recorder->setCreationFails(false);
    // An empty path posts nothing at all.
    auto gate = platform::testing::anyTargetGate();
    // With no points there is no press either, yet the run is reported as posted, so that result
    // alone does not show that an event went out.
    EXPECT_EQ(GestureService::playDragPath(GestureService::Path::listed({}), {0, 0},
                                           ulmark::MouseButton::left, 0, gate),
              platform::cg::InputGate::Run::posted);
    EXPECT_TRUE(posted().empty());

    // A move is given no start and reads the pointer's position. From (3, 4) to (13, 4) in two
    // steps the first point is (8, 4); starting from the origin would give another value.
    recorder->setCursor({3, 4});
    service.moveMouse({13, 4}, 0, 2, MouseMovementProfile::linear());
    EXPECT_EQ(postedTypes(), (std::vector<EventType>{EventType::mouseMoved, EventType::mouseMoved}));
    EXPECT_EQ(posted().front().location(), (Point{8, 4})) << "from where the pointer was";
}

// Records what is posted at the tap; the mouse event made `failingMouseEvent`-th (from 1) fails.
class FailingMouseEventSystem final : public platform::cg::EventSystem {
public:
    explicit FailingMouseEventSystem(std::int64_t failingMouseEvent) : failing_(failingMouseEvent) {}
    std::optional<platform::cg::Event> createMouseEvent(const platform::cg::EventSource* source,
                                                        EventType type, Point location,
                                                        std::uint32_t button) override {
        // Counts every request for a mouse event, including the press and the release that a drag
        // makes in advance. Only the request whose number matches fails, and later ones succeed
        // again.
        if (++made_ == failing_)
            return std::nullopt;
        return EventSystem::createMouseEvent(source, type, location, button);
    }
    void post(platform::cg::EventTapLocation, const platform::cg::Event& event) override {
        posted.push_back(event);
    }
    // Events sent to a single process are dropped and would not show up in posted, which holds
    // only what went through the tap.
    void postToPid(std::int32_t, const platform::cg::Event&) override {}
    bool preflightPostEventAccess() override { return true; }
    bool requestPostEventAccess() override { return true; }
    std::shared_ptr<const platform::keyboard::KeyboardLayout> currentKeyboardLayout() override {
        return nullptr;
    }
    std::vector<platform::cg::Event> posted;

protected:
    Point cursorLocation() override { return {}; }

private:
    std::int64_t failing_;
    std::int64_t made_ = 0;
};

TEST(GestureFailures, ADraggedEventThatCannotBeMadeReleasesAtTheLastPointPostedAndTheKeys) {
    struct Row {
        std::int64_t failingMouseEvent; // the down and the up are made first
        Point releasedAt;
        std::size_t dragged;
    };
    // Four steps over 40 are 10 apart. Requests 1 and 2 are the press and the release, so failing
    // request 3 stops the drag before its first point and the button is released at the start.
    // Failing request 5 stops it at the third point, after 10 and 20 were posted, and the release
    // is at (20, 0). Because the release exists from the outset, letting go does not depend on
    // making another event.
    const std::vector<Row> rows{{3, {0, 0}, 0}, {5, {20, 0}, 2}};
    for (const auto& row : rows) {
        const auto events = std::make_shared<FailingMouseEventSystem>(row.failingMouseEvent);
        // The gesture's proofs read the simulated desktop, which has nothing at its points.
        platform::sim::Desktop desktop;
        platform::Backends backends = desktop.backends();
        backends.events = events;
        const platform::ScopedBackends scoped(backends);
        const GestureService service;
        EXPECT_THROW(service.drag(DragOperationRequest{{0, 0},
                                                       {40, 0},
                                                       0,
                                                       4,
                                                       std::string("shift"),
                                                       DragButton::left,
                                                       MouseMovementProfile::linear()}),
                     ulmark::UIAutomationError);
        std::vector<EventType> types;
        for (const auto& event : events->posted)
            types.push_back(event.type());
        std::vector<EventType> expected{EventType::keyDown, EventType::leftMouseDown};
        expected.insert(expected.end(), row.dragged, EventType::leftMouseDragged);
        expected.push_back(EventType::leftMouseUp);
        expected.push_back(EventType::keyUp);
        EXPECT_EQ(types, expected) << row.failingMouseEvent;
        ASSERT_GE(events->posted.size(), 2U);
        // The shift release comes last, so the button release is the one before it. Its position
        // is moved to the last point posted; leaving it at the end of the path would drop at a
        // place the drag never reached.
        EXPECT_EQ(events->posted[events->posted.size() - 2].location(), row.releasedAt)
            << row.failingMouseEvent;
    }
}

// The simulated desktop's input hook throws right after the counted event reached the session,
// so the post of that press fails although the press took effect.
TEST(GestureFailures, APressWhosePostThrowsIsReleasedWithEveryKeyPressedBeforeIt) {
    struct Row {
        std::int64_t throwingPost;
        std::vector<EventType> expected;
        std::vector<std::uint64_t> keyUpFlags;
    };
    const std::uint64_t command = platform::cg::EventFlags::commandMask;
    // A press counts as made once its post was attempted. When the first post throws, command
    // alone is released and shift is never pressed; when the second throws, both keys are
    // released; when the third throws, the button is released before them. Shift goes up first and
    // still carries command's flag, then command goes up with 0.
    const std::vector<Row> rows{
        {1, {EventType::keyDown, EventType::keyUp}, {0}},
        {2, {EventType::keyDown, EventType::keyDown, EventType::keyUp, EventType::keyUp}, {command, 0}},
        {3,
         {EventType::keyDown, EventType::keyDown, EventType::leftMouseDown, EventType::leftMouseUp,
          EventType::keyUp, EventType::keyUp},
         {command, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.throwingPost);
        platform::sim::Desktop desktop;
        const platform::ScopedBackends backends(desktop.backends());
        // Armed before the drag starts; the count refers to events posted from this moment on.
        desktop.setInputHook(row.throwingPost, [] { throw TovikError::serviceUnavailable("posting failed"); });
        const GestureService service;
        // The exception from the post has to arrive unchanged after the releases, so the caller
        // learns the real cause.
        EXPECT_THROW(service.drag(DragOperationRequest{{10, 10},
                                                       {50, 10},
                                                       0,
                                                       4,
                                                       std::string("cmd, shift"),
                                                       DragButton::left,
                                                       MouseMovementProfile::linear()}),
                     TovikError);

        std::vector<EventType> types;
        std::vector<std::uint64_t> keyUpFlags;
        for (const auto& posting : desktop.postedEvents()) {
            types.push_back(posting.event.type());
            if (posting.event.type() == EventType::keyUp)
                keyUpFlags.push_back(posting.event.flags().rawValue());
            // No dragged point was posted in any of these rows, so the last position reached is
            // that of the press.
            if (posting.event.type() == EventType::leftMouseUp) {
                EXPECT_EQ(posting.event.location(), (Point{10, 10})) << "released where it was pressed";
            }
        }
        EXPECT_EQ(types, row.expected);
        EXPECT_EQ(keyUpFlags, row.keyUpFlags);
        // The list of events shows what was sent; this asks the desktop for the resulting state,
        // which is what a user would feel as a stuck key or button.
        const auto events = platform::cg::eventSystem();
        for (const std::uint16_t key : {platform::keyboard::keycode::command, platform::keyboard::keycode::shift})
            EXPECT_FALSE(events->keyState(platform::cg::EventSource::hidSystemState, key)) << key;
        EXPECT_FALSE(events->buttonState(platform::cg::EventSource::hidSystemState, 0));
    }
}

// A drag is aimed at what lies at its start and its end when it begins: a window of another
// application that arrives over the drop point while the button is held gets nothing but the
// release, at the last point the drag reached, and the drag fails as indeterminate; one that
// arrives right before the release gets the release where the drag ended, which is then no drop
// the drag claims. A window already there when a drag begins is what that drag is aimed at.
TEST(GestureTargets, AWindowArrivingOverTheDropPointTakesNoDrop) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends backends(desktop.backends());
    const auto editor = desktop.launch(platform::testing::editorApp());
    desktop.activate(editor);
    const auto otherPid = desktop.launch(platform::testing::mixerApp());
    platform::sim::Desktop::WindowSpec cover;
    cover.name = "cover";
    // Spans x from 250 to 310 and y from 120 to 180, so it covers the drop point (280, 150) but
    // not the start (130, 150) or the dragged points at 180 and 230.
    cover.frame = platform::Rect(250, 120, 60, 60);
    const GestureService service;
    const DragOperationRequest request{
        {130, 150}, {280, 150}, 0, 3, std::nullopt, DragButton::left, MouseMovementProfile::linear()};
    struct Case {
        const char* name;
        std::int64_t arrivesAfter; // posted events
        std::vector<EventType> posted;
        Point releasedAt;
    };
    // The points are 50 apart: 180, 230 and 280. In the first case the window appears after the
    // press and the point at 180, and the drag stops there even though its next point, 230, is not
    // covered: the targets are checked again before each post, not just the point about to be
    // used. In the second case only the release is left.
    const std::vector<Case> cases{
        {"after the press and the first dragged point",
         2,
         {EventType::leftMouseDown, EventType::leftMouseDragged, EventType::leftMouseUp},
         {180, 150}},
        {"after the last dragged point, right before the release",
         4,
         {EventType::leftMouseDown, EventType::leftMouseDragged, EventType::leftMouseDragged,
          EventType::leftMouseDragged, EventType::leftMouseUp},
         {280, 150}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both cases use the same desktop, whose log keeps growing, so each looks only at the
        // events posted after this mark.
        const auto since = desktop.postedEvents().size();
        std::optional<std::uint32_t> coverID;
        desktop.setInputHook(row.arrivesAfter, [&] { coverID = desktop.openWindow(otherPid, cover); });
        std::optional<DesktopActionFailure> failure;
        // The failure is caught inside the main-domain call and copied out, so that the checks can
        // run after the call has returned.
        platform::MainActor::run([&] {
            try {
                service.drag(request);
            } catch (const DesktopActionFailure& thrown) {
                failure = thrown;
            }
        });
        ASSERT_TRUE(failure);
        // Part of the gesture had already been posted, so it can be reported neither as done nor
        // as not having happened.
        EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
        EXPECT_EQ(failure->message(), "What lies at the gesture's points changed while it was under way.");
        const auto postings = desktop.postedEvents();
        std::vector<EventType> types;
        for (std::size_t index = since; index < postings.size(); ++index)
            types.push_back(postings[index].event.type());
        EXPECT_EQ(types, row.posted);
        EXPECT_EQ(postings.back().event.location(), row.releasedAt) << "released where it reached";
        EXPECT_FALSE(platform::cg::eventSystem()->buttonState(platform::cg::EventSource::hidSystemState, 0));
        ASSERT_TRUE(coverID);
        // Clears the drop point for the next case. If the window stayed, the next drag would find
        // it there at its start and accept it as its target.
        desktop.closeWindow(*coverID);
    }
    (void)desktop.openWindow(otherPid, cover);
    const auto before = desktop.postedEvents().size();
    const DragOperationRequest fromCover{
        {280, 150}, {130, 150}, 0, 3, std::nullopt, DragButton::left, MouseMovementProfile::linear()};
    // The cover is there when the drag begins: it is what the drag is aimed at, and it goes out.
    platform::MainActor::run([&] { service.drag(fromCover); });
    // One press, three dragged points and one release; the request has no modifiers.
    EXPECT_EQ(desktop.postedEvents().size() - before, 5U);
}

// The modifier keys of a drag go only to the application frontmost when it began, and, begun with
// none in front, only while none is: an application that comes to the front after the first key
// went down gets no second key and no press, the key that went down is released, and the drag
// fails naming what happened.
TEST(GestureTargets, ADragsModifierKeysGoOnlyToTheApplicationFrontmostWhenItBegan) {
    struct Case {
        const char* name;
        bool beginsWithOneInFront;
        std::string cause;
    };
    // The two causes differ because there are two rules: with an application in front at the
    // start, that one must stay in front; with none, none may come forward.
    const std::vector<Case> cases{
        {"begun with the editor in front, the mixer comes", true,
         "The application frontmost when the gesture began no longer is."},
        {"begun with none in front, the mixer comes", false,
         "An application came to the front after the gesture began."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        platform::sim::Desktop desktop;
        const platform::ScopedBackends backends(desktop.backends());
        const auto editor = desktop.launch(platform::testing::editorApp());
        const auto mixer = desktop.launch(platform::testing::mixerApp());
        if (row.beginsWithOneInFront)
            desktop.activate(editor);
        // Confirms the starting condition, which relies on launching an application not bringing
        // it to the front.
        ASSERT_EQ(platform::workspace::backend()->frontmostApplication() != nullptr,
                  row.beginsWithOneInFront);
        // Right after the first modifier went down.
        desktop.setInputHook(1, [&] { desktop.activate(mixer); });
        std::optional<DesktopActionFailure> failure;
        platform::MainActor::run([&] {
            try {
                GestureService().drag(DragOperationRequest{{130, 150},
                                                           {180, 150},
                                                           0,
                                                           2,
                                                           std::string("cmd, shift"),
                                                           DragButton::left,
                                                           MouseMovementProfile::linear()});
            } catch (const DesktopActionFailure& thrown) {
                failure = thrown;
            }
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
        EXPECT_EQ(failure->causeDescription(), row.cause);
        std::vector<EventType> types;
        for (const auto& posting : desktop.postedEvents())
            types.push_back(posting.event.type());
        // Only the first key went down, so it alone goes up. Shift and the button are missing
        // because the check comes before each further press.
        EXPECT_EQ(types, (std::vector<EventType>{EventType::keyDown, EventType::keyUp}));
        EXPECT_FALSE(platform::cg::eventSystem()->keyState(platform::cg::EventSource::hidSystemState,
                                                           platform::keyboard::keycode::command));
    }
}

// A drag of 2^62 steps without a duration is one long run of points: it lets other main-domain
// work in between points, ends when cancelled, and lets go of the button and the keys.
TEST(GestureCancellation, AnEndlessDragYieldsAndReleasesEverythingWhenCancelled) {
    // Declared before the desktop, which is given its poster, so that it is still there when the
    // desktop is destroyed.
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    desktop.setPostToMain(queue.poster());
    const platform::ScopedBackends backends(desktop.backends());
    const GestureService service;
    // Lets the test thread wait until the drag is truly under way; cancelling earlier could end it
    // before the button was pressed and prove nothing about its release.
    platform::Latch dragging(1);
    // The modifier down, the button down and the first dragged point.
    desktop.setInputHook(3, [&] { dragging.countDown(); });
    const DragOperationRequest request{{100, 100},
                                       {500, 100},
                                       0,
                                       std::int64_t{1} << 62,
                                       std::string("cmd"),
                                       DragButton::left,
                                       MouseMovementProfile::linear()};
    // Runs apart from the test thread, which has to stay free to wait, to ask for the main domain
    // and to cancel.
    auto task =
        platform::Task<void>::detached([&] { platform::MainActor::run([&] { service.drag(request); }); });
    ASSERT_TRUE(dragging.wait());
    // Can only return if the drag gives up the main domain between points; a drag that held on to
    // it would keep this call waiting for the whole 2^62 steps.
    EXPECT_TRUE(platform::MainActor::run([] { return true; })) << "other main-domain work got in";
    task.cancel();
    // Waits for the drag to end and rethrows how it ended. The events are read only after this,
    // when no more of them are being posted.
    EXPECT_THROW(task.value(), platform::CancellationError);

    std::vector<platform::cg::Event> events;
    for (const auto& posting : desktop.postedEvents())
        events.push_back(posting.event);
    // The least a cancelled drag can leave is key down, button down, one dragged point, button up
    // and key up. The indexing from both ends below needs these five.
    ASSERT_GE(events.size(), 5U);
    // A generous limit far below 2^62: it shows that cancellation ended the drag, without
    // depending on how many points the machine managed before that.
    EXPECT_LT(events.size(), 100000000U);
    EXPECT_EQ(events.front().type(), EventType::keyDown);
    EXPECT_EQ(events[1].type(), EventType::leftMouseDown);
    // Counted from the end, because the number of dragged points varies from run to run: key up is
    // last, button up comes before it, and the last dragged point before that.
    const auto& up = events[events.size() - 2];
    EXPECT_EQ(up.type(), EventType::leftMouseUp);
    EXPECT_EQ(up.location(), events[events.size() - 3].location()) << "released at the last point posted";
    EXPECT_EQ(events[events.size() - 3].type(), EventType::leftMouseDragged);
    EXPECT_EQ(events.back().type(), EventType::keyUp);
    EXPECT_EQ(events.back().flags().rawValue(), 0U);
}

} // namespace
} // namespace tovik::automation
