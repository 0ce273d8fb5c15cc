#pragma once

#include <memory>

#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/MediaTime.hpp"

namespace tovik::automation {

// One decoded still of a video with the time of the frame it came from, which may differ from
// the time asked for.
struct DecodedVideoFrame {
    std::shared_ptr<const platform::graphics::Image> image;
    platform::media::MediaTime actualTime;
};

// Decodes stills out of one video, one at a time.
class VideoFrameDecoding {
public:
    virtual ~VideoFrameDecoding() = default;

    // Suspends until the still at `time` is decoded; throws the decoder's error, or
    // CancellationError when the calling task is cancelled.
    virtual DecodedVideoFrame decodeImage(platform::media::MediaTime time) = 0;
    // Makes the decode in flight, if any, give up as soon as it can. Any thread.
    virtual void cancelAllDecoding() = 0;
};

} // namespace tovik::automation
