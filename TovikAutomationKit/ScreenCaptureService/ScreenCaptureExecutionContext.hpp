#pragma once

#include "Platform/Core/Concurrency/TaskLocal.hpp"

namespace tovik::automation {

// Task-scoped choices of the capture service that callers outside it set.
class ScreenCaptureExecutionContext {
public:
    ScreenCaptureExecutionContext() = delete;

    // Whether automatic captures try ScreenCaptureKit first (default false). Bound only by
    // `ScreenCaptureService::withModernFirstAutomaticCapture`.
    static const platform::TaskLocal<bool>& prefersModernFirstAutomaticCapture();
};

} // namespace tovik::automation
