#pragma once

#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace tovik {

// The shared vocabulary's scroll direction (the accessibility layer has its own type).
#define TOVIK_SCROLL_DIRECTION_CASES(X) X(up, "up") X(down, "down") X(left, "left") X(right, "right")
PLATFORM_ENUM(ScrollDirection, TOVIK_SCROLL_DIRECTION_CASES)
#undef TOVIK_SCROLL_DIRECTION_CASES

constexpr std::string_view description(ScrollDirection direction) {
    return platform::rawValue(direction);
}

} // namespace tovik
