#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik {

// Has no JSON form of its own; requests carry swipes by their endpoints.
#define TOVIK_SWIPE_DIRECTION_CASES(X) X(up, "up") X(down, "down") X(left, "left") X(right, "right")
PLATFORM_ENUM(SwipeDirection, TOVIK_SWIPE_DIRECTION_CASES)
#undef TOVIK_SWIPE_DIRECTION_CASES

} // namespace tovik
