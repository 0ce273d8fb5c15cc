#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// How the target's focus is treated while it is captured.
#define TOVIK_CAPTURE_FOCUS_CASES(X) X(background, "background") X(auto_, "auto") X(foreground, "foreground")
PLATFORM_ENUM(CaptureFocus, TOVIK_CAPTURE_FOCUS_CASES)
#undef TOVIK_CAPTURE_FOCUS_CASES

} // namespace tovik::automation
