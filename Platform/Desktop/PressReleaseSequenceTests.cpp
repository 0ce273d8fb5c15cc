#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/PressReleaseSequence.hpp"

namespace {

using platform::cg::Event;
using platform::cg::EventField;
using platform::cg::EventFlags;
using platform::cg::EventType;
using platform::cg::PressReleaseSequence;
using Lines = std::vector<std::string>;

Event sequenceKey(std::uint16_t code, bool down, EventFlags flags) {
    Event event(down ? EventType::keyDown : EventType::keyUp, {0, 0}, 0);
    event.setIntegerValueField(EventField::keyboardEventKeycode, code);
    event.setFlags(flags);
    return event;
}

Event sequenceButton(EventType type) {
    Event event(type, {5, 5}, 0);
    event.setIntegerValueField(EventField::mouseEventButtonNumber, 0);
    return event;
}

// Command and Shift held around a left click: the shape of a modifier click.
std::vector<Event> modifierClickEvents() {
    const EventFlags command = EventFlags::command();
    const EventFlags both = EventFlags::command() | EventFlags::shift();
    return {sequenceKey(55, true, command),           sequenceKey(56, true, both),
            sequenceButton(EventType::leftMouseDown), sequenceButton(EventType::leftMouseUp),
            sequenceKey(56, false, command),          sequenceKey(55, false, EventFlags())};
}

std::string sequenceLine(const Event& event) {
    switch (event.type()) {
    case EventType::keyDown:
    case EventType::keyUp:
        return std::string(event.type() == EventType::keyDown ? "down " : "up ") +
               std::to_string(event.integerValueField(EventField::keyboardEventKeycode)) + " " +
               std::to_string(event.flags().rawValue());
    case EventType::leftMouseDown:
        return "press";
    case EventType::leftMouseUp:
        return "release";
    default:
        return "other";
    }
}

// Records every post in order and throws after recording the posts whose numbers (from 1) it
// was given, as a session that took the event but failed to say so.
struct ThrowingPoster {
    std::set<std::int64_t> throwingPosts;
    Lines posted;

    PressReleaseSequence::Poster poster() {
        return [this](const Event& event) {
            posted.push_back(sequenceLine(event));
            if (throwingPosts.contains(static_cast<std::int64_t>(posted.size())))
                throw platform::ErrorObject("SimulatedSession", static_cast<std::int64_t>(posted.size()));
        };
    }
};

// The posts that leave something down: every press without a later release of its own.
std::multiset<std::string> sequenceStillHeld(const Lines& posted) {
    std::multiset<std::string> held;
    for (const std::string& line : posted) {
        if (line.starts_with("down ") || line == "press") {
            held.insert(line == "press" ? "button" : line.substr(5, line.find(' ', 5) - 5));
        } else if (line.starts_with("up ") || line == "release") {
            const auto found =
                held.find(line == "release" ? "button" : line.substr(3, line.find(' ', 3) - 3));
            if (found != held.end())
                held.erase(found);
        }
    }
    return held;
}

std::int64_t thrownCode(const std::function<void()>& run) {
    try {
        run();
    } catch (const platform::Error& error) {
        return error.code();
    }
    return 0;
}

constexpr std::uint64_t kSequenceCommand = EventFlags::commandMask;
constexpr std::uint64_t kSequenceBoth = EventFlags::commandMask | EventFlags::shiftMask;

TEST(PressReleaseSequence, APostThatThrowsIsFollowedByTheReleasesOfEverythingStillHeld) {
    const std::string commandDown = "down 55 " + std::to_string(kSequenceCommand);
    const std::string shiftDown = "down 56 " + std::to_string(kSequenceBoth);
    const std::string shiftUp = "up 56 " + std::to_string(kSequenceCommand);
    const std::string commandUp = "up 55 0";
    struct Row {
        std::int64_t throwingPost;
        Lines expected;
    };
    const std::vector<Row> rows{
        {1, {commandDown, commandUp}},
        {2, {commandDown, shiftDown, shiftUp, commandUp}},
        {3, {commandDown, shiftDown, "press", "release", shiftUp, commandUp}},
        {4, {commandDown, shiftDown, "press", "release", shiftUp, commandUp}},
        {5, {commandDown, shiftDown, "press", "release", shiftUp, commandUp}},
        {6, {commandDown, shiftDown, "press", "release", shiftUp, commandUp}},
    };
    const auto events = modifierClickEvents();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.throwingPost);
        ThrowingPoster session{{row.throwingPost}, {}};
        EXPECT_EQ(thrownCode([&] { PressReleaseSequence::post(events, session.poster()); }),
                  row.throwingPost);
        EXPECT_EQ(session.posted, row.expected);
        EXPECT_TRUE(sequenceStillHeld(session.posted).empty());
    }
}

TEST(PressReleaseSequence, WorkBetweenPostsThatThrowsReleasesWhatWasHandedOverBeforeIt) {
    const std::string commandDown = "down 55 " + std::to_string(kSequenceCommand);
    const std::string shiftDown = "down 56 " + std::to_string(kSequenceBoth);
    const std::string shiftUp = "up 56 " + std::to_string(kSequenceCommand);
    struct Row {
        std::int64_t throwingBefore;
        Lines expected;
    };
    const std::vector<Row> rows{
        {0, {}},
        {1, {commandDown, "up 55 0"}},
        {3, {commandDown, shiftDown, "press", "release", shiftUp, "up 55 0"}},
        {5, {commandDown, shiftDown, "press", "release", shiftUp, "up 55 0"}},
    };
    const auto events = modifierClickEvents();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.throwingBefore);
        ThrowingPoster session;
        std::vector<std::int64_t> seen;
        EXPECT_EQ(thrownCode([&] {
                      PressReleaseSequence::post(events, session.poster(), [&](std::int64_t index) {
                          seen.push_back(index);
                          if (index == row.throwingBefore)
                              throw platform::ErrorObject("SimulatedHold", 99);
                      });
                  }),
                  99);
        EXPECT_EQ(session.posted, row.expected);
        // The work runs once before each event, up to the one it stopped.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(row.throwingBefore + 1));
    }
}

TEST(PressReleaseSequence, AReleaseThatThrowsIsPassedOverAndTheFirstErrorIsReported) {
    // The shift-down throws, then the clean-up's shift-up throws too: the command-up still goes
    // out and the shift-down's error is the one reported.
    ThrowingPoster session{{2, 3}, {}};
    EXPECT_EQ(thrownCode([&] { PressReleaseSequence::post(modifierClickEvents(), session.poster()); }), 2);
    EXPECT_EQ(session.posted, (Lines{"down 55 " + std::to_string(kSequenceCommand),
                                     "down 56 " + std::to_string(kSequenceBoth),
                                     "up 56 " + std::to_string(kSequenceCommand), "up 55 0"}));
}

TEST(PressReleaseSequence, ARunThatFinishesPostsEveryEventOnceAndARepeatedPressIsReleasedEachTime) {
    ThrowingPoster session;
    PressReleaseSequence::post(modifierClickEvents(), session.poster());
    EXPECT_EQ(session.posted.size(), 6U);

    // A double click: after the second press threw, only its own release is still due.
    const std::vector<Event> doubleClick{
        sequenceButton(EventType::leftMouseDown), sequenceButton(EventType::leftMouseUp),
        sequenceButton(EventType::leftMouseDown), sequenceButton(EventType::leftMouseUp)};
    ThrowingPoster clicks{{3}, {}};
    EXPECT_EQ(thrownCode([&] { PressReleaseSequence::post(doubleClick, clicks.poster()); }), 3);
    EXPECT_EQ(clicks.posted, (Lines{"press", "release", "press", "release"}));

    // Released by hand after the first two were handed over, with the plan's flags.
    ThrowingPoster released;
    PressReleaseSequence::releaseHeld(modifierClickEvents(), 2, released.poster());
    EXPECT_EQ(released.posted, (Lines{"up 56 " + std::to_string(kSequenceCommand), "up 55 0"}));
}

} // namespace
