#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/MediaTime.hpp"

namespace platform::media {

// Reads the frames of an H.264 video in an MPEG-4 file through a read-only descriptor of its
// own, decoding front to back.
class VideoFileReader {
public:
    struct Frame {
        std::shared_ptr<const graphics::Image> image;
        // Presentation time and duration in nanoseconds.
        std::int64_t presentationNanoseconds = 0;
        std::int64_t durationNanoseconds = 0;
    };

    // Throws MediaError when an element is missing, PosixError when the file cannot be opened.
    [[nodiscard]] static std::shared_ptr<VideoFileReader> open(const std::string& path);
    ~VideoFileReader();
    VideoFileReader(const VideoFileReader&) = delete;
    VideoFileReader& operator=(const VideoFileReader&) = delete;

    // Every frame in presentation order, as `noneSkipLast` images of the decoded size. Throws
    // MediaError with the decoder's text when decoding fails.
    std::vector<Frame> readAllFrames();

    // The last frame whose presentation time is not after `time`, with that time; nothing
    // before the first frame.
    std::optional<Frame> imageAt(MediaTime time);

    struct State;

private:
    explicit VideoFileReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::optional<std::vector<Frame>> frames_;
};

} // namespace platform::media
