#pragma once

#include <array>
#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The two capture engines: ScreenCaptureKit ("modern") and the window list with the system
// screenshot tool ("legacy"). Never written to a file or a message; only its display name is.
#define TOVIK_SCREEN_CAPTURE_API_CASES(X) X(modern, "modern") X(legacy, "legacy")
PLATFORM_ENUM(ScreenCaptureAPI, TOVIK_SCREEN_CAPTURE_API_CASES)
#undef TOVIK_SCREEN_CAPTURE_API_CASES

// The engine's name in log lines and capture diagnostics.
constexpr std::string_view displayName(ScreenCaptureAPI api) {
    switch (api) {
    case ScreenCaptureAPI::modern:
        return "ScreenCaptureKit";
    case ScreenCaptureAPI::legacy:
        return "CGWindowList";
    }
    return "CGWindowList";
}

} // namespace tovik::automation
