#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Media/VideoFileReader.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameSource.hpp"

namespace tovik::automation {

// The stills of one video file through the media layer's reader: the last frame not after the
// time asked for, turned as the track says and fitted into the cap's square when there is one.
class VideoFrameDecoder final : public VideoFrameDecoding {
public:
    explicit VideoFrameDecoder(std::shared_ptr<platform::media::VideoFileReader> reader);

    // Opens `path` with its stills fitted into the cap's square; the reader's errors pass on
    // unchanged.
    static VideoFrameSource::Opened open(const std::string& path, std::optional<double> resolutionCap);
    // A decoder over an opened reader, with the duration the file gives.
    static VideoFrameSource::Opened opened(std::shared_ptr<platform::media::VideoFileReader> reader);
    // The side in whole pixels a cap allows; a square under one pixel still keeps one.
    static std::optional<std::int64_t> maximumSize(std::optional<double> resolutionCap);

    DecodedVideoFrame decodeImage(platform::media::MediaTime time) override;
    void cancelAllDecoding() override;

private:
    std::shared_ptr<platform::media::VideoFileReader> reader_;
};

} // namespace tovik::automation
