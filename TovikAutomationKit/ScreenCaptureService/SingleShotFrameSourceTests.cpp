/*
 * Runs SingleShotFrameSource against a simulated desktop and checks its request handling, pixel
 * sizes, metadata, scale plans and retries. The fixture's capture hook notes the area of each
 * capture it sees and fails the first transientFailures of them, while the source's sleeper notes
 * the waits. Tests set the failure count, take a frame and then compare both records with the
 * expected attempts.
 */
#include "TovikAutomationKit/ScreenCaptureService/SingleShotFrameSource.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Platform/Sim/SimCaptureTestScene.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureTesting.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::sim::testing::CaptureScene;
using SingleShotSource = ScreenCaptureScaleResolver::ScaleSource;

struct SingleShotFrameSourceTest : testing::LegacyCaptureTest {
    SingleShotFrameSourceTest() {
        // The area is recorded before the failure is thrown, so areas counts failed attempts as
        // well. With transientFailures at 2, the sizes 1 and 2 throw and the third capture goes
        // through.
        desktop.setCaptureHook([this](const platform::sim::Desktop::CaptureRequest& request) {
            areas.push_back(request.area);
            if (static_cast<std::int64_t>(areas.size()) <= transientFailures)
                throw TovikError::captureFailed("transient screenshot failure");
        });
    }

    // The main display of the scene as ScreenCaptureKit lists it.
    platform::sck::SCDisplay mainDisplay() const {
        // Width and frame width are both 1440, so their ratio is 1; a native scale of 2 in a plan
        // can only come from the matching screen.
        return {CaptureScene::kMainDisplay, 1440, 900, platform::Rect(0, 0, 1440, 900)};
    }
    // The display bounds are the source rectangle moved by nothing, hence equal to it, and the
    // display index is a fixed 3 that the metadata must carry through.
    CaptureFrameRequest request(platform::Rect sourceRect, CaptureScalePreference scale,
                                std::optional<std::string> name = std::nullopt) const {
        return {CaptureMode::area,         mainDisplay(), 3,     std::move(name),
                sourceRect.offsetBy(0, 0), sourceRect,    scale, "corr-1"};
    }
    std::optional<CaptureFrameSource::Frame> frame() {
        return bound([&] { return source.nextFrame(std::nullopt); });
    }

    CaptureScene scene{desktop, 2};
    std::vector<platform::Rect> areas;
    std::int64_t transientFailures = 0;
    std::vector<std::chrono::nanoseconds> waits;
    // This sleeper returns at once after noting the wait, so the retry tests take no real time. It
    // writes to waits, which is declared earlier and therefore outlives the source.
    SingleShotFrameSource source{logs->logger("ScreenCapture"),
                                 [this](std::chrono::nanoseconds wait) { waits.push_back(wait); }};
};

TEST_F(SingleShotFrameSourceTest, WithoutAStartedRequestNoFrameIsTaken) {
    EXPECT_EQ(captureFailure([&] { frame(); }), "Single-shot capture request missing");
    source.start(request(platform::Rect(0, 0, 10, 10), CaptureScalePreference::native));
    source.stop();
    EXPECT_EQ(source.currentRequest(), std::nullopt);
    // The overload without an age must fail in the same way once stop has dropped the request.
    EXPECT_EQ(captureFailure([&] { source.nextFrame(); }), "Single-shot capture request missing");
    // Zero started calls show that the missing request is found before any screenshot is
    // attempted.
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 0);
}

TEST_F(SingleShotFrameSourceTest, TheConfiguredSizeIsTheOutputScaleTimesTheSourceRectangleTruncated) {
    struct Case {
        CaptureScalePreference scale;
        std::optional<std::string> name;
        std::int64_t width, height;
        double outputScale;
        std::string displayName;
    };
    // At native scale 2, 100.7 by 50.3 points give 201.4 by 100.6, cut to 201 by 100, where
    // rounding would give 101 for the height. At scale 1 the result is 100 by 50. The first case
    // has no name, so the display number is expected as text.
    const Case cases[] = {{CaptureScalePreference::native, std::nullopt, 201, 100, 2, "1"},
                          {CaptureScalePreference::logical1x, "Built-in", 100, 50, 1, "Built-in"}};
    const platform::Rect sourceRect(10, 20, 100.7, 50.3);
    for (const Case& c : cases) {
        source.start(request(sourceRect, c.scale, c.name));
        const auto taken = frame();
        ASSERT_TRUE(taken && taken->cgImage);
        EXPECT_EQ(taken->cgImage->width(), c.width);
        EXPECT_EQ(taken->cgImage->height(), c.height);
        const CaptureMetadata& metadata = taken->metadata;
        EXPECT_EQ(metadata.size(),
                  platform::Size(static_cast<double>(c.width), static_cast<double>(c.height)));
        EXPECT_EQ(metadata.mode(), CaptureMode::area);
        ASSERT_TRUE(metadata.displayInfo());
        EXPECT_EQ(metadata.displayInfo()->index, 3);
        EXPECT_EQ(metadata.displayInfo()->name, c.displayName);
        EXPECT_EQ(metadata.displayInfo()->bounds, sourceRect);
        EXPECT_EQ(metadata.displayInfo()->scaleFactor, c.outputScale);
        EXPECT_EQ(metadata.windowInfo(), std::nullopt);
        ASSERT_TRUE(metadata.diagnostics());
        EXPECT_EQ(metadata.diagnostics()->requestedScale, c.scale);
        // The native scale stays 2 in both cases, since the preference changes the output scale
        // and not what the screen reports.
        EXPECT_EQ(metadata.diagnostics()->nativeScale, 2);
        EXPECT_EQ(metadata.diagnostics()->outputScale, c.outputScale);
        EXPECT_EQ(metadata.diagnostics()->scaleSource, "screenBackingScaleFactor");
        EXPECT_EQ(metadata.diagnostics()->engine, std::nullopt);
    }
    // The display's own rectangle was asked for, in global points.
    EXPECT_EQ(areas, (std::vector<platform::Rect>{sourceRect, sourceRect}));
    const auto completed = logged("Single-shot capture complete");
    ASSERT_EQ(completed.size(), 2U);
    EXPECT_EQ(completed[0].correlationId, "corr-1");
    EXPECT_EQ(completed[0].metadata.at("displayID"), LogEntry::MetadataValue(CaptureScene::kMainDisplay));
    EXPECT_EQ(completed[0].metadata.at("scaleSource"), LogEntry::MetadataValue("screenBackingScaleFactor"));
    EXPECT_TRUE(completed[0].metadata.contains("durationMs"));
    // A running capture is not affected by the request replaced or forgotten later; the next
    // frame takes the request started last.
    EXPECT_EQ(source.currentRequest()->scale, CaptureScalePreference::logical1x);
}

TEST_F(SingleShotFrameSourceTest, ADisplayNoScreenMatchesTakesItsPixelRatioOrOne) {
    struct Case {
        std::int64_t width;
        double frameWidth;
        double nativeScale;
        SingleShotSource source;
    };
    // In the first case 2880 over 1440 gives 2. A zero width or a zero frame width yields no
    // usable ratio, so the plan falls back to 1 and names that as its source.
    const Case cases[] = {{2880, 1440, 2, SingleShotSource::displayPixelRatio},
                          {0, 1440, 1, SingleShotSource::fallback1x},
                          {2880, 0, 1, SingleShotSource::fallback1x}};
    for (const Case& c : cases) {
        // Display number 77 belongs to no screen of the scene, which forces the plan past the
        // backing factor.
        const platform::sck::SCDisplay display{77, c.width, 900, platform::Rect(5000, 0, c.frameWidth, 900)};
        const auto plan = SingleShotFrameSource::scalePlan(display, CaptureScalePreference::native);
        EXPECT_EQ(plan.nativeScale, c.nativeScale) << c.width << " over " << c.frameWidth;
        EXPECT_EQ(plan.outputScale, c.nativeScale);
        EXPECT_EQ(plan.source, c.source);
    }
    const auto logical = SingleShotFrameSource::scalePlan(mainDisplay(), CaptureScalePreference::logical1x);
    EXPECT_EQ(logical, (ScreenCaptureScaleResolver::Plan{CaptureScalePreference::logical1x, 2, 1,
                                                         SingleShotSource::screenBackingScaleFactor}));
}

TEST_F(SingleShotFrameSourceTest, ARetryableFailureIsAttemptedThreeTimesWithGrowingWaits) {
    source.start(request(platform::Rect(0, 0, 40, 30), CaptureScalePreference::logical1x));
    transientFailures = 2;
    const auto taken = frame();
    ASSERT_TRUE(taken && taken->cgImage);
    EXPECT_EQ(areas.size(), 3U);
    // Two failures cause two waits, the second twice as long as the first, and no wait follows the
    // success.
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{100ms, 200ms}));

    // The hook compares the size of areas with transientFailures, so the list must be emptied for
    // the count of failures to start again.
    areas.clear();
    waits.clear();
    transientFailures = 3;
    EXPECT_EQ(captureFailure([&] { frame(); }), "transient screenshot failure");
    EXPECT_EQ(areas.size(), 3U);
    // The third failure is the last attempt and is thrown on without another wait, which leaves
    // two waits for three attempts.
    EXPECT_EQ(waits.size(), 2U);

    // A failure outside the policy's codes is reported after one attempt.
    areas.clear();
    waits.clear();
    desktop.setScreenCaptureKitFaults(
        {.denial = platform::sim::Desktop::ScreenCaptureKitFaults::Denial::always});
    EXPECT_THROW(frame(), platform::Error);
    // The desktop's counter runs on through the whole test: three calls, three more, then the
    // single denied one make 7.
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 7);
    EXPECT_TRUE(waits.empty());
}

TEST_F(SingleShotFrameSourceTest, ACancelledWaitEndsTheRetriesWithTheCancellation) {
    SingleShotFrameSource cancelling(logs->logger("ScreenCapture"),
                                     [](std::chrono::nanoseconds) { throw platform::CancellationError(); });
    cancelling.start(request(platform::Rect(0, 0, 40, 30), CaptureScalePreference::logical1x));
    // Five failures are more than the three attempts allowed, so no attempt could succeed and hide
    // the cancellation.
    transientFailures = 5;
    EXPECT_THROW(bound([&] { cancelling.nextFrame(); }), platform::CancellationError);
    // The sleeper throws in the first wait, after one capture, and no second attempt follows. The
    // hook belongs to the desktop, so it counts captures of this local source too.
    EXPECT_EQ(areas.size(), 1U);
}

} // namespace
} // namespace tovik::automation
