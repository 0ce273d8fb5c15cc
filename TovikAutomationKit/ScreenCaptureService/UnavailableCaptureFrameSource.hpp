#pragma once

#include "TovikAutomationKit/WatchCapture/CaptureFrameSource.hpp"

namespace tovik::automation {

// The ScreenCaptureKit frame source of a host that has none yet: every frame fails with
// TovikError::captureFailed("ScreenCaptureKit capture engine is not available on this host");
// starting and stopping keep the defaults.
class UnavailableCaptureFrameSource final : public CaptureFrameSource {
public:
    using CaptureFrameSource::nextFrame;
    std::optional<Frame> nextFrame() override;
};

} // namespace tovik::automation
