#pragma once

// What the video reader holds of any bytes given to it as a video file (a watch capture can
// sample any file the agent names): opening gives a reader or one of its documented errors, and
// every still it gives lies within the maximum size, is never later than the time asked for and
// comes with an orientation it knows. Shared by the video-reader fuzzer and the corpus replay.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "fuzz/FuzzChecks.hpp"

namespace tovik::fuzzing {

namespace video_reader_detail {

using platform::media::MediaTime;
using platform::media::VideoFileReader;

inline constexpr std::int64_t kFuzzMaximumSize = 64;

// The input as a file of its own, removed again when done: the reader opens a path.
class FuzzVideoFile {
public:
    explicit FuzzVideoFile(std::string_view bytes) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tovik-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            throw platform::PosixError::fromErrno("mkstemp", pattern);
        path_ = name.data();
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0) {
                ::close(fd);
                throw platform::PosixError::fromErrno("write", path_);
            }
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~FuzzVideoFile() { ::unlink(path_.c_str()); }
    FuzzVideoFile(const FuzzVideoFile&) = delete;
    FuzzVideoFile& operator=(const FuzzVideoFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline Finding checkStill(const std::optional<VideoFileReader::Frame>& frame, std::int64_t atNanoseconds) {
    if (!frame)
        return std::nullopt;
    if (!frame->image)
        return std::string("a still without an image");
    const auto width = frame->image->width();
    const auto height = frame->image->height();
    if (width < 1 || height < 1 || width > kFuzzMaximumSize || height > kFuzzMaximumSize)
        return "a still of " + std::to_string(width) + " × " + std::to_string(height) +
               " beyond the maximum size";
    if (frame->presentationNanoseconds > atNanoseconds)
        return "a still at " + std::to_string(frame->presentationNanoseconds) + " ns for the time " +
               std::to_string(atNanoseconds) + " ns";
    return std::nullopt;
}

} // namespace video_reader_detail

inline Finding checkVideoReader(std::string_view bytes) {
    using namespace video_reader_detail;
    const FuzzVideoFile file(bytes);
    std::shared_ptr<VideoFileReader> reader;
    try {
        reader = VideoFileReader::open(file.path(), kFuzzMaximumSize);
    } catch (const platform::media::MediaError&) {
        return std::nullopt;
    }
    const std::int64_t orientation = reader->orientation();
    if (orientation != 1 && orientation != 3 && orientation != 6 && orientation != 8)
        return "the orientation " + std::to_string(orientation);
    const MediaTime duration = reader->duration();
    std::int64_t end = 0;
    if (duration.isNumeric() && (!duration.nanoseconds(end) || end < 0))
        return "a duration of " + std::to_string(duration.seconds()) + " s";
    // The start, the middle, the end and beyond it, and the start again after them.
    const std::int64_t beyond =
        end > std::numeric_limits<std::int64_t>::max() - 1'000'000'000 ? end : end + 1'000'000'000;
    for (const std::int64_t at : {std::int64_t{0}, end / 2, end, beyond, std::int64_t{0}}) {
        try {
            if (auto finding = checkStill(reader->imageAt(MediaTime::make(at, 1'000'000'000)), at))
                return finding;
        } catch (const platform::media::MediaError&) {
            // A stream the decoder refuses fails the read; the next one starts over.
        }
    }
    reader->cancelAll();
    return std::nullopt;
}

} // namespace tovik::fuzzing
