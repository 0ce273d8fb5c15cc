#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureAPI.hpp"

namespace tovik::automation {

// What the capture service asks of one capture engine. Each engine has its own protocol type
// (`ModernScreenCaptureOperating`, `LegacyScreenCaptureOperating`), so one object may serve as
// both and the service still knows which engine it calls. Main domain; every capture may
// suspend. What an absent index selects is the engine's to define.
template <ScreenCaptureAPI Engine> class ScreenCaptureOperating {
public:
    virtual ~ScreenCaptureOperating() = default;

    // A whole display.
    virtual CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, const std::string& correlationId,
                                        CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) = 0;
    // A window of `app`, chosen by `windowIndex`.
    virtual CaptureResult captureWindow(const ServiceApplicationInfo& app, std::optional<std::int64_t> windowIndex,
                                        const std::string& correlationId, CaptureVisualizerMode visualizerMode,
                                        CaptureScalePreference scale) = 0;
    // The window with this window-server id.
    virtual CaptureResult captureWindow(std::uint32_t windowID, const std::string& correlationId,
                                        CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) = 0;
    // `rect` in global display points.
    virtual CaptureResult captureArea(const platform::Rect& rect, const std::string& correlationId,
                                      CaptureScalePreference scale) = 0;
};

} // namespace tovik::automation
