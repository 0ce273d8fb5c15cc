#pragma once

#include "TovikAutomationKit/ScreenCaptureService/ModernScreenCaptureOperating.hpp"

namespace tovik::automation {

// The ScreenCaptureKit engine of a host that has none yet: every capture fails with
// TovikError::captureFailed("ScreenCaptureKit capture engine is not available on this host"),
// so an automatic capture falls back to (or stays with) the window list and a capture that asks
// for ScreenCaptureKit alone is refused.
class UnavailableScreenCaptureKitOperator final : public ModernScreenCaptureOperating {
public:
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, const std::string& correlationId,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureWindow(const ServiceApplicationInfo& app, std::optional<std::int64_t> windowIndex,
                                const std::string& correlationId, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override;
    CaptureResult captureWindow(std::uint32_t windowID, const std::string& correlationId,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureArea(const platform::Rect& rect, const std::string& correlationId,
                              CaptureScalePreference scale) override;
};

} // namespace tovik::automation
