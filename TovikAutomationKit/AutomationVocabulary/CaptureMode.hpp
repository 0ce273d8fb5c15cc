#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// What one capture covers; its raw values are the texts on the wire and in files.
#define TOVIK_CAPTURE_MODE_CASES(X)                                                                          \
    X(screen, "screen") X(window, "window") X(multi, "multi") X(frontmost, "frontmost") X(area, "area")
PLATFORM_ENUM(CaptureMode, TOVIK_CAPTURE_MODE_CASES)
#undef TOVIK_CAPTURE_MODE_CASES

} // namespace tovik::automation
