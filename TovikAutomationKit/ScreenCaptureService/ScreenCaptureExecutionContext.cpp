#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureExecutionContext.hpp"

namespace tovik::automation {

const platform::TaskLocal<bool>& ScreenCaptureExecutionContext::prefersModernFirstAutomaticCapture() {
    // Never destroyed: detached tasks may read it during exit.
    static const auto* value = new platform::TaskLocal<bool>(false);
    return *value;
}

} // namespace tovik::automation
