/*
 * Checks the differ on solid images and hand-painted grey buffers whose results can be worked out
 * on paper. flatLuma and paintLuma build the buffers, and the clocks passed in fix how long the
 * similarity appears to take, so the budget tests do not depend on the speed of the machine. The
 * cases run from the reduction through boxes and percentages to the choice between similarity and
 * pixel count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactTesting.hpp"
#include "TovikAutomationKit/WatchCapture/WatchFrameDiffer.hpp"

namespace tovik::automation {
namespace {

using Differ = WatchFrameDiffer;
using Luma = WatchFrameDiffer::LumaBuffer;
using platform::Rect;

Luma flatLuma(std::int64_t width, std::int64_t height, std::uint8_t value = 0) {
    return Luma{width, height, platform::Bytes(static_cast<std::size_t>(width * height), value)};
}

// The rectangle has to lie inside the buffer, as nothing is clipped: a column past the right edge
// would paint the start of the next row.
void paintLuma(Luma& luma, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
               std::uint8_t value) {
    for (std::int64_t row = y; row < y + h; ++row) {
        for (std::int64_t column = x; column < x + w; ++column) {
            luma.pixels[static_cast<std::size_t>(row * luma.width + column)] = value;
        }
    }
}

// A clock that moves on by a fixed step each time it is read, so a similarity "takes" that step.
class SteppingDiffClock final : public ElementDetectionClock {
public:
    explicit SteppingDiffClock(std::chrono::nanoseconds step) : step_(step) {}
    // Steps before returning, so two successive reads lie exactly one step apart. computeChange
    // reads the clock once on each side of the similarity, which makes the measured time equal to
    // the step.
    Instant now() const override {
        now_ += step_;
        return now_;
    }
    // Returns at once, since computeChange only reads the clock.
    void sleepUntil(Instant) const override {}

private:
    std::chrono::nanoseconds step_;
    // Mutable because reading the time is const in the interface yet moves this clock on.
    mutable Instant now_{};
};

TEST(WatchFrameDifferTest, LumaBuffersBoundTheLongerSideAndUseRec601Grey) {
    const auto wide = testing::solidCaptureImage(1920, 1080, 255, 0, 0);
    const Luma reduced = Differ::makeLumaBuffer(*wide, 256);
    // The scale is 256 / 1920, which takes 1080 to 144.
    EXPECT_EQ(reduced.width, 256);
    EXPECT_EQ(reduced.height, 144);
    EXPECT_EQ(reduced.pixels.size(), 256u * 144u);
    EXPECT_EQ(reduced.pixels[1000], 76); // round(0.299 * 255)

    const Luma kept = Differ::makeLumaBuffer(*testing::solidCaptureImage(100, 50, 0, 255, 0), 256);
    // 256 / 100 would enlarge the image, so the scale is capped at 1 and the size stays.
    EXPECT_EQ(kept.width, 100);
    EXPECT_EQ(kept.height, 50);
    EXPECT_EQ(kept.pixels[0], 150); // round(0.587 * 255)

    // 300 × 7 at 256: the height 5.97… truncates to 5 while the image is drawn at its full
    // fractional height, so the last row still shows it, only partly covered.
    const Luma fractional = Differ::makeLumaBuffer(*testing::solidCaptureImage(300, 7, 255, 255, 255), 256);
    EXPECT_EQ(fractional.width, 256);
    EXPECT_EQ(fractional.height, 5);
    EXPECT_EQ(fractional.pixels.back(), 255);

    const Luma tall = Differ::makeLumaBuffer(*testing::solidCaptureImage(10, 1000, 0, 0, 255), 256);
    // The width 10 * 0.256 = 2.56 truncates to 2.
    EXPECT_EQ(tall.width, 2);
    EXPECT_EQ(tall.height, 256);
}

TEST(WatchFrameDifferTest, IdenticalAndMismatchedBuffers) {
    const Luma frame = flatLuma(16, 9, 40);
    const Differ::DiffResult same = Differ::computePixelDelta(frame, frame, 18, platform::Size{1600, 900});
    EXPECT_EQ(same, Differ::DiffResult{});
    // Painting the left half gives the buffer a variance, so the similarity of 1 does not rest on
    // the constants alone.
    Luma textured = frame;
    paintLuma(textured, 0, 0, 8, 9, 200);
    EXPECT_DOUBLE_EQ(Differ::computeSSIM(textured, textured), 1.0);

    for (const auto strategy : {CaptureOptions::DiffStrategy::fast, CaptureOptions::DiffStrategy::quality}) {
        // Expected both without a previous buffer and with one of 8 rows against 9: the full image
        // as one box, whatever the strategy.
        const Differ::DiffResult whole{100, {Rect(0, 0, 1600, 900)}, false};
        EXPECT_EQ(Differ::computeChange({strategy, std::nullopt, std::nullopt, frame, 18, {1600, 900}}),
                  whole);
        EXPECT_EQ(Differ::computeChange({strategy, std::nullopt, flatLuma(16, 8), frame, 18, {1600, 900}}),
                  whole);
        EXPECT_EQ(Differ::computeChange({strategy, std::nullopt, textured, textured, 18, {1600, 900}})
                      .changePercent,
                  0);
    }
    // A threshold of 0 marks every pixel.
    EXPECT_EQ(Differ::computePixelDelta(frame, frame, 0, {1600, 900}),
              (Differ::DiffResult{100, {Rect(0, 0, 1600, 900)}, false}));
}

// The 40 × 20 buffer stands for a 400 × 200 image, so each box is ten times its painted rectangle.
TEST(WatchFrameDifferTest, MotionBoxesAreTheUnionAndTheFourLargestInOriginalPixels) {
    const Luma before = flatLuma(40, 20);
    Luma after = before;
    // Six separate regions of areas 12, 9, 9, 6, 4 and 1 (rows from the top).
    paintLuma(after, 30, 10, 4, 3, 255);
    paintLuma(after, 20, 12, 3, 3, 255);
    paintLuma(after, 10, 2, 3, 3, 255);
    paintLuma(after, 0, 15, 3, 2, 255);
    paintLuma(after, 36, 0, 2, 2, 255);
    paintLuma(after, 0, 0, 1, 1, 255);
    const Differ::DiffResult delta = Differ::computePixelDelta(before, after, 18, platform::Size{400, 200});
    // 12 + 9 + 9 + 6 + 4 + 1 = 41 marked pixels out of 800.
    EXPECT_DOUBLE_EQ(delta.changePercent, 41.0 / 800.0 * 100);
    // The union takes one of the five places, so the regions of area 4 and 1 get no box of their
    // own, though they still stretch the union to the top edge and to x = 380. Of the two regions
    // of area 9, the one at y = 20 precedes the one at y = 120 despite being painted later.
    const std::vector<Rect> expected = {Rect(0, 0, 380, 170), Rect(300, 100, 40, 30), Rect(100, 20, 30, 30),
                                        Rect(200, 120, 30, 30), Rect(0, 150, 30, 20)};
    EXPECT_EQ(delta.motionBoxes, expected);

    // One component is only itself.
    Luma single = before;
    paintLuma(single, 5, 5, 1, 1, 255);
    EXPECT_EQ(Differ::computePixelDelta(before, single, 18, {40, 20}).motionBoxes,
              std::vector<Rect>{Rect(5, 5, 1, 1)});
}

TEST(WatchFrameDifferTest, QualityUsesTheSimilarityWithinItsBudget) {
    Luma before = flatLuma(8, 8, 10);
    paintLuma(before, 0, 0, 4, 8, 60);
    Luma after = before;
    // Four of 64 pixels go from 10 to 40, above the threshold of 18, so the pixel measure finds
    // one box.
    paintLuma(after, 4, 0, 2, 2, 40);
    const double ssim = Differ::computeSSIM(before, after);
    // Strictly between 0 and 1 the clamping in computeChange has no effect, so the expected
    // percentage can be written as the bare formula.
    ASSERT_GT(ssim, 0);
    ASSERT_LT(ssim, 1);
    const Differ::DiffResult delta = Differ::computePixelDelta(before, after, 18, {80, 80});
    const auto standing = std::make_shared<ManualDetectionClock>();
    const Differ::DiffInput quality{
        CaptureOptions::DiffStrategy::quality, std::nullopt, before, after, 18, {80, 80}};

    const Differ::DiffResult unbudgeted = Differ::computeChange(quality, standing);
    EXPECT_DOUBLE_EQ(unbudgeted.changePercent, (1 - ssim) * 100);
    EXPECT_EQ(unbudgeted.motionBoxes, delta.motionBoxes);
    EXPECT_FALSE(unbudgeted.downgraded);

    Differ::DiffInput budgeted = quality;
    budgeted.diffBudgetMs = 0;
    EXPECT_EQ(Differ::computeChange(budgeted, standing), unbudgeted);
    // 999 microseconds truncate to 0 milliseconds, which does not exceed a budget of 0; the full
    // millisecond below does.
    EXPECT_EQ(
        Differ::computeChange(budgeted, std::make_shared<SteppingDiffClock>(std::chrono::microseconds(999))),
        unbudgeted);
    Differ::DiffResult downgraded = delta;
    downgraded.downgraded = true;
    EXPECT_EQ(
        Differ::computeChange(budgeted, std::make_shared<SteppingDiffClock>(std::chrono::milliseconds(1))),
        downgraded);
    // Elapsed time is never below 0, so a negative budget is overrun even on a standing clock.
    budgeted.diffBudgetMs = -1;
    EXPECT_EQ(Differ::computeChange(budgeted, standing), downgraded);
}

TEST(WatchFrameDifferTest, SinglePixelSimilarityIsNotANumberAndReportsFullChange) {
    // The greys differ by 2, under the threshold of 18, so the pixel count alone would report 0;
    // the 100 comes from the similarity.
    const Luma a = flatLuma(1, 1, 10);
    const Luma b = flatLuma(1, 1, 12);
    EXPECT_TRUE(std::isnan(Differ::computeSSIM(a, b)));
    const auto standing = std::make_shared<ManualDetectionClock>();
    EXPECT_EQ(Differ::computeChange({CaptureOptions::DiffStrategy::quality, std::nullopt, a, b, 18, {1, 1}},
                                    standing)
                  .changePercent,
              100);
    // An empty buffer returns before any division, so this is a plain 0.
    EXPECT_EQ(Differ::computeSSIM(Luma{}, a), 0);
}

} // namespace
} // namespace tovik::automation
