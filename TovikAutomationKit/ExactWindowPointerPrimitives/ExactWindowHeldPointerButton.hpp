#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The button a held pointer keeps down.
#define TOVIK_HELD_POINTER_BUTTON_CASES(X) X(left, "left") X(right, "right")
PLATFORM_ENUM(ExactWindowHeldPointerButton, TOVIK_HELD_POINTER_BUTTON_CASES)
#undef TOVIK_HELD_POINTER_BUTTON_CASES

} // namespace tovik::automation
