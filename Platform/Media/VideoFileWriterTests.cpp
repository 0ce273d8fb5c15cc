#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFileWriter.hpp"
#include "Platform/Media/VideoTesting.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::media {
namespace {

using graphics::Image;
using graphics::PixelColor;

std::shared_ptr<const Image>
mediaTestImage(std::int64_t width, std::int64_t height,
               const std::function<PixelColor(std::int64_t, std::int64_t)>& colour) {
    Bytes pixels;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const PixelColor c = colour(x, y);
            pixels.insert(pixels.end(), {c.red, c.green, c.blue, 255});
        }
    }
    return Image::make(width, height, graphics::ImageAlphaInfo::premultipliedLast, width * 4,
                       std::move(pixels));
}

bool nearColour(PixelColor actual, PixelColor expected) {
    return std::abs(int{actual.red} - int{expected.red}) <= 8 &&
           std::abs(int{actual.green} - int{expected.green}) <= 8 &&
           std::abs(int{actual.blue} - int{expected.blue}) <= 8;
}

// Records `count` copies of `image` at `fps` and waits for the file to be complete.
void recordMediaFrames(const std::string& path, const std::shared_ptr<const Image>& image, std::int64_t count,
                       std::int32_t fps) {
    testing::recordVideo(path, image->width(), image->height(), fps, count,
                         [&](std::int64_t) { return image; });
}

TEST(VideoFileWriterTest, RedFramesDecodeAsRedAtTheirPresentationTimes) {
    testing::TempDir dir;
    const std::string path = dir.path("video.mp4");
    recordMediaFrames(path,
                      mediaTestImage(64, 48,
                                     [](auto, auto) {
                                         return PixelColor{255, 0, 0, 255};
                                     }),
                      30, 29);
    EXPECT_EQ(fs::statusFollowingLinks(path).permissions, 0600u);

    const auto frames = VideoFileReader::open(path)->readAllFrames();
    ASSERT_EQ(frames.size(), 30u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].image->width(), 64);
        EXPECT_EQ(frames[i].image->height(), 48);
        EXPECT_TRUE(nearColour(frames[i].image->pixel(32, 24), PixelColor{255, 0, 0, 255}));
        EXPECT_NEAR(static_cast<double>(frames[i].presentationNanoseconds), static_cast<double>(i) * 1e9 / 29,
                    1e3);
    }
}

TEST(VideoFileWriterTest, SmallAndOddSizesAreRaisedRepeatingTheLastColumnAndRow) {
    struct Row {
        std::int64_t width;
        std::int64_t height;
        std::int64_t decodedWidth;
        std::int64_t decodedHeight;
    };
    for (const Row row : {Row{3, 3, 16, 16}, Row{65, 49, 66, 50}}) {
        SCOPED_TRACE(row.width);
        testing::TempDir dir;
        const std::string path = dir.path("odd.mp4");
        // Blue everywhere but a green last column and a red last row.
        const auto image = mediaTestImage(row.width, row.height, [&](std::int64_t x, std::int64_t y) {
            if (y == row.height - 1)
                return PixelColor{255, 0, 0, 255};
            if (x == row.width - 1)
                return PixelColor{0, 255, 0, 255};
            return PixelColor{0, 0, 255, 255};
        });
        recordMediaFrames(path, image, 3, 10);
        const auto frames = VideoFileReader::open(path)->readAllFrames();
        ASSERT_EQ(frames.size(), 3u);
        const auto& decoded = *frames[0].image;
        EXPECT_EQ(decoded.width(), row.decodedWidth);
        EXPECT_EQ(decoded.height(), row.decodedHeight);
        if (row.width > 8) {
            EXPECT_TRUE(nearColour(decoded.pixel(4, 4), PixelColor{0, 0, 255, 255}));
        }
        EXPECT_TRUE(nearColour(decoded.pixel(decoded.width() - 1, 0), PixelColor{0, 255, 0, 255}));
        EXPECT_TRUE(nearColour(decoded.pixel(0, decoded.height() - 1), PixelColor{255, 0, 0, 255}));
    }
}

TEST(VideoFileWriterTest, StatusCallsWhileFinishingLeaveTheEndOfTheStreamToTheFinish) {
    testing::TempDir dir;
    const std::string path = dir.path("watched.mp4");
    const auto image = mediaTestImage(32, 32, [](auto, auto) { return PixelColor{0, 0, 255, 255}; });
    const auto writer = VideoFileWriter::make(path, 32, 32, 10);
    ASSERT_TRUE(writer->startWriting());
    for (std::int64_t i = 0; i < 5; ++i)
        ASSERT_TRUE(writer->append(*image, MediaTime::make(i, 10)));
    auto done = OneShot<bool>::make();
    writer->finishWriting([done] { done->deliver(true); });
    // Asked over and over while the end of the stream travels to the bus and after it is there.
    while (!done->isDelivered()) {
        const auto status = writer->status();
        ASSERT_TRUE(status == VideoFileWriter::Status::writing || status == VideoFileWriter::Status::completed)
            << rawValue(status);
    }
    EXPECT_EQ(writer->status(), VideoFileWriter::Status::completed);
    EXPECT_EQ(VideoFileReader::open(path)->readAllFrames().size(), 5u);
}

TEST(MediaTimeTest, SumsAreExactOrNotNumeric) {
    EXPECT_EQ(MediaTime::make(1, 3) + MediaTime::make(1, 6), MediaTime::make(1, 2));
    EXPECT_EQ((MediaTime::make(1, 29) * 29).seconds(), 1.0);
    EXPECT_FALSE(
        (MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1) + MediaTime::make(1, 1)).isNumeric());
    EXPECT_FALSE((MediaTime::invalid() + MediaTime::zero()).isNumeric());
    EXPECT_LT(MediaTime::make(1, 3), MediaTime::make(34, 100));
    EXPECT_LT(MediaTime::make(1000, 1), MediaTime::invalid());
    EXPECT_FALSE(MediaTime::make(1, 0).isNumeric());
}

} // namespace
} // namespace platform::media
