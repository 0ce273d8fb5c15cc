#pragma once

#include <array>
#include <cstdint>

#include "Platform/Core/Enum.hpp"
#include "Platform/Desktop/EventType.hpp"

namespace ulmark {

#define ULMARK_MOUSE_BUTTON_CASES(X) X(left, "left") X(right, "right") X(middle, "middle")
PLATFORM_ENUM(MouseButton, ULMARK_MOUSE_BUTTON_CASES)
#undef ULMARK_MOUSE_BUTTON_CASES

// The event's mouse button number: the button's position (left 0, right 1, middle 2).
constexpr std::uint32_t buttonNumber(MouseButton button) {
    return static_cast<std::uint32_t>(platform::caseIndex(button));
}

// The event types of a press, a release and a drag with the button.
constexpr platform::cg::EventType mouseDownType(MouseButton button) {
    switch (button) {
    case MouseButton::left: return platform::cg::EventType::leftMouseDown;
    case MouseButton::right: return platform::cg::EventType::rightMouseDown;
    case MouseButton::middle: return platform::cg::EventType::otherMouseDown;
    }
    return platform::cg::EventType::leftMouseDown;
}

constexpr platform::cg::EventType mouseUpType(MouseButton button) {
    switch (button) {
    case MouseButton::left: return platform::cg::EventType::leftMouseUp;
    case MouseButton::right: return platform::cg::EventType::rightMouseUp;
    case MouseButton::middle: return platform::cg::EventType::otherMouseUp;
    }
    return platform::cg::EventType::leftMouseUp;
}

constexpr platform::cg::EventType mouseDraggedType(MouseButton button) {
    switch (button) {
    case MouseButton::left: return platform::cg::EventType::leftMouseDragged;
    case MouseButton::right: return platform::cg::EventType::rightMouseDragged;
    case MouseButton::middle: return platform::cg::EventType::otherMouseDragged;
    }
    return platform::cg::EventType::leftMouseDragged;
}

} // namespace ulmark
