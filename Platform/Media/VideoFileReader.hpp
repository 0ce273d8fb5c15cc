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
// own. A still is found by seeking to the key frame at or before the time asked for and decoding
// on from there, so a read decodes at most one group of pictures. Frames come out turned as the
// track's orientation says (the demuxer's "image-orientation" tag) and, with a maximum size,
// fitted into that square. One read at a time; `cancelAll` may come from any thread.
class VideoFileReader {
public:
    struct Frame {
        std::shared_ptr<const graphics::Image> image;
        // Presentation time and duration in nanoseconds.
        std::int64_t presentationNanoseconds = 0;
        std::int64_t durationNanoseconds = 0;
    };

    // Opens `path` (paused, its first frame decoded) with frames fitted into a square of
    // `maximumSize` pixels when one is given. A symbolic link in the path is followed; anything
    // but a regular file (a FIFO, a device, a directory) is refused without waiting on it. Throws
    // PosixError when the file cannot be opened, MediaError when it is no regular file, an
    // element is missing or the file is no video it can decode.
    [[nodiscard]] static std::shared_ptr<VideoFileReader> open(const std::string& path,
                                                               std::optional<std::int64_t> maximumSize = {});
    virtual ~VideoFileReader();

    // How long the video runs; not numeric when the file does not say.
    virtual MediaTime duration() const = 0;
    // The EXIF orientation (1, 3, 6 or 8) frames are turned by.
    virtual std::int64_t orientation() const = 0;

    // Every frame in presentation order, as `noneSkipLast` images. Throws MediaError with the
    // decoder's text when decoding fails, CancellationError when cancelled.
    virtual std::vector<Frame> readAllFrames() = 0;

    // The last frame whose presentation time is not after `time`, with that time; nothing before
    // the first frame. Throws as `readAllFrames` does.
    virtual std::optional<Frame> imageAt(MediaTime time) = 0;

    // Makes the read in flight, if any, throw CancellationError at once.
    virtual void cancelAll() = 0;

protected:
    VideoFileReader() = default;
};

// EXIF orientation of a GStreamer "image-orientation" tag value: a quarter turn clockwise is 6,
// a half turn 3, three quarters 8; anything else (flips included) leaves frames as stored.
std::int64_t orientationOfImageOrientationTag(const std::string& tag);

} // namespace platform::media
