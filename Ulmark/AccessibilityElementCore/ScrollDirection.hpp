#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// The accessibility layer's own scroll direction; the shared vocabulary has another type of
// the same name.
#define ULMARK_SCROLL_DIRECTION_CASES(X) X(up, "up") X(down, "down") X(left, "left") X(right, "right")
PLATFORM_ENUM(ScrollDirection, ULMARK_SCROLL_DIRECTION_CASES)
#undef ULMARK_SCROLL_DIRECTION_CASES

} // namespace ulmark
