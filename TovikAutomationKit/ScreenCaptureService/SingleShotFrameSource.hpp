#pragma once

#include <optional>

#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureScaleResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/RetryHandler.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"

namespace tovik::automation {

// The frame source of the ScreenCaptureKit engine's display and area captures: each frame is one
// ScreenCaptureKit screenshot of the started request's rectangle of its display, at the scale the
// request asks for, taken through the capture gate (ownership claimed, the coordinator's 3 s
// bound) and retried under the standard policy. It keeps no frames and no stream; `stop` only
// forgets the request. Main-domain object; a running capture keeps its own copy of the request.
class SingleShotFrameSource final : public CaptureFrameSource {
public:
    // `sleeper` waits between attempts (the task's own cancellable sleep by default).
    explicit SingleShotFrameSource(CategoryLogger logger, RetrySleeper sleeper = RetryHandler::taskSleeper());

    std::optional<Frame> nextFrame() override;
    void start(const CaptureFrameRequest& request) override;
    void stop() override;
    // One frame now; there is never an older frame, so `maxAge` does not matter.
    std::optional<Frame> nextFrame(std::optional<double> maxAge) override;

    const CategoryLogger& logger() const { return logger_; }
    std::optional<CaptureFrameRequest> currentRequest() const;

    // This source's own scale plan of a ScreenCaptureKit display: the screen's backing factor,
    // else the display's `width` over its frame's width (both in points here), else 1.
    static ScreenCaptureScaleResolver::Plan scalePlan(const platform::sck::SCDisplay& for_,
                                                      CaptureScalePreference preference);

private:
    CategoryLogger logger_;
    RetrySleeper sleeper_;
    std::optional<CaptureFrameRequest> currentRequest_;
};

} // namespace tovik::automation
