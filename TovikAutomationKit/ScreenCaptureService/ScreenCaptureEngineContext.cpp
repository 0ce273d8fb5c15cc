#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureEngineContext.hpp"

namespace tovik::automation {

const platform::TaskLocal<CaptureEnginePreference>& ScreenCaptureEngineContext::captureEnginePreference() {
    // Never destroyed: detached tasks may read it during exit.
    static const auto* value = new platform::TaskLocal<CaptureEnginePreference>(CaptureEnginePreference::auto_);
    return *value;
}

} // namespace tovik::automation
