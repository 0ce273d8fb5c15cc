/*
 * Drives the frame provider with scripted services that record each call, so the tests can check
 * what was asked for as well as what came back. makeProvider joins a service, a scope and an
 * optional validator or frame source to a region validator over two fixed displays. The cases
 * cover the screenshot scopes, image decoding and capping, window pinning, the choice of the
 * legacy engine and frame sources. The last two tests leave the provider aside and check the
 * region validator on the same displays, then the capture clocks.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureFrameProvider.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using testing::EngineAwareScriptedWatchCaptureService;
using testing::ScriptedWatchCaptureService;
using testing::watchCaptureResult;

// The two displays of the text editor scene in AppKit coordinates: 1440 x 900 primary, and a
// 1920 x 1080 display to its right sharing its top edge.
class TwoDisplayScreens final : public ScreenServiceProtocol {
public:
    // The external frame starts at y = -180 and is 1080 high, so its top is at 900 like the
    // primary's. Counted from the top left, the displays cover x 0 to 3360, and y reaches 900 on
    // the primary but 1080 on the external one.
    std::vector<ScreenInfo> listScreens() const override {
        return {ScreenInfo{0, "Built-in", {{0, 0}, {1440, 900}}, {{0, 0}, {1440, 875}}, true, 2, 1},
                ScreenInfo{
                    1, "External", {{1440, -180}, {1920, 1080}}, {{1440, -180}, {1920, 1080}}, false, 1, 2}};
    }
    std::optional<ScreenInfo> screenContainingWindow(const platform::Rect&) const override {
        return std::nullopt;
    }
    std::optional<ScreenInfo> screen(std::int64_t) const override { return std::nullopt; }
    std::optional<ScreenInfo> primaryScreen() const override { return std::nullopt; }
};

// Gives "captured" when no error is thrown, which lets one string comparison cover success and
// failure alike. Exceptions other than TovikError pass through and fail the test.
std::string providerErrorText(const WatchCaptureFrameProvider& provider) {
    try {
        provider.captureFrame();
    } catch (const TovikError& error) {
        return error.localizedDescription();
    }
    return "captured";
}

WatchCaptureFrameProvider makeProvider(std::shared_ptr<ScreenCaptureServiceProtocol> service,
                                       CaptureScope scope, CaptureOptions options = {},
                                       WatchCaptureFrameProvider::WindowIdentityValidator validator = nullptr,
                                       std::shared_ptr<CaptureFrameSource> source = nullptr) {
    WatchCaptureRegionValidator regions{std::make_shared<TwoDisplayScreens>()};
    // An empty std::function must not reach the provider, which calls its validator without
    // testing it, so this branch leaves the argument out and lets the default apply.
    if (!validator)
        return {std::move(service), std::move(source), std::move(scope), std::move(options), regions};
    return {std::move(service), std::move(source), std::move(scope),
            std::move(options), regions,           std::move(validator)};
}

// The id of 7 is the one the window tests put in the scope, and the bounds are filled in, so the
// plain call gives an identity that passes the provider's own checks.
WindowMutationIdentity untitledIdentity(std::int64_t windowID = 7) {
    return WindowMutationIdentity{windowID, 42, 9, platform::Rect{{100, 80}, {640, 480}}, false};
}

CaptureScope windowScope(std::optional<std::uint32_t> windowId,
                         std::optional<WindowMutationIdentity> identity) {
    CaptureScope scope;
    scope.kind = CaptureScope::Kind::window;
    scope.windowId = windowId;
    scope.windowMutationIdentity = std::move(identity);
    return scope;
}

TEST(WatchCaptureFrameProviderTest,
     ScreenAndFrontmostCaptureInTheMainDomainWithTheFocusVisualizerAtOnePointPerPixel) {
    const struct {
        CaptureFocus focus;
        CaptureVisualizerMode expected;
    } rows[] = {{CaptureFocus::background, CaptureVisualizerMode::none},
                {CaptureFocus::auto_, CaptureVisualizerMode::watchCapture},
                {CaptureFocus::foreground, CaptureVisualizerMode::watchCapture}};
    for (const auto& row : rows) {
        const auto service = std::make_shared<ScriptedWatchCaptureService>();
        CaptureOptions options;
        options.captureFocus = row.focus;
        CaptureScope screen;
        screen.screenIndex = 1;
        CaptureScope frontmost;
        frontmost.kind = CaptureScope::Kind::frontmost;
        // Capturing from inside a task makes the main-domain flag below depend on the provider's
        // own switch. value() waits for the task, so the captured references stay valid and the
        // calls are complete when they are inspected.
        platform::Task<void>::start([&] {
            const auto first = makeProvider(service, screen, options).captureFrame();
            ASSERT_TRUE(first.frame.has_value());
            ASSERT_NE(first.frame->cgImage, nullptr);
            EXPECT_EQ(first.frame->cgImage->width(), 4);
            EXPECT_FALSE(first.frame->motionBoxes.has_value());
            EXPECT_FALSE(first.warning.has_value());
            makeProvider(service, frontmost, options).captureFrame();
        }).value();
        ASSERT_EQ(service->calls.size(), 2U);
        EXPECT_EQ(service->calls[0].operation, "screen");
        EXPECT_EQ(service->calls[0].displayIndex, std::optional<std::int64_t>(1));
        EXPECT_EQ(service->calls[1].operation, "frontmost");
        for (const auto& call : service->calls) {
            EXPECT_EQ(call.visualizerMode, row.expected);
            EXPECT_EQ(call.scale, CaptureScalePreference::logical1x);
            EXPECT_TRUE(call.inMainDomain);
        }
    }
}

TEST(WatchCaptureFrameProviderTest, UndecodableBytesGiveAFrameWithoutImageAndTheCapCutsOnlyLargerImages) {
    const auto service = std::make_shared<ScriptedWatchCaptureService>();
    CaptureResult broken = watchCaptureResult(0, 0);
    // Three bytes that are no image replace the data while the metadata stays, so the comparison
    // at the end shows that metadata survives a failed decode.
    broken.imageData = platform::Bytes{1, 2, 3};
    service->answer(broken);
    const auto undecodable = makeProvider(service, CaptureScope{}).captureFrame();
    ASSERT_TRUE(undecodable.frame.has_value());
    EXPECT_EQ(undecodable.frame->cgImage, nullptr);
    EXPECT_EQ(undecodable.frame->metadata.size(), broken.metadata.size());

    // The images are 64 × 40. A cap of 32 halves both sides, a cap of 64 equals the longest side
    // and changes nothing, and 100 shows that a smaller image is not enlarged.
    const struct {
        double cap;
        std::int64_t width;
        std::int64_t height;
    } rows[] = {{32, 32, 20}, {64, 64, 40}, {100, 64, 40}};
    for (const auto& row : rows) {
        service->answer(watchCaptureResult(64, 40));
        CaptureOptions options;
        options.resolutionCap = row.cap;
        const auto capped = makeProvider(service, CaptureScope{}, options).captureFrame();
        ASSERT_NE(capped.frame->cgImage, nullptr);
        EXPECT_EQ(capped.frame->cgImage->width(), row.width) << row.cap;
        EXPECT_EQ(capped.frame->cgImage->height(), row.height) << row.cap;
    }
}

TEST(WatchCaptureFrameProviderTest, AWindowIsCapturedOnlyWhilePinnedToTheSameIdentityBeforeAndAfter) {
    const std::string receipt =
        TovikError::windowNotFound(
            "live window capture requires an exact process-generation and bounds receipt")
            .localizedDescription();
    WindowMutationIdentity unbounded = untitledIdentity();
    unbounded.capturedBounds.reset();
    // In order: no window id, no identity, an identity for window 8 under id 7, and an identity
    // without bounds.
    const std::vector<CaptureScope> refused = {
        windowScope(std::nullopt, untitledIdentity()), windowScope(7, std::nullopt),
        windowScope(7, untitledIdentity(8)), windowScope(7, unbounded)};
    for (const CaptureScope& scope : refused) {
        const auto service = std::make_shared<ScriptedWatchCaptureService>();
        // The validator accepts everything, so the refusal must come from the receipt check, and
        // no call may reach the service.
        EXPECT_EQ(providerErrorText(
                      makeProvider(service, scope, {}, [](const WindowMutationIdentity&) { return true; })),
                  receipt);
        EXPECT_TRUE(service->calls.empty());
    }

    // The validator answers from a script: the before and after checks of each capture.
    const struct {
        // One answer per expected check. A refusal before the capture ends the attempt with one
        // answer used and no screenshot; a refusal after it comes when the screenshot has already
        // been made.
        std::vector<bool> answers;
        std::string expected;
        std::size_t captures;
    } rows[] = {{{true, true}, "captured", 1},
                {{false},
                 TovikError::windowNotFound("live capture window changed identity before frame capture")
                     .localizedDescription(),
                 0},
                {{true, false},
                 TovikError::windowNotFound("live capture window changed identity after frame capture")
                     .localizedDescription(),
                 1}};
    for (const auto& row : rows) {
        const auto service = std::make_shared<ScriptedWatchCaptureService>();
        // The provider stores a copy of the lambda, so the script and the log are shared through
        // pointers and the test sees what that copy did.
        auto answers = std::make_shared<std::vector<bool>>(row.answers);
        auto seen = std::make_shared<std::vector<WindowMutationIdentity>>();
        const auto provider = makeProvider(service, windowScope(7, untitledIdentity()), {},
                                           [answers, seen](const WindowMutationIdentity& identity) {
                                               seen->push_back(identity);
                                               // front() needs an element, so a row must list an
                                               // answer for each check the provider makes; the test
                                               // later requires that none are left over.
                                               const bool answer = answers->front();
                                               answers->erase(answers->begin());
                                               return answer;
                                           });
        EXPECT_EQ(providerErrorText(provider), row.expected);
        EXPECT_EQ(service->calls.size(), row.captures);
        if (row.captures > 0) {
            EXPECT_EQ(service->calls[0].operation, "window");
            EXPECT_EQ(service->calls[0].windowID, std::optional<std::uint32_t>(7));
        }
        EXPECT_TRUE(answers->empty());
        for (const auto& identity : *seen)
            EXPECT_EQ(identity, untitledIdentity());
    }
    // The default validator refuses an identity without captured bounds.
    EXPECT_FALSE(WatchCaptureFrameProvider::defaultWindowIdentityValidator(unbounded));
}

TEST(WatchCaptureFrameProviderTest,
     RegionCapturesAreClippedAndRunUnderTheLegacyEngineOnlyWhenEveryRuleHolds) {
    CaptureScope missing;
    missing.kind = CaptureScope::Kind::region;
    EXPECT_EQ(providerErrorText(makeProvider(std::make_shared<ScriptedWatchCaptureService>(), missing)),
              TovikError::captureFailed("Region missing for watch capture").localizedDescription());

    CaptureScope region = missing;
    // Runs from x = 3300 to 3500, while the displays end at 1440 + 1920 = 3360, which leaves 60
    // points of width.
    region.region = platform::Rect{{3300, 100}, {200, 100}};
    {
        // All rules for the legacy engine hold here, which needs both environment variables unset
        // in the process that runs the test.
        const auto service = std::make_shared<EngineAwareScriptedWatchCaptureService>();
        const auto capture = makeProvider(service, region).captureFrame();
        ASSERT_TRUE(capture.warning.has_value());
        EXPECT_EQ(capture.warning->message, "Region adjusted to visible area");
        EXPECT_EQ(service->scopes, std::vector<CaptureEnginePreference>{CaptureEnginePreference::legacy});
        ASSERT_EQ(service->inner.calls.size(), 1U);
        EXPECT_EQ(service->inner.calls[0].rect, (platform::Rect{{3300, 100}, {60, 100}}));
        EXPECT_EQ(service->inner.calls[0].preference, CaptureEnginePreference::legacy);
        EXPECT_TRUE(service->inner.calls[0].inMainDomain);
    }
    // Each rule on its own sends the capture straight to the service.
    const auto direct = [&](EngineAwareScriptedWatchCaptureService& service, bool underModern) {
        // The empty deleter makes this a non-owning pointer to the caller's local service, which
        // outlives the provider built here.
        const auto provider =
            makeProvider(std::shared_ptr<ScreenCaptureServiceProtocol>(&service, [](auto*) {}), region);
        if (underModern)
            service.withCaptureEngine(CaptureEnginePreference::modern,
                                      [&] { return provider.captureFrame(); });
        else
            provider.captureFrame();
        // Only a scope the test itself opened may appear; a legacy entry would mean that the
        // provider had added its own.
        const std::vector<CaptureEnginePreference> expectedScopes =
            underModern ? std::vector<CaptureEnginePreference>{CaptureEnginePreference::modern}
                        : std::vector<CaptureEnginePreference>{};
        EXPECT_EQ(service.scopes, expectedScopes);
        ASSERT_EQ(service.inner.calls.size(), 1U);
        EXPECT_NE(service.inner.calls[0].preference, CaptureEnginePreference::legacy);
    };
    {
        EngineAwareScriptedWatchCaptureService service;
        service.inner.gateOwner = CaptureTransactionGateOwner::service;
        direct(service, false);
    }
    for (const char* variable : {"TOVIK_CAPTURE_ENGINE", "TOVIK_USE_MODERN_CAPTURE"}) {
        platform::testing::ScopedEnv environment;
        // An empty value is enough, because the provider looks only at whether the variable
        // exists.
        environment.set(variable, "");
        EngineAwareScriptedWatchCaptureService service;
        direct(service, false);
    }
    {
        EngineAwareScriptedWatchCaptureService service;
        direct(service, true);
    }
    {
        // This service lacks the engine-aware interface, so the cast finds nothing and the area
        // call is made directly.
        const auto plain = std::make_shared<ScriptedWatchCaptureService>();
        makeProvider(plain, region).captureFrame();
        ASSERT_EQ(plain->calls.size(), 1U);
        EXPECT_EQ(plain->calls[0].operation, "area");
    }
}

// Serves one framed sample with the given image, then nothing.
class OneFrameSource final : public CaptureFrameSource {
public:
    explicit OneFrameSource(std::shared_ptr<const platform::graphics::Image> image)
        : image_(std::move(image)) {}
    using CaptureFrameSource::nextFrame;
    std::optional<Frame> nextFrame() override {
        if (served_)
            return std::nullopt;
        served_ = true;
        return Frame{image_, watchCaptureResult(0, 0).metadata};
    }

private:
    std::shared_ptr<const platform::graphics::Image> image_;
    bool served_ = false;
};

TEST(WatchCaptureFrameProviderTest, AFrameSourceReplacesTheServiceAndItsScopeChecks) {
    const auto service = std::make_shared<ScriptedWatchCaptureService>();
    CaptureOptions options;
    // An image of 40 × 20 with a cap of 10 gives a factor of 0.25 and so 10 × 5, which shows that
    // source frames are capped too.
    options.resolutionCap = 10;
    // This window scope has neither id nor identity and would be refused on the screenshot path;
    // with a source it is never examined.
    const auto provider =
        makeProvider(service, windowScope(std::nullopt, std::nullopt), options, nullptr,
                     std::make_shared<OneFrameSource>(testing::solidCaptureImage(40, 20, 1, 2, 3)));
    const auto first = provider.captureFrame();
    ASSERT_TRUE(first.frame.has_value());
    ASSERT_NE(first.frame->cgImage, nullptr);
    EXPECT_EQ(first.frame->cgImage->width(), 10);
    EXPECT_EQ(first.frame->cgImage->height(), 5);
    // The provider is const and keeps no position; the shared source has moved on, so the same
    // call now gives an empty Capture.
    const auto exhausted = provider.captureFrame();
    EXPECT_FALSE(exhausted.frame.has_value());
    EXPECT_FALSE(exhausted.warning.has_value());
    EXPECT_TRUE(service->calls.empty());

    const auto imageless =
        makeProvider(service, CaptureScope{}, {}, nullptr, std::make_shared<OneFrameSource>(nullptr));
    const auto sample = imageless.captureFrame();
    ASSERT_TRUE(sample.frame.has_value());
    EXPECT_EQ(sample.frame->cgImage, nullptr);
}

TEST(WatchCaptureRegionValidatorTest, ClipsToTheUnionOfTheDisplayFramesInGlobalCoordinates) {
    const WatchCaptureRegionValidator validator{std::make_shared<TwoDisplayScreens>()};
    const CaptureWarning adjusted{CaptureWarning::Code::displayChanged, "Region adjusted to visible area",
                                  std::nullopt};
    // The third region runs from y = 1000 to 1100 and the external display ends at 1080, so 80
    // points are left. Regions that fit come back unchanged and without a warning, even across the
    // seam at x = 1440.
    const struct {
        platform::Rect region;
        platform::Rect expected;
        std::optional<CaptureWarning> warning;
    } rows[] = {
        {{{100, 80}, {640, 480}}, {{100, 80}, {640, 480}}, std::nullopt},
        // Spanning both displays is for the capture service to judge.
        {{{1400, 100}, {100, 100}}, {{1400, 100}, {100, 100}}, std::nullopt},
        // The external display reaches 180 points below the primary one's bottom edge.
        {{{1500, 1000}, {100, 100}}, {{1500, 1000}, {100, 80}}, adjusted},
        {{{3300, 100}, {200, 100}}, {{3300, 100}, {60, 100}}, adjusted},
    };
    for (const auto& row : rows) {
        const auto validated = validator.validateRegion(row.region);
        EXPECT_EQ(validated.rect, row.expected);
        EXPECT_EQ(validated.warning, row.warning);
    }
    const auto failure = [](const WatchCaptureRegionValidator& regions, const platform::Rect& region) {
        try {
            regions.validateRegion(region);
        } catch (const TovikError& error) {
            return error.localizedDescription();
        }
        return std::string("validated");
    };
    // The region ends at x = -100, left of every display, so there is nothing to clip to and it
    // fails instead of shrinking to nothing.
    EXPECT_EQ(failure(validator, {{-300, 100}, {200, 100}}),
              TovikError::invalidInput("Region lies outside all screens").localizedDescription());
    EXPECT_EQ(failure(WatchCaptureRegionValidator{}, {{100, 80}, {10, 10}}),
              TovikError::invalidInput("No screens available for region capture").localizedDescription());
}

TEST(WatchCaptureMonotonicClockTest, SumsSaturateDifferencesFloorAndTheSystemSleepEndsOnCancellation) {
    constexpr std::uint64_t top = ~std::uint64_t{0};
    // Plain unsigned addition would wrap round to 3 here.
    EXPECT_EQ(WatchCaptureMonotonicClock::saturatingSum(top - 1, 5), top);
    EXPECT_EQ(WatchCaptureMonotonicClock::saturatingSum(2, 3), 5U);
    // Plain unsigned subtraction would wrap to nearly 2^64; the floor gives 0.
    EXPECT_EQ(WatchCaptureMonotonicClock::flooredDifference(3, 5), 0U);
    EXPECT_EQ(WatchCaptureMonotonicClock::flooredDifference(5, 3), 2U);

    const SystemWatchCaptureMonotonicClock clock;
    const std::uint64_t before = clock.nowNanoseconds();
    EXPECT_GE(clock.nowNanoseconds(), before);
    clock.sleep(std::uint64_t{0});
    // The largest count of nanoseconds is about 584 years, so only the cancellation can end this
    // sleep.
    const auto sleeper = platform::Task<void>::start([&] { clock.sleep(top); });
    sleeper.cancel();
    EXPECT_THROW(sleeper.value(), platform::CancellationError);

    constexpr std::uint64_t retryPause = 350'000'000;
    const testing::ManualWatchCaptureClock manual;
    EXPECT_EQ(manual.nowNanoseconds(), 0U);
    const auto waiting = platform::Task<void>::start([&] { manual.sleep(retryPause); });
    // Time moves only after the sleeper is known to wait for 350 ms. Advancing earlier could let
    // the task read an already advanced clock and wait for a moment that never comes.
    manual.waitForSleeperAt(350'000'000);
    manual.advance(350'000'000);
    waiting.value();
    EXPECT_EQ(manual.nowNanoseconds(), 350'000'000U);
}

} // namespace
} // namespace tovik::automation
