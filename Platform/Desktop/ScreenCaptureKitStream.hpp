#pragma once

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Core/Enum.hpp"

// Images are drawn and coded in the layer above; a capture only hands them along.
namespace platform::graphics {
class Image;
} // namespace platform::graphics

// What a ScreenCaptureKit stream hands its outputs and its delegate. No stream is started
// through this layer yet; these are the values a receiver of stream callbacks is given.

namespace platform::sck {

#define PLATFORM_SC_STREAM_OUTPUT_TYPE_CASES(X) X(screen, 0) X(audio, 1) X(microphone, 2)
PLATFORM_ENUM(SCStreamOutputType, PLATFORM_SC_STREAM_OUTPUT_TYPE_CASES)
#undef PLATFORM_SC_STREAM_OUTPUT_TYPE_CASES

// The stream a callback comes from; receivers only pass it along.
class SCStream {
public:
    virtual ~SCStream() = default;
};

// The pixel buffer of a video sample. Its pixels may not convert to an image (an unsupported
// pixel format): such a buffer holds no image.
class CVImageBuffer {
public:
    explicit CVImageBuffer(std::shared_ptr<const graphics::Image> pixels) : pixels_(std::move(pixels)) {}

    // The whole frame as an image, through a fresh image context; nothing when it cannot be made.
    std::shared_ptr<const graphics::Image> createImage() const { return pixels_; }

private:
    std::shared_ptr<const graphics::Image> pixels_;
};

// One sample a stream delivers; audio samples and status-only video samples carry no image buffer.
struct CMSampleBuffer {
    std::optional<CVImageBuffer> imageBuffer;
};

} // namespace platform::sck
