/*
 * Runs the artifact writer against files in a temporary directory and judges it by what it left on
 * disk: the bytes are read again, hashed apart from the writer and decoded to pixels. Frames for
 * the sheet tests come from one helper that saves them through writePNG, so their recorded digests
 * are the ones buildContactSheet later checks. Solid colours tell these frames apart, with the red
 * channel carrying a frame's position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactTesting.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureArtifactWriter.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Writer = WatchCaptureArtifactWriter;
using platform::Rect;
using platform::graphics::PixelColor;

std::shared_ptr<const platform::graphics::Image> readBackPNG(const std::string& path) {
    return platform::graphics::decodePNG(platform::fs::readFileCapped(path, 1 << 26));
}

// Turns a thrown TovikError into its text for comparison. Other exception types pass through and
// fail the test, and a missing failure is recorded without stopping it.
template <typename F> std::string writerFailure(F&& work) {
    try {
        work();
    } catch (const TovikError& error) {
        return error.localizedDescription();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

// `count` kept frames of one colour each (frame i has red i), saved with their digests.
std::vector<CaptureFrameInfo> savedSheetFrames(const platform::testing::TempDir& dir, std::int64_t count) {
    std::vector<CaptureFrameInfo> frames;
    for (std::int64_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "keep-%04lld.png", static_cast<long long>(i));
        const auto image = testing::solidCaptureImage(4, 4, static_cast<std::uint8_t>(i), 200, 10);
        const std::string digest = Writer::writePNG(image, dir.path(name), std::nullopt);
        // The frame index is ten times the position, so a sheet that listed positions instead of
        // frame indexes would be caught: the frame at position 3 must appear as 30.
        frames.push_back(CaptureFrameInfo{i * 10, dir.path(name), name, i, 1,
                                          CaptureFrameInfo::Reason::motion, std::nullopt, digest,
                                          std::nullopt});
    }
    return frames;
}

TEST(WatchCaptureArtifactWriterTest, WritesTheImageAsPassedWithTheDigestOfTheFileOnDisk) {
    platform::testing::TempDir dir;
    const auto image = testing::solidCaptureImage(12, 8, 10, 20, 30);
    const std::string path = dir.path("keep-0000.png");
    const std::string digest = Writer::writePNG(image, path, std::vector<Rect>{});
    EXPECT_EQ(digest, testing::captureSHA256(platform::fs::readFileCapped(path, 1 << 20)));
    EXPECT_EQ(readBackPNG(path)->pixel(5, 5), (PixelColor{10, 20, 30, 255}));
    EXPECT_EQ(platform::fs::statusFollowingLinks(path).permissions, 0600u);

    // Calling rfind with position 0 matches only at the start, so the text after the last colon is
    // left open.
    EXPECT_EQ(writerFailure([&] {
                  Writer::writePNG(image, dir.path("missing/keep.png"), std::nullopt);
              }).rfind("File I/O error: Failed to write PNG to " + dir.path("missing/keep.png") + ": ", 0),
              0u);
}

TEST(WatchCaptureArtifactWriterTest, OutlinesLieOnTheChangedAreaOfAFrameDecodedWithAlpha) {
    struct Row {
        std::int64_t width;
        std::int64_t lineWidth;
    };
    // The line width is 0.2 % of the image width with a floor of 2: 400 gives 0.8 and so 2, while
    // 2000 gives 4.
    for (const Row row : {Row{400, 2}, Row{2000, 4}}) {
        SCOPED_TRACE(row.width);
        platform::testing::TempDir dir;
        // A translucent corner gives the file alpha, so it decodes with straight alpha.
        auto pixels = testing::solidCaptureImage(row.width, 300, 90, 90, 90)->data();
        // The pixel buffer is premultiplied, so the colour goes down with the alpha: 90 × 128 /
        // 255 is about 45.
        pixels[3] = 128;
        pixels[0] = pixels[1] = pixels[2] = 45;
        const auto encoded = platform::graphics::encodePNG(*platform::graphics::Image::make(
            row.width, 300, platform::graphics::ImageAlphaInfo::premultipliedLast, row.width * 4, pixels));
        const auto frame = platform::graphics::decodePNG(encoded);
        ASSERT_EQ(frame->alphaInfo(), platform::graphics::ImageAlphaInfo::last);

        const std::string path = dir.path("keep-0001.png");
        Writer::writePNG(frame, path, std::vector<Rect>{Rect(100, 120, 20, 20)});
        const auto outlined = readBackPNG(path);
        // The stroke is centred on the box edge. Around x = 100 a width of 2 covers columns 99 and
        // 100, and a width of 4 covers 98 to 101.
        const std::int64_t half = row.lineWidth / 2;
        const auto isRed = [&](std::int64_t x, std::int64_t y) {
            const PixelColor c = outlined->pixel(x, y);
            return c.red > 200 && c.green < 80 && c.blue < 80;
        };
        // Each edge is probed halfway along its side. The box spans y 120 to 140 from the top;
        // drawn upside down in the 300 pixel high image it would span 160 to 180 and miss these
        // points.
        for (std::int64_t d = 0; d < row.lineWidth; ++d) {
            EXPECT_TRUE(isRed(100 - half + d, 130)) << "left edge " << d;
            EXPECT_TRUE(isRed(110, 120 - half + d)) << "top edge " << d;
            EXPECT_TRUE(isRed(120 - half + d, 130)) << "right edge " << d;
            EXPECT_TRUE(isRed(110, 140 - half + d)) << "bottom edge " << d;
        }
        // The nearest columns outside and inside the stroke keep the grey, which pins its width,
        // and the box's middle shows that it is not filled.
        EXPECT_EQ(outlined->pixel(100 - half - 1, 130), (PixelColor{90, 90, 90, 255}));
        EXPECT_EQ(outlined->pixel(100 + half, 130), (PixelColor{90, 90, 90, 255}));
        EXPECT_EQ(outlined->pixel(110, 130), (PixelColor{90, 90, 90, 255}));
    }
}

TEST(WatchCaptureArtifactWriterTest, TenFramesFillTwoRowsFromTheTop) {
    platform::testing::TempDir dir;
    const auto frames = savedSheetFrames(dir, 10);
    const CaptureContactSheet sheet =
        Writer::buildContactSheet(frames, dir.path(), 6, platform::Size{200, 200});
    EXPECT_EQ(sheet.path, dir.path("contact.png"));
    EXPECT_EQ(sheet.file, "contact.png");
    EXPECT_EQ(sheet.columns, 6);
    EXPECT_EQ(sheet.rows, 2);
    EXPECT_EQ(sheet.sampledFrameIndexes, (std::vector<std::int64_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(sheet.sha256, testing::captureSHA256(platform::fs::readFileCapped(sheet.path, 1 << 24)));

    const auto image = readBackPNG(sheet.path);
    EXPECT_EQ(image->width(), 1200);
    EXPECT_EQ(image->height(), 400);
    // Frame i sits in column i % 6 and row i / 6 of 200 pixel cells, so frame 9 has its centre at
    // (3 × 200 + 100, 1 × 200 + 100), which is (700, 300).
    EXPECT_EQ(image->pixel(100, 100), (PixelColor{0, 200, 10, 255}));
    EXPECT_EQ(image->pixel(1100, 100), (PixelColor{5, 200, 10, 255}));
    EXPECT_EQ(image->pixel(100, 300), (PixelColor{6, 200, 10, 255}));
    EXPECT_EQ(image->pixel(700, 300), (PixelColor{9, 200, 10, 255}));
    EXPECT_EQ(image->pixel(900, 300).alpha, 0);
    EXPECT_EQ(image->pixel(1100, 300).alpha, 0);
}

TEST(WatchCaptureArtifactWriterTest, AHundredFramesAreSampledToThirtySixEvenlySpread) {
    platform::testing::TempDir dir;
    const auto frames = savedSheetFrames(dir, 100);
    const CaptureContactSheet sheet =
        Writer::buildContactSheet(frames, dir.path(), 6, platform::Size{20, 20});
    std::vector<std::int64_t> expected;
    // Sample i comes from position round(99 / 35 × i), which keeps both ends: i = 1 gives 2.83 and
    // so position 3, with index 30, and i = 35 gives position 99.
    for (int i = 0; i < 36; ++i)
        expected.push_back(static_cast<std::int64_t>(std::round(99.0 / 35.0 * i)) * 10);
    EXPECT_EQ(sheet.sampledFrameIndexes, expected);
    EXPECT_EQ(expected.front(), 0);
    EXPECT_EQ(expected.back(), 990);
    EXPECT_EQ(sheet.rows, 6);

    EXPECT_EQ(Writer::sampleFrames(frames, 1), std::vector<CaptureFrameInfo>{frames.front()});
    EXPECT_EQ(Writer::sampleFrames(frames, 2),
              (std::vector<CaptureFrameInfo>{frames.front(), frames.back()}));
    EXPECT_EQ(Writer::sampleFrames(frames, 100), frames);
}

TEST(WatchCaptureArtifactWriterTest, TheRowCountOfTheLargestColumnCountIsOne) {
    platform::testing::TempDir dir;
    const auto frames = savedSheetFrames(dir, 2);
    // The largest value makes columns × columns, and also count + columns - 1, too big for 64
    // bits; the results below show that two frames still give both samples and one row.
    constexpr std::int64_t columns = std::numeric_limits<std::int64_t>::max();
    // Thumbnails narrow enough that the sheet, columns × width, is 9 pixels wide.
    const CaptureContactSheet sheet =
        Writer::buildContactSheet(frames, dir.path(), columns, platform::Size{1e-18, 10});
    EXPECT_EQ(sheet.columns, columns);
    EXPECT_EQ(sheet.rows, 1);
    EXPECT_EQ(sheet.sampledFrameIndexes, (std::vector<std::int64_t>{0, 10}));
    const auto image = readBackPNG(sheet.path);
    EXPECT_EQ(image->width(), 9);
    EXPECT_EQ(image->height(), 10);
}

TEST(WatchCaptureArtifactWriterTest, TheSheetFailsWholeOnAnyUnprovenFrame) {
    platform::testing::TempDir dir;
    auto frames = savedSheetFrames(dir, 5);
    const auto build = [&](std::int64_t columns) {
        return writerFailure([&] {
            Writer::buildContactSheet(frames, dir.path(), columns, platform::Size{20, 20});
        });
    };
    EXPECT_EQ(build(0), "Capture failed: Failed to build contact sheet context");
    EXPECT_EQ(writerFailure([&] {
                  Writer::buildContactSheet({}, dir.path(), 6, platform::Size{20, 20});
              }),
              "Capture failed: Cannot build a contact sheet without valid frames");

    // The file becomes another valid PNG while the frame keeps its old digest, so only the digest
    // comparison can tell, and the mismatch is reported as unreadable.
    Writer::writePNG(testing::solidCaptureImage(4, 4, 1, 1, 1), frames[3].path, std::nullopt);
    EXPECT_EQ(build(6), "File I/O error: Contact sheet source frame is unreadable: keep-0003.png");
    // The changed file is still in place, so the new message shows that a missing digest is
    // reported ahead of a mismatch.
    frames[3].sha256.reset();
    EXPECT_EQ(build(6), "File I/O error: Contact sheet source frame lacks digest custody: keep-0003.png");
    // None of the four failed builds above may leave a sheet behind.
    EXPECT_FALSE(platform::fs::itemExists(dir.path("contact.png")));
}

TEST(WatchCaptureArtifactWriterTest, ResizeRoundsEachSideToAtLeastOnePixel) {
    const auto image = testing::solidCaptureImage(40, 20, 250, 0, 0);
    const auto tiny = Writer::resize(image, platform::Size{0.4, 0.4});
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width(), 1);
    EXPECT_EQ(tiny->height(), 1);
    const auto halved = Writer::resize(image, platform::Size{20.5, 10.4});
    EXPECT_EQ(halved->width(), 21);
    EXPECT_EQ(halved->height(), 10);
    EXPECT_EQ(halved->pixel(10, 5), (PixelColor{250, 0, 0, 255}));
    EXPECT_FALSE(Writer::resize(image, platform::Size{0, 10}));
    EXPECT_FALSE(Writer::resize(image, platform::Size{-3, 10}));
}

} // namespace
} // namespace tovik::automation
