#pragma once

#include <cstdint>

namespace platform::cg {

// Numbers of the event fields callers read and write (the platform's field numbers). Any other
// number is a valid field too: events store whatever fields they are given.
struct EventField {
    static constexpr std::uint32_t mouseEventClickState = 1;
    static constexpr std::uint32_t mouseEventPressure = 2;       // a real number
    static constexpr std::uint32_t mouseEventButtonNumber = 3;
    static constexpr std::uint32_t keyboardEventAutorepeat = 8;
    static constexpr std::uint32_t keyboardEventKeycode = 9;
    static constexpr std::uint32_t scrollWheelEventDeltaAxis1 = 11; // 32-bit
    static constexpr std::uint32_t scrollWheelEventDeltaAxis2 = 12; // 32-bit
    static constexpr std::uint32_t scrollWheelEventDeltaAxis3 = 13; // 32-bit
    static constexpr std::uint32_t eventTargetUnixProcessID = 40;
    static constexpr std::uint32_t eventSourceUserData = 42;
    static constexpr std::uint32_t eventSourceStateID = 45;
    static constexpr std::uint32_t scrollWheelEventIsContinuous = 88; // 1 for pixel units
};

} // namespace platform::cg
