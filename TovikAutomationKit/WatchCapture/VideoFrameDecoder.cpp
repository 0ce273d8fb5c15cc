#include "TovikAutomationKit/WatchCapture/VideoFrameDecoder.hpp"

#include <cmath>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Media/MediaError.hpp"

namespace tovik::automation {

using platform::media::MediaTime;

VideoFrameDecoder::VideoFrameDecoder(std::shared_ptr<platform::media::VideoFileReader> reader)
    : reader_(std::move(reader)) {}

VideoFrameSource::Opened VideoFrameDecoder::open(const std::string& path,
                                                 std::optional<double> resolutionCap) {
    return opened(platform::media::VideoFileReader::open(path, maximumSize(resolutionCap)));
}

VideoFrameSource::Opened VideoFrameDecoder::opened(std::shared_ptr<platform::media::VideoFileReader> reader) {
    const MediaTime duration = reader->duration();
    return {duration, std::make_shared<VideoFrameDecoder>(std::move(reader))};
}

std::optional<std::int64_t> VideoFrameDecoder::maximumSize(std::optional<double> resolutionCap) {
    if (!resolutionCap)
        return std::nullopt;
    // The cap is a validated positive finite value.
    const double side = std::floor(*resolutionCap);
    if (!(side >= 1))
        return 1;
    return side < 1e15 ? static_cast<std::int64_t>(side) : std::int64_t{1'000'000'000'000'000};
}

DecodedVideoFrame VideoFrameDecoder::decodeImage(MediaTime time) {
    platform::checkCancellation();
    auto frame = reader_->imageAt(time);
    platform::checkCancellation();
    if (!frame || !frame->image)
        throw platform::media::MediaError("No video frame at the requested time");
    return {std::move(frame->image), MediaTime::make(frame->presentationNanoseconds, 1'000'000'000)};
}

void VideoFrameDecoder::cancelAllDecoding() {
    reader_->cancelAll();
}

} // namespace tovik::automation
