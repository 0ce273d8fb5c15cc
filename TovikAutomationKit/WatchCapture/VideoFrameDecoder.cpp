#include "TovikAutomationKit/WatchCapture/VideoFrameDecoder.hpp"

#include <cmath>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "Platform/Media/MediaError.hpp"

namespace tovik::automation {

using platform::media::MediaTime;

VideoFrameDecoder::VideoFrameDecoder(std::shared_ptr<platform::media::VideoFileReader> reader,
                                     std::optional<double> resolutionCap)
    : reader_(std::move(reader)), resolutionCap_(resolutionCap) {}

VideoFrameSource::Opened VideoFrameDecoder::open(const std::string& path,
                                                 std::optional<double> resolutionCap) {
    auto reader = platform::media::VideoFileReader::open(path);
    const auto frames = reader->readAllFrames();
    MediaTime duration = MediaTime::zero();
    if (!frames.empty()) {
        const auto& last = frames.back();
        duration = MediaTime::make(last.presentationNanoseconds + last.durationNanoseconds, 1'000'000'000);
    }
    return {duration, std::make_shared<VideoFrameDecoder>(std::move(reader), resolutionCap)};
}

DecodedVideoFrame VideoFrameDecoder::decodeImage(MediaTime time) {
    platform::checkCancellation();
    auto frame = reader_->imageAt(time);
    platform::checkCancellation();
    if (!frame || !frame->image)
        throw platform::media::MediaError("No video frame at the requested time");
    auto image = frame->image;
    if (resolutionCap_) {
        // The cap is a validated positive finite value; a square under one pixel still keeps one.
        const double side = std::floor(*resolutionCap_);
        const auto maxPixelSize =
            side >= 1 ? (side < 1e15 ? static_cast<std::int64_t>(side) : std::int64_t{1'000'000'000'000'000})
                      : std::int64_t{1};
        if (auto fitted = platform::graphics::scaledToFit(image, maxPixelSize))
            image = std::move(fitted);
    }
    return {std::move(image), MediaTime::make(frame->presentationNanoseconds, 1'000'000'000)};
}

void VideoFrameDecoder::cancelAllDecoding() {
    // The reader decodes the whole file when it is opened, so a still is a lookup that ends at
    // once: nothing in flight to cancel.
}

} // namespace tovik::automation
