#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Value.hpp"

// The window server's on-screen windows as the running-application helpers read them.

namespace ulmark::detail {

// The on-screen windows without desktop elements, front to back; nothing when the window server
// gives no list or a list that is not all dictionaries.
std::optional<platform::Value::Array> onScreenWindowList();

// A row's owner process id, when it holds one that fits 32 bits.
std::optional<std::int32_t> windowOwnerPID(const platform::Value& window);

// A row's bounds, when all four of "X", "Y", "Width" and "Height" are numbers.
std::optional<platform::Rect> windowBounds(const platform::Value& window);

// A bounds dictionary as a rectangle, when all four of "X", "Y", "Width" and "Height" are numbers.
std::optional<platform::Rect> boundsRect(const platform::Value& bounds);

} // namespace ulmark::detail
