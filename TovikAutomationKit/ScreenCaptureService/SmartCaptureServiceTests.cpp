#include "TovikAutomationKit/ScreenCaptureService/SmartCaptureService.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Graphics/ImageCodec.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SmartCaptureError.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SmartCaptureImageProcessor.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::graphics::Image;
using Processor = SmartCaptureImageProcessor;

// A 9 × 8 grey image whose first row falls over its first `falling` columns; every other pixel
// is the same, so its hash has exactly `falling` bits.
std::shared_ptr<const Image> fallingImage(int falling) {
    // All bytes start at 255, and the loops below change only the three colour channels of the
    // first row, so alpha stays opaque. `falling` may be at most 8, as a row has nine columns.
    platform::Bytes pixels(9 * 8 * 4, 255);
    for (int column = 0; column <= falling && falling > 0; ++column) {
        // With `falling` 3 the row reads 255, 235, 215, 195 and then stays at 195: three drops,
        // hence bits 0 to 2.
        const auto level = static_cast<std::uint8_t>(255 - 20 * column);
        for (int channel = 0; channel < 3; ++channel)
            pixels[static_cast<std::size_t>(column * 4 + channel)] = level;
    }
    // Below the run the row is as dark as its last step, so no further column is brighter.
    for (int column = falling + 1; column < 9 && falling > 0; ++column) {
        for (int channel = 0; channel < 3; ++channel)
            pixels[static_cast<std::size_t>(column * 4 + channel)] =
                static_cast<std::uint8_t>(255 - 20 * falling);
    }
    return Image::make(9, 8, platform::graphics::ImageAlphaInfo::premultipliedLast, 36, std::move(pixels));
}

// PNG is lossless, so the hash the service computes after decoding is that of the image passed in.
// The metadata is filler that the service does not read.
CaptureResult pngCapture(const Image& image) {
    return CaptureResult{platform::graphics::encodePNG(image), std::nullopt,
                         CaptureMetadata(platform::Size{9, 8}, CaptureMode::screen, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, platform::Date()),
                         std::nullopt};
}

// Records what the service asks for and answers with images the test chooses. The using
// declarations keep the base's other overloads visible, which the overrides would otherwise hide.
// Window and frontmost captures throw, so a service that began to use them would fail the tests.
class SmartScriptedCaptureService final : public ScreenCaptureServiceProtocol {
public:
    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;
    CaptureResult captureScreen(std::optional<std::int64_t>, CaptureVisualizerMode,
                                CaptureScalePreference scale) override {
        // Checked on each call, so every test that captures also verifies the requested scale.
        EXPECT_EQ(scale, CaptureScalePreference::logical1x);
        ++screens;
        return screen();
    }
    CaptureResult captureWindow(const std::string&, std::optional<std::int64_t>, CaptureVisualizerMode,
                                CaptureScalePreference) override {
        throw TovikError::captureFailed("unused");
    }
    CaptureResult captureWindow(std::uint32_t, CaptureVisualizerMode, CaptureScalePreference) override {
        throw TovikError::captureFailed("unused");
    }
    CaptureResult captureFrontmost(CaptureVisualizerMode, CaptureScalePreference) override {
        throw TovikError::captureFailed("unused");
    }
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode,
                              CaptureScalePreference scale) override {
        EXPECT_EQ(scale, CaptureScalePreference::logical1x);
        // Keeps the rectangle as the service sent it, after clipping.
        areas.push_back(rect);
        return pngCapture(*fallingImage(0));
    }
    bool hasScreenRecordingPermission() override { return true; }

    // Replaced by tests to change what the screen shows; the default is a plain white image, whose
    // hash is 0.
    std::function<CaptureResult()> screen = [] { return pngCapture(*fallingImage(0)); };
    int screens = 0;
    std::vector<platform::Rect> areas;
};

// Clearing `name` makes the lookup throw, which is how the tests reach the service's "no name"
// case.
class SmartFrontmostResolver final : public ApplicationResolving {
public:
    ServiceApplicationInfo findApplication(const std::string& identifier) override {
        throw TovikError::appNotFound(identifier);
    }
    ServiceApplicationInfo frontmostApplication() override {
        if (!name)
            throw TovikError::appNotFound("frontmost");
        ServiceApplicationInfo info;
        info.name = *name;
        return info;
    }
    std::optional<std::string> name = "TextEditor";
};

// A single 1440 × 900 screen at the origin answers every query, so clipping is always against that
// frame and the fallback to the primary screen is not exercised.
class SmartPrimaryScreen final : public ScreenServiceProtocol {
public:
    std::vector<ScreenInfo> listScreens() const override { return {primary()}; }
    std::optional<ScreenInfo> screenContainingWindow(const platform::Rect&) const override {
        return primary();
    }
    std::optional<ScreenInfo> screen(std::int64_t) const override { return primary(); }
    std::optional<ScreenInfo> primaryScreen() const override { return primary(); }
    static ScreenInfo primary() {
        ScreenInfo info;
        info.frame = platform::Rect(0, 0, 1440, 900);
        info.visibleFrame = info.frame;
        info.isPrimary = true;
        return info;
    }
};

// Members are initialised in the order declared, so `service` has to come after the objects it is
// built from. The test keeps its own pointers to them in order to steer them between calls.
struct SmartCaptureServiceTest : ::testing::Test {
    std::shared_ptr<SmartScriptedCaptureService> capture = std::make_shared<SmartScriptedCaptureService>();
    std::shared_ptr<SmartFrontmostResolver> resolver = std::make_shared<SmartFrontmostResolver>();
    std::shared_ptr<platform::FixedWallClock> wall =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(1000));
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    SmartCaptureService service{capture, resolver, std::make_shared<SmartPrimaryScreen>(), wall, clock};

    SmartCaptureResult changedCheck(float threshold = 0.05F) {
        return service.captureIfChanged(threshold, CaptureVisualizerMode::none);
    }
    // Empty when the metadata is of another kind, so comparing the result with a date checks the
    // kind and the time at once.
    static std::optional<platform::Date> freshAt(const SmartCaptureResult& result) {
        const auto* fresh = result.metadata.as<SmartCaptureMetadata::Fresh>();
        return fresh ? std::optional(fresh->capturedAt) : std::nullopt;
    }
    static std::optional<platform::Date> unchangedSince(const SmartCaptureResult& result) {
        const auto* unchanged = result.metadata.as<SmartCaptureMetadata::Unchanged>();
        return unchanged ? std::optional(unchanged->since) : std::nullopt;
    }
};

TEST(SmartCaptureImageProcessorTest, HashesSetOneBitPerBrighterColumn) {
    EXPECT_EQ(Processor::perceptualHash(*fallingImage(0)), 0U);
    EXPECT_EQ(Processor::perceptualHash(*fallingImage(3)), 0b111U);
    // Falling from left to right in every row: all 64 bits.
    platform::Bytes pixels(9 * 8 * 4, 255);
    for (std::size_t row = 0; row < 8; ++row) {
        // Levels fall from 250 to 50 in steps of 25, so each of the eight neighbour pairs in a row
        // sets its bit.
        for (std::size_t column = 0; column < 9; ++column) {
            for (std::size_t channel = 0; channel < 3; ++channel)
                pixels[(row * 9 + column) * 4 + channel] = static_cast<std::uint8_t>(250 - 25 * column);
        }
    }
    const auto falling =
        Image::make(9, 8, platform::graphics::ImageAlphaInfo::premultipliedLast, 36, std::move(pixels));
    EXPECT_EQ(Processor::perceptualHash(*falling), ~std::uint64_t{0});
    const auto thumbnail = Processor::resize(*falling, {400, 250});
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 400);
    EXPECT_EQ(thumbnail->height(), 250);
}

TEST_F(SmartCaptureServiceTest, AnUnchangedScreenIsReportedWithoutAnImageSinceTheLastChange) {
    const SmartCaptureResult first = changedCheck();
    EXPECT_TRUE(first.changed);
    EXPECT_TRUE(first.image);
    EXPECT_EQ(freshAt(first), platform::Date::fromSecondsSince1970(1000));

    // Both clocks move by 3 s, which is within the 5 s limit, so the hash comparison decides.
    wall->set(platform::Date::fromSecondsSince1970(1003));
    clock->advance(3s);
    const SmartCaptureResult second = changedCheck();
    EXPECT_FALSE(second.changed);
    EXPECT_FALSE(second.image);
    // Still 1000 and not 1003: the time reported is that of the last fresh capture.
    EXPECT_EQ(unchangedSince(second), platform::Date::fromSecondsSince1970(1000));

    // Three differing bits are within 0.05 of 64, four are not; a threshold of 0 never holds.
    ASSERT_EQ(std::popcount(Processor::perceptualHash(*fallingImage(3))), 3);
    capture->screen = [] { return pngCapture(*fallingImage(3)); };
    EXPECT_FALSE(changedCheck().changed);
    // The same image as in the check before, now reported as changed. This also stores the
    // three-bit hash as the new reference.
    EXPECT_TRUE(changedCheck(0).changed);
    // Without this the plain image would differ from the stored one by three bits and be reported
    // as unchanged, so the next check shows that the state was dropped.
    service.invalidateCache();
    capture->screen = [] { return pngCapture(*fallingImage(0)); };
    EXPECT_TRUE(changedCheck().changed);
    // The reference is now the plain image with hash 0, so four bits differ: 1 - 4/64 = 0.9375,
    // below the required 0.95.
    capture->screen = [] { return pngCapture(*fallingImage(4)); };
    const SmartCaptureResult moved = changedCheck();
    EXPECT_TRUE(moved.changed);
    EXPECT_EQ(freshAt(moved), platform::Date::fromSecondsSince1970(1003));
}

TEST_F(SmartCaptureServiceTest, TheContinuousClockAndTheFrontmostApplicationForceAFreshCapture) {
    changedCheck();
    // The wall clock set back an hour does not hold the old screen past 5 s.
    wall->set(platform::Date::fromSecondsSince1970(1000 - 3600));
    // Just past the limit, which is exclusive: at exactly 5 s the service would still compare.
    // Screen and application are the same as before, so only the elapsed time can force the
    // capture.
    clock->advance(5001ms);
    const SmartCaptureResult late = changedCheck();
    EXPECT_TRUE(late.changed);
    EXPECT_EQ(freshAt(late), platform::Date::fromSecondsSince1970(1000 - 3600));
    // The forced capture restarted the interval, so an immediate second check finds nothing new.
    EXPECT_FALSE(changedCheck().changed);

    // The screen image stays the same, so the change comes from the name alone; the check after it
    // passes because the new name was stored.
    resolver->name = "Finder";
    EXPECT_TRUE(changedCheck().changed);
    EXPECT_FALSE(changedCheck().changed);
    // A missing name differs from "Finder" once, then matches the stored missing name.
    resolver->name = std::nullopt;
    EXPECT_TRUE(changedCheck().changed);
    EXPECT_FALSE(changedCheck().changed);

    capture->screen = [] {
        CaptureResult broken = pngCapture(*fallingImage(0));
        // Three bytes that are no PNG. Time and application are unchanged here, so the error comes
        // from the capture made for the comparison.
        broken.imageData = platform::Bytes{1, 2, 3};
        return broken;
    };
    try {
        changedCheck();
        // Reached only if nothing was thrown; an exception of another type would leave the test
        // and fail it as well.
        ADD_FAILURE() << "decoded";
    } catch (const SmartCaptureError& error) {
        EXPECT_EQ(error.localizedDescription(), "Failed to convert capture result to CGImage");
    }
}

TEST_F(SmartCaptureServiceTest, PointCapturesAreClippedToTheScreenAndSizedByTheAction) {
    // The square would start at (-40, -40) with sides of 100; the part on the screen is 60 × 60.
    const SmartCaptureResult around =
        service.captureAroundPoint({10, 10}, 50, false, CaptureVisualizerMode::none);
    ASSERT_EQ(capture->areas.size(), 1U);
    EXPECT_EQ(capture->areas[0], platform::Rect(0, 0, 60, 60));
    const auto* region = around.metadata.as<SmartCaptureMetadata::Region>();
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->bounds, platform::Rect(0, 0, 60, 60));
    // The radius stays as requested although the captured area was clipped.
    EXPECT_EQ(region->radius, 50);
    EXPECT_FALSE(region->contextThumbnail);
    // With no thumbnail asked for, no full-screen capture may happen.
    EXPECT_EQ(capture->screens, 0);

    struct ActionCase {
        std::string tool;
        double radius;
    };
    // The last case differs from "scroll" only in its capital letter and must get the default
    // radius.
    const ActionCase actions[] = {
        {"click", 200}, {"type", 300}, {"scroll", 400}, {"drag", 350}, {"Scroll", 250}};
    for (const ActionCase& action : actions) {
        SCOPED_TRACE(action.tool);
        // The point lies far enough inside the screen that nothing is clipped: the largest radius,
        // 400, gives (300, 50, 800, 800), which ends at 850 of 900. The expected rectangle can
        // thus be computed from the radius alone.
        const SmartCaptureResult after =
            service.captureAfterAction(action.tool, platform::Point{700, 450}, CaptureVisualizerMode::none);
        const auto* shown = after.metadata.as<SmartCaptureMetadata::Region>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->radius, action.radius);
        EXPECT_EQ(capture->areas.back(), platform::Rect(700 - action.radius, 450 - action.radius,
                                                        2 * action.radius, 2 * action.radius));
        ASSERT_TRUE(shown->contextThumbnail);
        EXPECT_EQ(shown->contextThumbnail->width(), 400);
        EXPECT_EQ(shown->contextThumbnail->height(), 250);
    }
    // Without a point: the change-detecting full screen.
    EXPECT_TRUE(freshAt(service.captureAfterAction("click", std::nullopt, CaptureVisualizerMode::none)));
}

} // namespace
} // namespace tovik::automation
