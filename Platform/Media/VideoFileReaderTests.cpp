#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFileWriter.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::media {
namespace {

TEST(VideoFileReaderTest, TheImageAtATimeIsTheLastFrameNotAfterIt) {
    testing::TempDir dir;
    const std::string path = dir.path("ten-seconds.mp4");
    const auto writer = VideoFileWriter::make(path, 32, 32, 10);
    ASSERT_TRUE(writer->startWriting());
    for (std::int64_t i = 0; i < 100; ++i) {
        // Each second a brighter frame, so a frame shows which second it belongs to.
        const auto grey = static_cast<std::uint8_t>(20 + (i / 10) * 20);
        const auto image = graphics::Image::make(32, 32, graphics::ImageAlphaInfo::noneSkipLast, 32 * 4,
                                                 Bytes(32 * 32 * 4, grey));
        while (!writer->isReadyForMoreMediaData()) {
        }
        ASSERT_TRUE(writer->append(*image, MediaTime::make(i, 10)));
    }
    auto done = OneShot<bool>::make();
    writer->finishWriting([done] { done->deliver(true); });
    done->wait();
    ASSERT_EQ(writer->status(), VideoFileWriter::Status::completed);

    const auto reader = VideoFileReader::open(path);
    struct Row {
        MediaTime at;
        std::int64_t expectedMilliseconds;
    };
    for (const Row row : {Row{MediaTime::make(405, 100), 4000}, Row{MediaTime::make(399, 100), 3900},
                          Row{MediaTime::make(12, 1), 9900}, Row{MediaTime::zero(), 0}}) {
        const auto frame = reader->imageAt(row.at);
        ASSERT_TRUE(frame);
        EXPECT_NEAR(static_cast<double>(frame->presentationNanoseconds),
                    static_cast<double>(row.expectedMilliseconds) * 1e6, 1e3);
        const int expectedGrey = 20 + static_cast<int>(row.expectedMilliseconds / 1000) * 20;
        EXPECT_NEAR(frame->image->pixel(16, 16).red, expectedGrey, 8);
    }
    EXPECT_FALSE(reader->imageAt(MediaTime::make(-1, 10)));
}

TEST(VideoFileReaderTest, AMissingFileIsAPosixError) {
    testing::TempDir dir;
    EXPECT_THROW(VideoFileReader::open(dir.path("none.mp4")), PosixError);
}

} // namespace
} // namespace platform::media
