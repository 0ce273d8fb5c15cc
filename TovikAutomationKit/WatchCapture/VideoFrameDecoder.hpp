#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Media/VideoFileReader.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameSource.hpp"

namespace tovik::automation {

// The stills of one video file through the media layer's reader: the last frame not after the
// time asked for, fitted into the cap's square when there is one.
class VideoFrameDecoder final : public VideoFrameDecoding {
public:
    VideoFrameDecoder(std::shared_ptr<platform::media::VideoFileReader> reader,
                      std::optional<double> resolutionCap);

    // Opens `path` and reads its duration (the end of its last frame); the reader's errors pass
    // on unchanged.
    static VideoFrameSource::Opened open(const std::string& path, std::optional<double> resolutionCap);

    DecodedVideoFrame decodeImage(platform::media::MediaTime time) override;
    void cancelAllDecoding() override;

private:
    std::shared_ptr<platform::media::VideoFileReader> reader_;
    std::optional<double> resolutionCap_;
};

} // namespace tovik::automation
