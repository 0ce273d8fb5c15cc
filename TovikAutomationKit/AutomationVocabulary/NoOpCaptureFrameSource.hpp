#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"

namespace tovik::automation {

// A source with no frame, ever: where a live source would go in a service built for tests.
// Starting and stopping keep the defaults.
class NoOpCaptureFrameSource final : public CaptureFrameSource {
public:
    std::optional<Frame> nextFrame() override;
    std::optional<Frame> nextFrame(std::optional<double> maxAge) override;
};

} // namespace tovik::automation
