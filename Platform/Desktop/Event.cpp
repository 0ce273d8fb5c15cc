/*
 * Stores an event's numbered fields as either an integer or a real and converts on reading, so the
 * last write decides how a field is held. Writes to the three scroll-delta fields all end in
 * setIntegerValueField, which narrows them to 32 bits; other fields keep the full value.
 */
#include "Platform/Desktop/Event.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Desktop/EventField.hpp"

namespace platform::cg {

namespace {

bool isThirtyTwoBitField(std::uint32_t field) {
    return field == EventField::scrollWheelEventDeltaAxis1 || field == EventField::scrollWheelEventDeltaAxis2 ||
           field == EventField::scrollWheelEventDeltaAxis3;
}

// Keeps the low 32 bits of `value` as a signed 32-bit number, as storing into a 32-bit field
// does.
std::int64_t lowThirtyTwoBits(std::int64_t value) {
    constexpr std::int64_t span = std::int64_t{1} << 32;
    constexpr std::int64_t half = std::int64_t{1} << 31;
    // For -1 the mask gives 2^32 - 1, which is at least half, so taking off span brings back -1.
    std::int64_t low = value & (span - 1);
    if (low >= half) low -= span;
    return low;
}

std::int64_t truncatedClamped(double value) {
    // NaN compares false with both bounds below, so without this test it would reach the cast,
    // whose result is undefined for it.
    if (std::isnan(value)) return 0;
    // 2^63 is exact as a double; anything at or above it clamps to the maximum.
    constexpr double upperExclusive = 9223372036854775808.0;
    if (value >= upperExclusive) return std::numeric_limits<std::int64_t>::max();
    if (value <= -upperExclusive) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace

Event::Event(EventType type, Point location, std::uint64_t timestamp)
    : type_(type), location_(location), timestamp_(timestamp) {}

std::int64_t Event::integerValueField(std::uint32_t field) const {
    const auto found = fields_.find(field);
    if (found == fields_.end()) return 0;
    if (const auto* integer = std::get_if<std::int64_t>(&found->second)) return *integer;
    return truncatedClamped(std::get<double>(found->second));
}

void Event::setIntegerValueField(std::uint32_t field, std::int64_t value) {
    fields_[field] = isThirtyTwoBitField(field) ? lowThirtyTwoBits(value) : value;
}

double Event::doubleValueField(std::uint32_t field) const {
    const auto found = fields_.find(field);
    if (found == fields_.end()) return 0;
    if (const auto* real = std::get_if<double>(&found->second)) return *real;
    return static_cast<double>(std::get<std::int64_t>(found->second));
}

void Event::setDoubleValueField(std::uint32_t field, double value) {
    if (isThirtyTwoBitField(field)) {
        // Goes through the integer setter so that a real wraps the same way: 2147483648.9
        // truncates to 2^31 and is stored as -2^31.
        setIntegerValueField(field, truncatedClamped(value));
        return;
    }
    fields_[field] = value;
}

Event::UnicodeStringRead Event::keyboardGetUnicodeString(std::int64_t maxLength) const {
    const auto available = static_cast<std::int64_t>(unicodeString_.size());
    // A negative maxLength clamps to 0, and the full length is reported either way, so passing 0
    // asks for the length alone.
    const auto count = std::clamp<std::int64_t>(maxLength, 0, available);
    return UnicodeStringRead{unicodeString_.substr(0, static_cast<std::size_t>(count)), available};
}

} // namespace platform::cg
