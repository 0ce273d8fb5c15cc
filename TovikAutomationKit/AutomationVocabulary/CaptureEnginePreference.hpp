#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// Which capture engine order a capture uses: the service's automatic order, or one engine alone.
#define TOVIK_CAPTURE_ENGINE_PREFERENCE_CASES(X) X(auto_, "auto") X(modern, "modern") X(legacy, "legacy")
PLATFORM_ENUM(CaptureEnginePreference, TOVIK_CAPTURE_ENGINE_PREFERENCE_CASES)
#undef TOVIK_CAPTURE_ENGINE_PREFERENCE_CASES

} // namespace tovik::automation
