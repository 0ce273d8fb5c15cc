#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// How a background window is given keyboard focus before keys are sent to it.
// `blankWindowChrome`: a click on a point of its title-bar chrome proven blank.
#define TOVIK_BACKGROUND_WINDOW_KEYBOARD_PREPARATION_MODE_CASES(X) X(blankWindowChrome, "blankWindowChrome")
PLATFORM_ENUM(BackgroundWindowKeyboardPreparationMode,
              TOVIK_BACKGROUND_WINDOW_KEYBOARD_PREPARATION_MODE_CASES)
#undef TOVIK_BACKGROUND_WINDOW_KEYBOARD_PREPARATION_MODE_CASES

} // namespace tovik::automation
