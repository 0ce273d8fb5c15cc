#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The button a drag of the automation service holds down.
#define TOVIK_DRAG_BUTTON_CASES(X) X(left, "left") X(right, "right")
PLATFORM_ENUM(DragButton, TOVIK_DRAG_BUTTON_CASES)
#undef TOVIK_DRAG_BUTTON_CASES

} // namespace tovik::automation
