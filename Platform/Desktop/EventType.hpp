#pragma once

#include <array>
#include <cstdint>

#include "Platform/Core/Enum.hpp"

namespace platform::cg {

// The kinds of input event, with the platform's numbers as raw values (the numbers are what
// event-type counters and event records carry).
#define PLATFORM_CG_EVENT_TYPE_CASES(X)                                                                      \
    X(null, 0)                                                                                               \
    X(leftMouseDown, 1)                                                                                      \
    X(leftMouseUp, 2)                                                                                        \
    X(rightMouseDown, 3)                                                                                     \
    X(rightMouseUp, 4)                                                                                       \
    X(mouseMoved, 5)                                                                                         \
    X(leftMouseDragged, 6)                                                                                   \
    X(rightMouseDragged, 7)                                                                                  \
    X(keyDown, 10)                                                                                           \
    X(keyUp, 11)                                                                                             \
    X(flagsChanged, 12)                                                                                      \
    X(scrollWheel, 22)                                                                                       \
    X(otherMouseDown, 25)                                                                                    \
    X(otherMouseUp, 26)                                                                                      \
    X(otherMouseDragged, 27)
PLATFORM_ENUM(EventType, PLATFORM_CG_EVENT_TYPE_CASES)
#undef PLATFORM_CG_EVENT_TYPE_CASES

// The mouse event types: presses, releases, moves and drags of every button.
constexpr bool isMouseEventType(EventType type) {
    switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
        return true;
    case EventType::null:
    case EventType::keyDown:
    case EventType::keyUp:
    case EventType::flagsChanged:
    case EventType::scrollWheel:
        return false;
    }
    return false;
}

} // namespace platform::cg
