#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureScaleResolver.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Match = ScreenCapturePlanner::WindowDisplayMatch;
using PixelSize = ScreenCapturePlanner::PixelSize;
using Screen = platform::cg::DisplayServices::Screen;
using Source = ScreenCaptureScaleResolver::ScaleSource;
using Plan = ScreenCaptureScaleResolver::Plan;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(ScreenCapturePlannerTest, AWindowLiesOnTheDisplayOfItsMidPointElseOfItsLargestOverlapElseOnTheFallback) {
    const Rect left(0, 0, 1000, 800);
    const Rect right(1000, 0, 1000, 800);
    const Rect gapped(1100, 0, 1000, 800); // leaves x 1000…1100 uncovered
    struct Case {
        std::string name;
        Rect window;
        std::vector<Rect> displays;
        Match expected;
    };
    const std::vector<Case> cases = {
        {"no displays", Rect(0, 0, 10, 10), {}, Match::noDisplays()},
        {"mid point on the second although most lies on the first", Rect(400, 0, 1300, 90),
         {left, Rect(1000, 0, 1000, 50)}, Match::mapped(1)},
        {"mid point on the first in list order", Rect(100, 0, 100, 100), {right, left}, Match::mapped(1)},
        {"mid point in a gap, equal overlaps: the first", Rect(950, 0, 200, 100), {left, gapped}, Match::mapped(0)},
        {"mid point in a gap, the larger overlap wins", Rect(900, 0, 330, 100), {left, gapped}, Match::mapped(1)},
        {"no overlap, second display at the origin", Rect(5000, 5000, 10, 10), {right, left}, Match::unmapped(1)},
        {"zero-size window, second display at the origin", Rect(10, 10, 0, 0), {right, left}, Match::unmapped(1)},
        {"null window, no display at the origin", Rect::null(), {right, gapped}, Match::unmapped(0)},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenCapturePlanner::matchDisplay(c.window, c.displays), c.expected) << c.name;
}

TEST(ScreenCapturePlannerTest, TheScreenshotToolNumbersDisplaysWithoutTheMirroringOnes) {
    const std::vector<std::uint32_t> active{1, 2, 3};
    const std::map<std::uint32_t, std::uint32_t> mirrors{{3, 1}};
    EXPECT_EQ(ScreenCapturePlanner::systemScreencaptureDisplayNumber(3, active, mirrors), 1);
    EXPECT_EQ(ScreenCapturePlanner::systemScreencaptureDisplayNumber(1, active, mirrors), 1);
    EXPECT_EQ(ScreenCapturePlanner::systemScreencaptureDisplayNumber(2, active, mirrors), 2);
    EXPECT_EQ(ScreenCapturePlanner::systemScreencaptureDisplayNumber(7, active, mirrors), std::nullopt);
    // A mirrored display that is not active has no number either.
    EXPECT_EQ(ScreenCapturePlanner::systemScreencaptureDisplayNumber(4, {2, 4}, {{4, 9}}), std::nullopt);

    EXPECT_EQ(ScreenCapturePlanner::displayLocalSourceRect(Rect(-1430, 20, 300, 200), Rect(-1440, 10, 1440, 900)),
              Rect(10, 10, 300, 200));
}

TEST(ScreenCapturePlannerTest, PixelSizesTruncateEachSideAndNeverFallBelowOnePixel) {
    struct Case {
        std::string name;
        Rect rect;
        std::optional<Rect> fallback;
        double scale;
        PixelSize expected;
    };
    const double huge = std::numeric_limits<double>::max() / 4;
    const std::vector<Case> cases = {
        {"fractions dropped", Rect(0, 0, 100.4, 50.6), std::nullopt, 2, {200, 101}},
        {"below a pixel", Rect(0, 0, 0.2, 0.2), std::nullopt, 1, {1, 1}},
        {"scale not a number", Rect(0, 0, 100, 100), std::nullopt, kNaN, {1, 1}},
        {"infinite scale", Rect(0, 0, 100, 100), std::nullopt, kInfinity, {1, 1}},
        {"negative scale", Rect(0, 0, 100, 100), std::nullopt, -2, {1, 1}},
        {"empty without fallback", Rect(0, 0, 0, 50), std::nullopt, 2, {1, 1}},
        {"empty with a usable fallback", Rect(0, 0, 0, 50), Rect(5, 5, 30, 20), 2, {60, 40}},
        {"null with an unusable fallback", Rect::null(), Rect(0, 0, 10, 0), 2, {1, 1}},
        {"negative width is standardised", Rect(100, 0, -40, 10), std::nullopt, 1, {40, 10}},
        {"finite product beyond 64 bits", Rect(0, 0, huge, 10), std::nullopt, 2, {1, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenCapturePlanner::capturePixelSize(c.rect, c.fallback, c.scale), c.expected) << c.name;

    const Rect content(0, 0, 640, 480);
    EXPECT_EQ(ScreenCapturePlanner::desktopIndependentWindowPixelSize(content, std::nullopt, 0, 3, true),
              (PixelSize{1920, 1440}));
    EXPECT_EQ(ScreenCapturePlanner::desktopIndependentWindowPixelSize(content, std::nullopt, 2, 3, true),
              (PixelSize{1280, 960}));
    EXPECT_EQ(ScreenCapturePlanner::desktopIndependentWindowPixelSize(content, std::nullopt, 2, 3, false),
              (PixelSize{640, 480}));
    EXPECT_EQ(ScreenCapturePlanner::desktopIndependentWindowPixelSize(Rect(), Rect(0, 0, 10, 5), kNaN, 2, true),
              (PixelSize{20, 10}));

    EXPECT_TRUE(ScreenCapturePlanner::matchesExpectedWindowPixelSize(1280, 960, {1280, 960}));
    EXPECT_FALSE(ScreenCapturePlanner::matchesExpectedWindowPixelSize(1280, 961, {1280, 960}));
    EXPECT_FALSE(ScreenCapturePlanner::matchesExpectedWindowPixelSize(960, 1280, {1280, 960}));
}

TEST(ScreenCaptureScaleResolverTest, TheNativeScaleComesFromTheScreenElseThePixelRatioElseOne) {
    struct Case {
        std::string name;
        CaptureScalePreference preference;
        std::optional<double> backing;
        std::int64_t pixelWidth;
        double frameWidth;
        Plan expected;
    };
    const std::vector<Case> cases = {
        {"backing factor, logical", CaptureScalePreference::logical1x, 2, 1000, 1000,
         {CaptureScalePreference::logical1x, 2, 1, Source::screenBackingScaleFactor}},
        {"backing factor, native", CaptureScalePreference::native, 2, 1000, 1000,
         {CaptureScalePreference::native, 2, 2, Source::screenBackingScaleFactor}},
        {"pixel ratio", CaptureScalePreference::native, std::nullopt, 3024, 1512,
         {CaptureScalePreference::native, 2, 2, Source::displayPixelRatio}},
        {"a zero factor yields to the ratio", CaptureScalePreference::logical1x, 0, 3024, 1512,
         {CaptureScalePreference::logical1x, 2, 1, Source::displayPixelRatio}},
        {"no frame width", CaptureScalePreference::native, std::nullopt, 3024, 0,
         {CaptureScalePreference::native, 1, 1, Source::fallback1x}},
        {"no pixel width", CaptureScalePreference::native, std::nullopt, 0, 1512,
         {CaptureScalePreference::native, 1, 1, Source::fallback1x}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenCaptureScaleResolver::plan(c.preference, c.backing, c.pixelWidth, c.frameWidth), c.expected)
            << c.name;
        EXPECT_EQ(ScreenCaptureScaleResolver::nativeScale(c.backing, c.pixelWidth, c.frameWidth), c.expected.nativeScale)
            << c.name;
    }

    // The first screen with the display's number decides, even when its factor is unusable.
    const auto screen = [](std::optional<std::uint32_t> number, double factor) {
        Screen made;
        made.displayID = number;
        made.backingScaleFactor = factor;
        return made;
    };
    const std::vector<Screen> screens{screen(std::nullopt, 3), screen(5, 0), screen(5, 2), screen(6, 2)};
    EXPECT_EQ(ScreenCaptureScaleResolver::screenBackingScaleFactor(6, screens), 2.0);
    EXPECT_EQ(ScreenCaptureScaleResolver::screenBackingScaleFactor(5, screens), std::nullopt);
    EXPECT_EQ(ScreenCaptureScaleResolver::screenBackingScaleFactor(9, screens), std::nullopt);
    EXPECT_EQ(ScreenCaptureScaleResolver::plan(CaptureScalePreference::native, 5, 2880, 1440, screens),
              (Plan{CaptureScalePreference::native, 2, 2, Source::displayPixelRatio}));
    EXPECT_EQ(ScreenCaptureScaleResolver::nativeScale(6, 1440, 1440, screens), 2.0);

    EXPECT_EQ(platform::fromRawValue<Source>("displayPixelRatio"), Source::displayPixelRatio);
    EXPECT_EQ(platform::fromRawValue<Source>("DisplayPixelRatio"), std::nullopt);
}

} // namespace
} // namespace tovik::automation
