#pragma once

#include <memory>
#include <optional>

#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameRequest.hpp"

namespace tovik::automation {

// Anything that hands out captured images one at a time, each with its capture metadata. Every
// operation runs in the main domain (a caller elsewhere is taken there and back).
class CaptureFrameSource {
public:
    // One frame; an absent image is a sample the source could not turn into pixels.
    struct Frame {
        std::shared_ptr<const platform::graphics::Image> cgImage;
        CaptureMetadata metadata;
    };

    virtual ~CaptureFrameSource() = default;

    // The next frame; nothing when the source has no frame to give.
    virtual std::optional<Frame> nextFrame() = 0;
    // Tells a live source what to capture; by default does nothing.
    virtual void start(const CaptureFrameRequest& request);
    // Ends what `start` began; by default does nothing.
    virtual void stop();
    // By default `nextFrame()`: no source keeps frames old enough for `maxAge` to matter.
    virtual std::optional<Frame> nextFrame(std::optional<double> maxAge);
};

} // namespace tovik::automation
