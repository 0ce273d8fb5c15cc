#pragma once

#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureOperating.hpp"

namespace tovik::automation {

// The window-list engine as the capture service holds it.
using LegacyScreenCaptureOperating = ScreenCaptureOperating<ScreenCaptureAPI::legacy>;

} // namespace tovik::automation
