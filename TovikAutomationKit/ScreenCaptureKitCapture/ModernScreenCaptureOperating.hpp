#pragma once

#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureOperating.hpp"

namespace tovik::automation {

// The ScreenCaptureKit engine as the capture service holds it.
using ModernScreenCaptureOperating = ScreenCaptureOperating<ScreenCaptureAPI::modern>;

} // namespace tovik::automation
