#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/AcceleratedTextDetector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "Platform/Testing/ImageTesting.hpp"

namespace tovik::automation {
namespace {

using Detector = AcceleratedTextDetector;
using platform::Rect;
using platform::graphics::PixelColor;

PixelColor detectorGrey(std::int64_t level) {
    const auto byte = static_cast<std::uint8_t>(level);
    return {byte, byte, byte, 255};
}

// An opaque image whose pixel at (column, row from the top) is `colour(column, row)`.
std::shared_ptr<const platform::graphics::Image>
detectorImage(std::int64_t width, std::int64_t height,
              const std::function<PixelColor(std::int64_t, std::int64_t)>& colour) {
    return platform::testing::makeImage(width, height, platform::graphics::ImageAlphaInfo::premultipliedLast,
                                        colour);
}

float detectorScore(const Rect& region, const platform::graphics::Image& image) {
    return Detector(ObservationAnnotationLog{}).scoreRegionForLabelPlacement(region, image);
}

TEST(AcceleratedTextDetector, FiveSamplesSettleUniformAndContrastingAreasAndSkipWhatLiesOutside) {
    // A glyph-black block under the region's centre sample only: bottom-left (30, 45) is row 54.
    const auto image = detectorImage(100, 100, [](std::int64_t column, std::int64_t row) {
        return row >= 50 && row < 58 && column >= 26 && column < 34 ? detectorGrey(0) : detectorGrey(255);
    });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* label;
        Rect region;
        std::optional<EdgeDensityResult> quick;
        float score;
    };
    const std::vector<Row> rows{
        {"a white area", Rect(60, 10, 30, 20), EdgeDensityResult{0, false}, 1},
        {"black text under one sample", Rect(10, 35, 40, 20), EdgeDensityResult{1, true}, 0},
        {"wholly outside the image", Rect(200, 200, 10, 10), std::nullopt, 1},
        {"left of and below the image", Rect(-50, -50, 20, 20), std::nullopt, 1},
        {"not a number", Rect(nan, nan, 10, 10), std::nullopt, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Detector::performQuickCheck(row.region, *image), row.quick);
        EXPECT_EQ(detectorScore(row.region, *image), row.score);
    }
    EXPECT_FALSE(Detector::extractRegionAsBuffer(Rect(200, 200, 10, 10), *image).has_value());
}

TEST(AcceleratedTextDetector, RegionsBecomeGreySamplesFromTheBottomLeftAndLargeOnesAreResampled) {
    // The upper half of the raster is red, the lower half white.
    const auto image = detectorImage(500, 300, [](std::int64_t, std::int64_t row) {
        return row < 150 ? PixelColor{255, 0, 0, 255} : detectorGrey(255);
    });

    const auto bottom = Detector::extractRegionAsBuffer(Rect(0, 0, 400, 50), *image);
    ASSERT_TRUE(bottom.has_value());
    EXPECT_EQ(bottom->width, 200);
    EXPECT_EQ(bottom->height, 100);
    // White reads 254: the three weights add up to just below 1 in double precision.
    EXPECT_EQ(bottom->data, std::vector<std::uint8_t>(20000, 254));

    // 255 × 0.299 = 76.245, truncated.
    const auto top = Detector::extractRegionAsBuffer(Rect(10, 250, 30, 40), *image);
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->width, 30);
    EXPECT_EQ(top->height, 40);
    EXPECT_EQ(top->data, std::vector<std::uint8_t>(1200, 76));

    // Clipped to the image first; a sliver with no whole pixel, or a rectangle only touching the
    // image's edge, leaves nothing to sample and scores as clear.
    const auto clipped = Detector::extractRegionAsBuffer(Rect(480, -10, 40, 30), *image);
    ASSERT_TRUE(clipped.has_value());
    EXPECT_EQ(clipped->width, 20);
    EXPECT_EQ(clipped->height, 20);
    for (const Rect& empty : {Rect(10, 10, 0.5, 20), Rect(500, 10, 20, 20)}) {
        EXPECT_FALSE(Detector::extractRegionAsBuffer(empty, *image).has_value());
        EXPECT_EQ(detectorScore(empty, *image), 1);
    }
}

TEST(AcceleratedTextDetector, SobelResponsesAreCentredOnOneHundredTwentyEightAndSaturate) {
    // A step up from 0 to 100 between the second and third columns, then down again.
    const Detector::RegionBuffer grey{6, 2, {0, 0, 100, 100, 0, 0, 0, 0, 100, 100, 0, 0}};
    const auto gradients = Detector::applySobelOperators(grey);
    // ±400 saturates; the edges are extended, so the outer columns see no change.
    EXPECT_EQ(gradients.x.data,
              (std::vector<std::uint8_t>{128, 255, 255, 0, 0, 128, 128, 255, 255, 0, 0, 128}));
    EXPECT_EQ(gradients.y.data, std::vector<std::uint8_t>(12, 128));
    const auto magnitude = Detector::calculateGradientMagnitude(gradients.x, gradients.y);
    EXPECT_EQ(magnitude.data,
              (std::vector<std::uint8_t>{0, 127, 127, 128, 128, 0, 0, 127, 127, 128, 128, 0}));
    EXPECT_FLOAT_EQ(Detector::calculateEdgeDensity(magnitude), 8.0F / 12.0F);

    // Both gradients add up, capped at a byte; exactly the threshold is no edge.
    const Detector::RegionBuffer gx{3, 1, {255, 158, 0}};
    const Detector::RegionBuffer gy{3, 1, {255, 128, 0}};
    const auto capped = Detector::calculateGradientMagnitude(gx, gy);
    EXPECT_EQ(capped.data, (std::vector<std::uint8_t>{254, 30, 255}));
    EXPECT_FLOAT_EQ(Detector::calculateEdgeDensity(capped), 2.0F / 3.0F);
}

TEST(AcceleratedTextDetector, AnInconclusiveAreaIsScoredByItsShareOfEdgePixels) {
    // A smooth left-to-right ramp from about 0.3 to 0.6 in brightness: its two readable samples
    // differ by 0.15, and its slope stays far below the edge threshold. Each dark vertical line
    // over the whole height makes the pixels beside it edges: 200 of the 10 000.
    struct Row {
        const char* label;
        std::vector<std::int64_t> lines;
        float score;
    };
    const std::vector<Row> rows{
        {"no line: no edge", {}, 1},
        {"one line: density 0.02", {20}, std::exp(-100.0F * 0.02F)},
        {"two lines: density 0.04, text", {20, 80}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto image = detectorImage(100, 100, [&](std::int64_t column, std::int64_t) {
            for (const auto line : row.lines)
                if (column == line)
                    return detectorGrey(0);
            return detectorGrey(77 + column * 3 / 4);
        });
        const Rect region(0, 0, 100, 100);
        EXPECT_FALSE(Detector::performQuickCheck(region, *image).has_value());
        EXPECT_FLOAT_EQ(detectorScore(region, *image), row.score);
    }
}

} // namespace
} // namespace tovik::automation
