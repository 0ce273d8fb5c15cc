#pragma once

// Test helpers: videos recorded through the platform's writer, and a recorded video turned a
// quarter round the way a camera marks it (the track header's matrix; the writer itself always
// writes the identity).

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFileWriter.hpp"

namespace platform::testing {

// Records `count` frames at `fps`, frame i being `frameAt(i)`, and waits for the file to be
// complete. Throws when the writer refuses a step.
inline void recordVideo(const std::string& path, std::int64_t width, std::int64_t height, std::int32_t fps,
                        std::int64_t count,
                        const std::function<std::shared_ptr<const graphics::Image>(std::int64_t)>& frameAt) {
    const auto writer = media::VideoFileWriter::make(path, width, height, fps);
    if (!writer->startWriting())
        throw std::runtime_error("the test video could not be started");
    for (std::int64_t i = 0; i < count; ++i) {
        // The encoder drains its queue on its own thread.
        while (!writer->isReadyForMoreMediaData()) {
        }
        if (!writer->append(*frameAt(i), media::MediaTime::make(i, fps)))
            throw std::runtime_error("a test video frame was refused");
    }
    auto done = OneShot<bool>::make();
    writer->finishWriting([done] { done->deliver(true); });
    done->wait();
    if (writer->status() != media::VideoFileWriter::Status::completed)
        throw std::runtime_error("the test video did not complete");
}

// `seconds` seconds of `side` × `side` frames at 10 fps, second s a grey of 20 + 20 × s in every
// channel, so a decoded frame shows which second it belongs to.
inline void recordSecondsOfGrey(const std::string& path, std::int64_t side, std::int64_t seconds) {
    recordVideo(path, side, side, 10, seconds * 10, [side](std::int64_t i) {
        const auto grey = static_cast<std::uint8_t>(20 + (i / 10) * 20);
        return graphics::Image::make(side, side, graphics::ImageAlphaInfo::noneSkipLast, side * 4,
                                     Bytes(static_cast<std::size_t>(side * side * 4), grey));
    });
}

namespace video_testing_detail {

inline std::uint64_t videoBigEndian(const Bytes& data, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | data.at(at + i);
    return value;
}

// The offset of the first box of `type` among the boxes in [begin, end); `end` when none.
inline std::size_t findBox(const Bytes& data, std::size_t begin, std::size_t end, const char* type,
                           std::size_t& boxEnd) {
    std::size_t at = begin;
    while (at + 8 <= end) {
        std::uint64_t size = videoBigEndian(data, at, 4);
        if (size == 1)
            size = videoBigEndian(data, at + 8, 8);
        else if (size == 0)
            size = end - at;
        if (size < 8 || at + size > end)
            break;
        if (std::string(reinterpret_cast<const char*>(&data[at + 4]), 4) == type) {
            boxEnd = at + static_cast<std::size_t>(size);
            return at;
        }
        at += static_cast<std::size_t>(size);
    }
    return end;
}

} // namespace video_testing_detail

// Rewrites the 36-byte matrix of the video's first track header to a quarter turn clockwise,
// which the demuxer reports as "rotate-90".
inline void turnVideoQuarterRound(const std::string& path) {
    Bytes data = fs::readFileCapped(path, std::int64_t{64} << 20);
    std::size_t moovEnd = 0;
    const std::size_t moov = video_testing_detail::findBox(data, 0, data.size(), "moov", moovEnd);
    std::size_t trakEnd = 0;
    const std::size_t trak = video_testing_detail::findBox(data, moov + 8, moovEnd, "trak", trakEnd);
    std::size_t tkhdEnd = 0;
    const std::size_t tkhd = video_testing_detail::findBox(data, trak + 8, trakEnd, "tkhd", tkhdEnd);
    if (moov == data.size() || trak == moovEnd || tkhd == trakEnd)
        throw std::runtime_error("no track header in " + path);
    // Version 1 has 64-bit times and duration: the matrix follows 8 + 4 bytes of header and
    // the times, track id, reserved word and duration, then 16 bytes of fields.
    const bool wide = data.at(tkhd + 8) == 1;
    const std::size_t matrix = tkhd + 12 + (wide ? 32 : 20) + 16;
    const std::uint32_t quarterTurn[9] = {0, 0x00010000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000};
    for (std::size_t i = 0; i < 9; ++i) {
        for (std::size_t b = 0; b < 4; ++b)
            data.at(matrix + i * 4 + b) = static_cast<std::uint8_t>(quarterTurn[i] >> (24 - 8 * b));
    }
    fs::writeFileAtomically(path, data);
}

} // namespace platform::testing
