#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventType.hpp"

namespace platform::cg {

// One input event record: its type, modifier flags, location (global coordinates, origin at
// the top left of the main display), time stamp (monotonic nanoseconds), numbered fields and,
// for keyboard events, the Unicode text it stands for. Events are made by an EventSystem and
// are plain values: posting one posts a copy.
class Event {
public:
#define PLATFORM_CG_SCROLL_UNIT_CASES(X) X(pixel, 0) X(line, 1)
    PLATFORM_NESTED_ENUM(ScrollUnit, PLATFORM_CG_SCROLL_UNIT_CASES)
#undef PLATFORM_CG_SCROLL_UNIT_CASES

    Event(EventType type, Point location, std::uint64_t timestamp);

    EventType type() const { return type_; }

    EventFlags flags() const { return flags_; }
    void setFlags(EventFlags flags) { flags_ = flags; }

    Point location() const { return location_; }
    void setLocation(Point location) { location_ = location; }

    // The point inside its target window that a pointer event is aimed at, stamped by the event
    // system's private window-location service (EventSystem::setWindowLocation); none until then.
    const std::optional<Point>& windowLocation() const { return windowLocation_; }
    void setWindowLocation(Point location) { windowLocation_ = location; }

    std::uint64_t timestamp() const { return timestamp_; }
    void setTimestamp(std::uint64_t timestamp) { timestamp_ = timestamp; }

    // Numbered fields; a field never set reads 0. A field written as a real reads back as an
    // integer truncated toward zero (clamped to the 64-bit range, NaN reading 0); a field
    // written as an integer reads back as a real exactly as converted.
    //
    // The scroll-wheel delta fields (11 to 13) are 32 bits wide, as on the platform: an
    // integer written there keeps only its low 32 bits (two's complement), so 2^31 reads back
    // as -2^31 and 2^32 + 5 as 5; a real is first truncated and clamped to 64 bits as above.
    // Callers detect an amount that does not fit by reading the field back.
    std::int64_t integerValueField(std::uint32_t field) const;
    void setIntegerValueField(std::uint32_t field, std::int64_t value);
    double doubleValueField(std::uint32_t field) const;
    void setDoubleValueField(std::uint32_t field, double value);

    // The text of a keyboard event as UTF-16 code units; setting it replaces the text.
    void keyboardSetUnicodeString(std::u16string_view text) { unicodeString_ = text; }
    const std::u16string& keyboardUnicodeString() const { return unicodeString_; }

    // The platform's bounded read: copies at most `maxLength` code units (a surrogate pair may
    // be cut) and reports the full length.
    struct UnicodeStringRead {
        std::u16string text;
        std::int64_t actualLength = 0;
        friend bool operator==(const UnicodeStringRead&, const UnicodeStringRead&) = default;
    };
    UnicodeStringRead keyboardGetUnicodeString(std::int64_t maxLength) const;

    friend bool operator==(const Event&, const Event&) = default;

private:
    using FieldValue = std::variant<std::int64_t, double>;

    EventType type_;
    EventFlags flags_;
    Point location_;
    std::optional<Point> windowLocation_;
    std::uint64_t timestamp_ = 0;
    std::map<std::uint32_t, FieldValue> fields_;
    std::u16string unicodeString_;
};

} // namespace platform::cg
