#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/MediaTime.hpp"

namespace platform::media {

// Writes one H.264 video in an MPEG-4 file. The file is created when writing starts
// (exclusively, without following a link, mode 0600) and written only through that descriptor.
// Frames are drawn into a premultiplied raster of the encoded size (a frame of another size is
// scaled to it) and encoded as their colour over black. The encoder needs even sides of at least
// 16 pixels: the encoded raster is raised to that, repeating its last column and row.
class VideoFileWriter {
public:
#define PLATFORM_MEDIA_VIDEO_WRITER_STATUS_CASES(X)                                                          \
    X(unknown, "unknown")                                                                                    \
    X(writing, "writing") X(completed, "completed") X(failed, "failed") X(cancelled, "cancelled")
    PLATFORM_NESTED_ENUM(Status, PLATFORM_MEDIA_VIDEO_WRITER_STATUS_CASES)
#undef PLATFORM_MEDIA_VIDEO_WRITER_STATUS_CASES

    virtual ~VideoFileWriter();

    // A writer of `width` × `height` frames at `framesPerSecond` to `path`. Throws MediaError
    // naming an encoder element that is not installed.
    [[nodiscard]] static std::shared_ptr<VideoFileWriter>
    make(std::string path, std::int64_t width, std::int64_t height, std::int32_t framesPerSecond);

    virtual const std::string& outputPath() const = 0;
    virtual Status status() const = 0;
    // The failure that ended writing, when there was one.
    virtual std::exception_ptr error() const = 0;

    // Creates the file and starts the encoder; false (with `error()`) when either fails.
    virtual bool startWriting() = 0;
    // Whether the encoder takes another frame without queueing beyond its bound.
    virtual bool isReadyForMoreMediaData() const = 0;
    // Queues `image` for `presentationTime`, lasting one frame; false when it is refused.
    virtual bool append(const graphics::Image& image, MediaTime presentationTime) = 0;
    // Ends the stream; `completion` runs once (on another thread) when the file is complete or
    // writing failed, and what it throws there is dropped. Only while writing and not yet
    // finishing: otherwise `completion` runs at once, on the calling thread. Throws PosixError when no thread can be had to wait for the
    // end, which leaves the writer writing.
    virtual void finishWriting(std::function<void()> completion) = 0;
    // Stops writing at once; the file keeps what was written so far.
    virtual void cancelWriting() = 0;
};

} // namespace platform::media
