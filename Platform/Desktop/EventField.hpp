#pragma once

#include <cstdint>

namespace platform::cg {

// Numbers of the event fields callers read and write (the platform's field numbers). Any other
// number is a valid field too: events store whatever fields they are given.
struct EventField {
    static constexpr std::uint32_t mouseEventClickState = 1;
    static constexpr std::uint32_t mouseEventPressure = 2;       // a real number
    static constexpr std::uint32_t mouseEventButtonNumber = 3;
    static constexpr std::uint32_t mouseEventSubtype = 7;
    static constexpr std::uint32_t keyboardEventAutorepeat = 8;
    static constexpr std::uint32_t keyboardEventKeycode = 9;
    static constexpr std::uint32_t scrollWheelEventDeltaAxis1 = 11; // 32-bit
    static constexpr std::uint32_t scrollWheelEventDeltaAxis2 = 12; // 32-bit
    static constexpr std::uint32_t scrollWheelEventDeltaAxis3 = 13; // 32-bit
    static constexpr std::uint32_t eventTargetUnixProcessID = 40;
    static constexpr std::uint32_t eventSourceUserData = 42;
    static constexpr std::uint32_t eventSourceStateID = 45;
    static constexpr std::uint32_t scrollWheelEventIsContinuous = 88; // 1 for pixel units
    // What the window server routes a pointer event by: the window under the pointer and the one
    // under it that can handle the event. A window-routed event names its target window in both.
    static constexpr std::uint32_t mouseEventWindowUnderMousePointer = 91;
    static constexpr std::uint32_t mouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92;
    // Undocumented fields a window-routed event also carries: its window id (51) and the group of
    // events one click is made of (58).
    static constexpr std::uint32_t eventWindowNumber = 51;
    static constexpr std::uint32_t eventClickGroup = 58;
    // The line deltas of wheels 1 and 2 as real numbers of lines (a fraction of a line included),
    // written and read as reals; 0 when unset.
    static constexpr std::uint32_t scrollWheelEventFixedPtDeltaAxis1 = 93;
    static constexpr std::uint32_t scrollWheelEventFixedPtDeltaAxis2 = 94;
};

} // namespace platform::cg
