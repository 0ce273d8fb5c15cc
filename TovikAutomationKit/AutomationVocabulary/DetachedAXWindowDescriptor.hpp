#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// One accessibility window as the detached enumeration read it; equality compares every field,
// the rectangle exactly.
struct DetachedAXWindowDescriptor {
    // The window server's id; absent when it cannot be read or is 0.
    std::optional<std::int64_t> windowID;
    // Empty when absent or not text.
    std::string title;
    // Global screen points; absent unless both position and size were read.
    std::optional<platform::Rect> bounds;
    bool isMainWindow = false;
    std::optional<std::string> subrole;
    std::optional<bool> isMinimized;

    friend bool operator==(const DetachedAXWindowDescriptor&, const DetachedAXWindowDescriptor&) = default;
};

} // namespace tovik::automation
