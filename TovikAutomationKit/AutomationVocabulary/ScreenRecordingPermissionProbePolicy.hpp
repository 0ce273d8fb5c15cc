#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// Whether a screen-recording evaluation may query the shareable-content service, or must decide
// from the window list alone (captures made only with the window-list engine).
#define TOVIK_SCREEN_RECORDING_PROBE_POLICY_CASES(X)                                                         \
    X(allowScreenCaptureKit, "allowScreenCaptureKit") X(coreGraphicsOnly, "coreGraphicsOnly")
PLATFORM_ENUM(ScreenRecordingPermissionProbePolicy, TOVIK_SCREEN_RECORDING_PROBE_POLICY_CASES)
#undef TOVIK_SCREEN_RECORDING_PROBE_POLICY_CASES

} // namespace tovik::automation
