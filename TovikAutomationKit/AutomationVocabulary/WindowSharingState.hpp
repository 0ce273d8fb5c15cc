#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The window server's sharing state of a window, by the window server's own numbers.
#define TOVIK_WINDOW_SHARING_STATE_CASES(X) X(none, 0) X(readOnly, 1) X(readWrite, 2)
PLATFORM_ENUM(WindowSharingState, TOVIK_WINDOW_SHARING_STATE_CASES)
#undef TOVIK_WINDOW_SHARING_STATE_CASES

} // namespace tovik::automation
