#pragma once

#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureServiceProtocol.hpp"

namespace tovik::automation {

// The screen capture service of a host that has none yet. It offers no capability protocol and
// answers every requirement, the permission question included, with `TovikError.notImplemented`
// naming the requirement, so no caller ever sees a made-up capture or a pretended grant.
class UnavailableScreenCaptureService final : public ScreenCaptureServiceProtocol {
public:
    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureFrontmost;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;

    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override;
    CaptureResult captureWindow(const std::string& appIdentifier, std::optional<std::int64_t> windowIndex,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override;
    CaptureResult captureFrontmost(CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode,
                              CaptureScalePreference scale) override;
    bool hasScreenRecordingPermission() override;
};

} // namespace tovik::automation
