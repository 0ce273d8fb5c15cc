#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventRecorder.hpp"
#include "Platform/Desktop/EventStateTables.hpp"

namespace {

using platform::Point;
using platform::cg::Event;
using platform::cg::EventField;
using platform::cg::EventFlags;
using platform::cg::EventRecorder;
using platform::cg::EventSource;
using platform::cg::EventTapLocation;
using platform::cg::EventType;

constexpr std::int32_t combined = EventSource::combinedSessionState;
constexpr std::int32_t hid = EventSource::hidSystemState;

Event scrollEvent() { return Event(EventType::scrollWheel, Point{0, 0}, 0); }

TEST(EventFields, ScrollDeltasKeepTheLowThirtyTwoBitsOfAnIntegerWrite) {
    constexpr std::int64_t two31 = std::int64_t{1} << 31;
    constexpr std::int64_t two32 = std::int64_t{1} << 32;
    struct Case {
        std::int64_t written;
        std::int64_t readBack;
    };
    const Case cases[] = {
        {0, 0},
        {-3, -3},
        {two31 - 1, two31 - 1},
        {-two31, -two31},
        {two31, -two31},
        {-two31 - 1, two31 - 1},
        {two32, 0},
        {two32 + 5, 5},
        {std::numeric_limits<std::int64_t>::max(), -1},
        {std::numeric_limits<std::int64_t>::min(), 0},
    };
    for (const std::uint32_t field : {EventField::scrollWheelEventDeltaAxis1, EventField::scrollWheelEventDeltaAxis2,
                                      EventField::scrollWheelEventDeltaAxis3}) {
        for (const Case& c : cases) {
            Event event = scrollEvent();
            event.setIntegerValueField(field, c.written);
            EXPECT_EQ(event.integerValueField(field), c.readBack) << "field " << field << " written " << c.written;
        }
    }
}

TEST(EventFields, ScrollDeltasTruncateARealWriteBeforeNarrowing) {
    struct Case {
        double written;
        std::int64_t readBack;
    };
    const Case cases[] = {
        {-9.9, -9},
        {2.5, 2},
        {3e10, 30000000000 - 7 * (std::int64_t{1} << 32)}, // 3e10 wraps
        {std::nan(""), 0},
        {1e300, -1}, // clamped to the 64-bit maximum, whose low 32 bits are all ones
    };
    for (const Case& c : cases) {
        Event event = scrollEvent();
        event.setDoubleValueField(EventField::scrollWheelEventDeltaAxis1, c.written);
        EXPECT_EQ(event.integerValueField(EventField::scrollWheelEventDeltaAxis1), c.readBack) << c.written;
    }
}

TEST(EventFields, OtherFieldsKeepSixtyFourBitsAndConvertBetweenIntegerAndReal) {
    Event event(EventType::leftMouseDown, Point{1, 2}, 0);
    EXPECT_EQ(event.integerValueField(EventField::mouseEventClickState), 0);
    EXPECT_EQ(event.doubleValueField(EventField::mouseEventPressure), 0.0);

    event.setIntegerValueField(EventField::eventSourceUserData, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(event.integerValueField(EventField::eventSourceUserData), std::numeric_limits<std::int64_t>::max());

    event.setDoubleValueField(EventField::mouseEventPressure, 2.0);
    EXPECT_EQ(event.doubleValueField(EventField::mouseEventPressure), 2.0);
    EXPECT_EQ(event.integerValueField(EventField::mouseEventPressure), 2);

    event.setDoubleValueField(91, -7.75);
    EXPECT_EQ(event.integerValueField(91), -7);
    event.setDoubleValueField(91, -1e300);
    EXPECT_EQ(event.integerValueField(91), std::numeric_limits<std::int64_t>::min());

    event.setIntegerValueField(EventField::mouseEventClickState, 3);
    EXPECT_EQ(event.doubleValueField(EventField::mouseEventClickState), 3.0);
    // A later write of the other kind replaces the value.
    event.setDoubleValueField(EventField::mouseEventClickState, 0.5);
    EXPECT_EQ(event.integerValueField(EventField::mouseEventClickState), 0);
}

TEST(EventUnicode, KeepsUtf16CodeUnitsAndReportsTheFullLengthOfABoundedRead) {
    Event event(EventType::keyDown, Point{}, 0);
    const std::u16string text = u"a\U0001F600"; // a surrogate pair after one unit
    ASSERT_EQ(text.size(), 3u);
    event.keyboardSetUnicodeString(text);
    EXPECT_EQ(event.keyboardUnicodeString(), (std::u16string{u'a', char16_t{0xD83D}, char16_t{0xDE00}}));

    struct Case {
        std::int64_t maxLength;
        std::u16string text;
    };
    const Case cases[] = {
        {10, text},
        {3, text},
        {2, std::u16string{u'a', char16_t{0xD83D}}}, // the pair is cut, as the platform's copy does
        {0, u""},
        {-1, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(event.keyboardGetUnicodeString(c.maxLength), (Event::UnicodeStringRead{c.text, 3})) << c.maxLength;
    }

    event.keyboardSetUnicodeString(u"b");
    EXPECT_EQ(event.keyboardUnicodeString(), u"b");
}

TEST(EventFlagsTests, CombineWithThePlatformBitValues) {
    EXPECT_EQ((EventFlags::shift() | EventFlags::alternate()).rawValue(), 0xA0000u);
    EXPECT_EQ((EventFlags::command() | EventFlags::shift()).rawValue(), 0x120000u);
    EXPECT_EQ((EventFlags::control() | EventFlags::secondaryFn()).rawValue(), 0x840000u);
    EXPECT_EQ((EventFlags::alphaShift() | EventFlags::numericPad() | EventFlags::help()).rawValue(), 0x610000u);

    const EventFlags chord = EventFlags::command() | EventFlags::shift();
    EXPECT_TRUE(chord.contains(EventFlags::command()));
    EXPECT_TRUE(chord.contains(chord));
    EXPECT_FALSE(chord.contains(EventFlags::command() | EventFlags::alternate()));
    EXPECT_EQ(chord.removing(EventFlags::shift()), EventFlags::command());
    EXPECT_TRUE(chord.removing(chord).isEmpty());
    EXPECT_EQ(chord & EventFlags(0x20000), EventFlags::shift());
}

TEST(EventCreation, MouseEventsTakeTheButtonOnlyForOtherButtonTypes) {
    EventRecorder system;
    struct Case {
        EventType type;
        std::uint32_t requested;
        std::int64_t button;
    };
    const Case cases[] = {
        {EventType::leftMouseDown, 5, 0},    {EventType::leftMouseUp, 1, 0},
        {EventType::leftMouseDragged, 2, 0}, {EventType::mouseMoved, 3, 0},
        {EventType::rightMouseDown, 0, 1},   {EventType::rightMouseUp, 5, 1},
        {EventType::rightMouseDragged, 2, 1}, {EventType::otherMouseDown, 2, 2},
        {EventType::otherMouseUp, 2, 2},     {EventType::otherMouseDragged, 7, 7},
    };
    for (const Case& c : cases) {
        const auto event = system.createMouseEvent(nullptr, c.type, Point{10, -20}, c.requested);
        ASSERT_TRUE(event) << platform::rawValue(c.type);
        EXPECT_EQ(event->type(), c.type);
        EXPECT_EQ(event->location(), (Point{10, -20}));
        EXPECT_EQ(event->integerValueField(EventField::mouseEventButtonNumber), c.button) << platform::rawValue(c.type);
        EXPECT_TRUE(event->flags().isEmpty());
    }
    for (const EventType type : {EventType::null, EventType::keyDown, EventType::keyUp, EventType::flagsChanged,
                                 EventType::scrollWheel}) {
        EXPECT_FALSE(system.createMouseEvent(nullptr, type, Point{}, 0)) << platform::rawValue(type);
    }
}

TEST(EventCreation, KeyboardScrollAndNullEventsSitAtTheCursor) {
    EventRecorder system;
    system.setCursor(Point{300, 40});

    const auto key = system.createKeyboardEvent(nullptr, 56, false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->type(), EventType::keyUp);
    EXPECT_EQ(key->integerValueField(EventField::keyboardEventKeycode), 56);
    EXPECT_EQ(key->location(), (Point{300, 40}));

    const auto empty = system.createEvent(nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->type(), EventType::null);
    EXPECT_EQ(empty->location(), (Point{300, 40}));

    const auto lines = system.createScrollWheelEvent(nullptr, Event::ScrollUnit::line, 2, -3, 4, 9);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->location(), (Point{300, 40}));
    EXPECT_EQ(lines->integerValueField(EventField::scrollWheelEventDeltaAxis1), -3);
    EXPECT_EQ(lines->integerValueField(EventField::scrollWheelEventDeltaAxis2), 4);
    EXPECT_EQ(lines->integerValueField(EventField::scrollWheelEventDeltaAxis3), 0); // beyond the wheel count
    EXPECT_EQ(lines->integerValueField(EventField::scrollWheelEventIsContinuous), 0);

    const auto pixels = system.createScrollWheelEvent(nullptr, Event::ScrollUnit::pixel, 1, 7, 8, 9);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->integerValueField(EventField::scrollWheelEventDeltaAxis1), 7);
    EXPECT_EQ(pixels->integerValueField(EventField::scrollWheelEventDeltaAxis2), 0);
    EXPECT_EQ(pixels->integerValueField(EventField::scrollWheelEventIsContinuous), 1);

    EXPECT_FALSE(system.createScrollWheelEvent(nullptr, Event::ScrollUnit::line, 0, 1, 0, 0));
    EXPECT_FALSE(system.createScrollWheelEvent(nullptr, Event::ScrollUnit::line, 4, 1, 0, 0));
}

TEST(EventCreation, SourcesStampTheirStateAndUserData) {
    EventRecorder system;
    EXPECT_EQ(system.createSource(combined)->sourceStateID(), combined);
    EXPECT_EQ(system.createSource(hid)->sourceStateID(), hid);
    EXPECT_EQ(system.createSource(2), nullptr);
    EXPECT_EQ(system.createSource(-2), nullptr);

    const auto first = system.createSource(EventSource::privateState);
    const auto second = system.createSource(EventSource::privateState);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isPrivate());
    EXPECT_GT(first->sourceStateID(), hid);
    EXPECT_NE(first->sourceStateID(), second->sourceStateID());

    first->setUserData(0x7123456789);
    const auto event = system.createKeyboardEvent(first.get(), 0, true);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->integerValueField(EventField::eventSourceUserData), 0x7123456789);
    EXPECT_EQ(event->integerValueField(EventField::eventSourceStateID), first->sourceStateID());
}

TEST(EventCreation, FailsEverywhereWhileTheBackendRefuses) {
    EventRecorder system;
    system.setCreationFails(true);
    EXPECT_EQ(system.createSource(hid), nullptr);
    EXPECT_FALSE(system.createEvent(nullptr));
    EXPECT_FALSE(system.createKeyboardEvent(nullptr, 0, true));
    EXPECT_FALSE(system.createMouseEvent(nullptr, EventType::leftMouseDown, Point{}, 0));
    EXPECT_FALSE(system.createScrollWheelEvent(nullptr, Event::ScrollUnit::line, 1, 1, 0, 0));
    system.setCreationFails(false);
    EXPECT_TRUE(system.createEvent(nullptr));
}

class EventCounting : public ::testing::Test {
protected:
    Event make(EventType type, std::int64_t keyOrButton = 0, const EventSource* source = nullptr) {
        std::optional<Event> event;
        if (type == EventType::keyDown || type == EventType::keyUp) {
            event = system.createKeyboardEvent(source, static_cast<std::uint16_t>(keyOrButton), type == EventType::keyDown);
        } else if (type == EventType::scrollWheel) {
            event = system.createScrollWheelEvent(source, Event::ScrollUnit::line, 1, 1, 0, 0);
        } else {
            event = system.createMouseEvent(source, type, Point{5, 5}, static_cast<std::uint32_t>(keyOrButton));
        }
        return *event;
    }

    EventRecorder system;
};

TEST_F(EventCounting, HidTapPostsCountInBothSessionTablesAndModifierKeysCountAsFlagChanges) {
    for (const Event& event : {make(EventType::leftMouseDown), make(EventType::leftMouseUp), make(EventType::keyDown, 56),
                               make(EventType::keyDown, 0), make(EventType::keyUp, 0), make(EventType::keyUp, 56),
                               make(EventType::scrollWheel)}) {
        system.post(EventTapLocation::hidEventTap, event);
    }
    struct Case {
        EventType type;
        std::uint32_t count;
    };
    const Case cases[] = {{EventType::leftMouseDown, 1}, {EventType::leftMouseUp, 1}, {EventType::keyDown, 1},
                          {EventType::keyUp, 1},         {EventType::flagsChanged, 2}, {EventType::scrollWheel, 1},
                          {EventType::rightMouseDown, 0}};
    for (const std::int32_t state : {combined, hid}) {
        for (const Case& c : cases) {
            EXPECT_EQ(system.counterForEventType(state, c.type), c.count)
                << "state " << state << " type " << platform::rawValue(c.type);
        }
    }
    EXPECT_EQ(system.counterForEventType(42, EventType::keyDown), 0u); // unknown state id
}

TEST_F(EventCounting, SessionAndProcessPostsReachFewerTablesButAlwaysTheirPrivateSource) {
    const auto source = system.createSource(EventSource::privateState);
    const std::int32_t own = source->sourceStateID();
    EXPECT_EQ(system.counterForEventType(own, EventType::leftMouseUp), 0u);

    system.post(EventTapLocation::sessionEventTap, make(EventType::leftMouseUp, 0, source.get()));
    system.postToPid(4194305, make(EventType::leftMouseUp, 0, source.get()));
    system.post(EventTapLocation::hidEventTap, make(EventType::leftMouseUp)); // no source

    EXPECT_EQ(system.counterForEventType(combined, EventType::leftMouseUp), 2u);
    EXPECT_EQ(system.counterForEventType(hid, EventType::leftMouseUp), 1u);
    EXPECT_EQ(system.counterForEventType(own, EventType::leftMouseUp), 2u);
}

TEST_F(EventCounting, APrivateTableLastsAsLongAsItsSource) {
    auto source = system.createSource(EventSource::privateState);
    const std::int32_t own = source->sourceStateID();
    const Event event = make(EventType::keyDown, 0, source.get());
    system.post(EventTapLocation::hidEventTap, event);
    EXPECT_EQ(system.counterForEventType(own, EventType::keyDown), 1u);
    EXPECT_TRUE(system.keyState(own, 0));

    source.reset();
    system.post(EventTapLocation::hidEventTap, event); // the event outlives its source
    EXPECT_EQ(system.counterForEventType(own, EventType::keyDown), 0u);
    EXPECT_FALSE(system.keyState(own, 0));
    EXPECT_EQ(system.counterForEventType(combined, EventType::keyDown), 2u);
}

TEST_F(EventCounting, KeyAndButtonStateFollowPressesAndReleases) {
    system.post(EventTapLocation::hidEventTap, make(EventType::keyDown, 55));
    system.post(EventTapLocation::hidEventTap, make(EventType::rightMouseDown));
    system.post(EventTapLocation::hidEventTap, make(EventType::otherMouseDown, 4));
    EXPECT_TRUE(system.keyState(combined, 55));
    EXPECT_TRUE(system.keyState(hid, 55));
    EXPECT_FALSE(system.keyState(combined, 56));
    EXPECT_TRUE(system.buttonState(combined, 1));
    EXPECT_TRUE(system.buttonState(combined, 4));
    EXPECT_FALSE(system.buttonState(combined, 0));

    system.post(EventTapLocation::hidEventTap, make(EventType::keyUp, 55));
    system.post(EventTapLocation::hidEventTap, make(EventType::rightMouseUp));
    EXPECT_FALSE(system.keyState(combined, 55));
    EXPECT_FALSE(system.buttonState(combined, 1));
    EXPECT_TRUE(system.buttonState(combined, 4));
    EXPECT_FALSE(system.keyState(combined, 200)); // beyond the key range
}

TEST_F(EventCounting, WithoutPostingPermissionEventsAreRecordedUndeliveredAndChangeNothing) {
    system.setCursor(Point{1, 1});
    system.setPostEventAccess(false);
    EXPECT_FALSE(system.preflightPostEventAccess());
    EXPECT_FALSE(system.requestPostEventAccess());
    EXPECT_EQ(system.accessRequests(), 1);

    system.post(EventTapLocation::hidEventTap, make(EventType::leftMouseDown));
    EXPECT_EQ(system.counterForEventType(combined, EventType::leftMouseDown), 0u);
    EXPECT_FALSE(system.buttonState(combined, 0));
    EXPECT_EQ(system.createEvent(nullptr)->location(), (Point{1, 1}));

    system.setPostEventAccess(true);
    system.postToPid(77, make(EventType::keyDown, 3));
    const auto postings = system.postings();
    ASSERT_EQ(postings.size(), 2u);
    EXPECT_EQ(postings[0].tap, EventTapLocation::hidEventTap);
    EXPECT_EQ(postings[0].pid, std::nullopt);
    EXPECT_FALSE(postings[0].delivered);
    EXPECT_EQ(postings[1].tap, std::nullopt);
    EXPECT_EQ(postings[1].pid, 77);
    EXPECT_TRUE(postings[1].delivered);
    EXPECT_EQ(postings[1].event.integerValueField(EventField::keyboardEventKeycode), 3);
}

TEST_F(EventCounting, DeliveredMouseEventsAtATapMoveTheCursorButProcessPostsDoNot) {
    system.setCursor(Point{0, 0});
    system.postToPid(77, make(EventType::mouseMoved));
    EXPECT_EQ(system.createEvent(nullptr)->location(), (Point{0, 0}));
    system.post(EventTapLocation::hidEventTap, make(EventType::mouseMoved)); // made at (5, 5)
    EXPECT_EQ(system.createEvent(nullptr)->location(), (Point{5, 5}));
}

} // namespace
