#pragma once

#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureEnginePreference.hpp"

namespace tovik::automation {

// The capture service's task-scoped engine preference (default `auto`), readable by the
// engines without the service itself; `ScreenCaptureService::captureEnginePreference()` is the
// same value. Bound only by the service's `withCaptureEngine`.
class ScreenCaptureEngineContext {
public:
    static const platform::TaskLocal<CaptureEnginePreference>& captureEnginePreference();

protected:
    ScreenCaptureEngineContext() = default;
};

} // namespace tovik::automation
