#pragma once

#include <cstdint>

namespace platform::cg {

// The modifier flag bits an event carries, with the platform's bit values (callers compare
// and combine the raw bits, so the values are kept).
class EventFlags {
public:
    static constexpr std::uint64_t alphaShiftMask = 0x10000;   // caps lock
    static constexpr std::uint64_t shiftMask = 0x20000;
    static constexpr std::uint64_t controlMask = 0x40000;
    static constexpr std::uint64_t alternateMask = 0x80000;    // option
    static constexpr std::uint64_t commandMask = 0x100000;
    static constexpr std::uint64_t numericPadMask = 0x200000;
    static constexpr std::uint64_t helpMask = 0x400000;
    static constexpr std::uint64_t secondaryFnMask = 0x800000; // fn

    constexpr EventFlags() = default;
    constexpr explicit EventFlags(std::uint64_t rawValue) : rawValue_(rawValue) {}

    static constexpr EventFlags alphaShift() { return EventFlags(alphaShiftMask); }
    static constexpr EventFlags shift() { return EventFlags(shiftMask); }
    static constexpr EventFlags control() { return EventFlags(controlMask); }
    static constexpr EventFlags alternate() { return EventFlags(alternateMask); }
    static constexpr EventFlags command() { return EventFlags(commandMask); }
    static constexpr EventFlags numericPad() { return EventFlags(numericPadMask); }
    static constexpr EventFlags help() { return EventFlags(helpMask); }
    static constexpr EventFlags secondaryFn() { return EventFlags(secondaryFnMask); }

    constexpr std::uint64_t rawValue() const { return rawValue_; }
    constexpr bool isEmpty() const { return rawValue_ == 0; }
    // True when every bit of `other` is set here.
    constexpr bool contains(EventFlags other) const { return (rawValue_ & other.rawValue_) == other.rawValue_; }

    constexpr EventFlags inserting(EventFlags other) const { return EventFlags(rawValue_ | other.rawValue_); }
    constexpr EventFlags removing(EventFlags other) const { return EventFlags(rawValue_ & ~other.rawValue_); }

    friend constexpr EventFlags operator|(EventFlags a, EventFlags b) { return a.inserting(b); }
    friend constexpr EventFlags operator&(EventFlags a, EventFlags b) { return EventFlags(a.rawValue_ & b.rawValue_); }
    friend constexpr bool operator==(EventFlags, EventFlags) = default;

private:
    std::uint64_t rawValue_ = 0;
};

} // namespace platform::cg
