/*
 * Takes screenshots through the capture service and decides whether a full screen is worth
 * returning again. A change check first looks at the age of the stored state, then at the
 * frontmost application, and only then compares image hashes; a fresh result replaces the stored
 * state, an unchanged one leaves it alone. Captures around a point take a clipped square instead
 * and neither read nor write that state. The public entry points reach the state inside the main
 * actor, so the private helpers that touch it must be called from there too.
 */
#include "TovikAutomationKit/ScreenCaptureService/SmartCaptureService.hpp"

#include <bit>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SmartCaptureError.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SmartCaptureImageProcessor.hpp"
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"
#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"

namespace tovik::automation {
namespace {

using SmartImage = std::shared_ptr<const platform::graphics::Image>;

// Turns both ways decoding can fail, a thrown platform error and a null image, into one
// SmartCaptureError. The returned image is therefore never null, and callers dereference it
// without a check.
SmartImage smartCaptureImage(const CaptureResult& result) {
    SmartImage image;
    try {
        image = platform::graphics::decodePNG(result.imageData);
    } catch (const platform::Error&) {
        image = nullptr;
    }
    if (!image)
        throw SmartCaptureError::imageConversionFailed();
    return image;
}

// The square's half side for the kind of action (exact names only).
double smartCaptureRadius(const std::string& toolName) {
    if (toolName == "click")
        return 200;
    if (toolName == "type")
        return 300;
    if (toolName == "scroll")
        return 400;
    if (toolName == "drag")
        return 350;
    // Any other name lands here, including one in different case: "Scroll" gives 250, not 400.
    return 250;
}

// The pointer borrows the string inside `name`, so it may be used only while that optional lives
// and is not modified.
const char* smartCaptureName(const std::optional<std::string>& name) {
    return name ? name->c_str() : "nil";
}

} // namespace

std::optional<std::string> SmartCaptureError::errorDescription() const {
    return "Failed to convert capture result to CGImage";
}

SmartCaptureService::SmartCaptureService(std::shared_ptr<ScreenCaptureServiceProtocol> captureService)
    : SmartCaptureService(std::move(captureService), std::make_shared<TovikApplicationResolver>(),
                          std::make_shared<ScreenService>()) {}

SmartCaptureService::SmartCaptureService(std::shared_ptr<ScreenCaptureServiceProtocol> captureService,
                                         std::shared_ptr<ApplicationResolving> applicationResolver,
                                         std::shared_ptr<ScreenServiceProtocol> screenService,
                                         std::shared_ptr<const platform::WallClock> wallClock,
                                         std::shared_ptr<const ElementDetectionClock> clock)
    : captureService_(std::move(captureService)), applicationResolver_(std::move(applicationResolver)),
      screenService_(std::move(screenService)), wallClock_(std::move(wallClock)), clock_(std::move(clock)),
      logger_("app.tovik.core", "SmartCapture") {}

SmartImage SmartCaptureService::captureFullScreen(CaptureVisualizerMode visualizerMode) {
    return smartCaptureImage(
        captureService_->captureScreen(std::nullopt, visualizerMode, CaptureScalePreference::logical1x));
}

// A failed lookup becomes "no name", which is compared like any other value: losing the name
// counts as an application change once, and after that two missing names are equal.
std::optional<std::string> SmartCaptureService::frontmostApplicationName() {
    try {
        return applicationResolver_->frontmostApplication().name;
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

// Makes `image` the reference for later change checks. It must not be null, as it is dereferenced
// for the hash before being moved into the result. The application name is looked up here, after
// the capture, not handed over by the caller.
SmartCaptureResult SmartCaptureService::storeFresh(SmartImage image, platform::Date now,
                                                   ElementDetectionClock::Instant instant) {
    const std::uint64_t hash = SmartCaptureImageProcessor::perceptualHash(*image);
    lastCaptureState_ = CaptureState{hash, now, instant, frontmostApplicationName()};
    return SmartCaptureResult(std::move(image), true, SmartCaptureMetadata::fresh(now));
}

// A null `image` asks for a new full-screen capture. Both clocks are read after that capture, so
// the stored age starts once the image is there.
SmartCaptureResult SmartCaptureService::captureAndUpdateState(SmartImage image,
                                                              CaptureVisualizerMode visualizerMode) {
    if (!image)
        image = captureFullScreen(visualizerMode);
    return storeFresh(std::move(image), wallClock_->now(), clock_->now());
}

SmartCaptureResult SmartCaptureService::captureIfChanged(float threshold,
                                                         CaptureVisualizerMode visualizerMode) {
    return platform::MainActor::run([&] {
        // Wall time is what the result reports; the instant serves only to measure age.
        const platform::Date now = wallClock_->now();
        const ElementDetectionClock::Instant instant = clock_->now();
        // Measured on the continuous clock: a wall clock set back must not keep an old screen.
        if (lastCaptureState_ &&
            platform::secondsFrom(instant - lastCaptureState_->instant) > forceRefreshInterval) {
            logger_.debug("Force refresh: {:f}s elapsed since last capture", forceRefreshInterval);
            return captureAndUpdateState(nullptr, visualizerMode);
        }
        const std::optional<std::string> focusedApp = frontmostApplicationName();
        // With no stored state a known application already counts as a change, so a first call
        // normally ends in the branch below. Without a name it goes on to the capture, skips the
        // comparison and is stored as fresh all the same.
        const bool appChanged =
            lastCaptureState_ ? lastCaptureState_->focusedApp != focusedApp : focusedApp.has_value();
        if (appChanged) {
            const std::optional<std::string> previous =
                lastCaptureState_ ? lastCaptureState_->focusedApp : std::nullopt;
            logger_.debug("App changed from {} to {}", smartCaptureName(previous),
                          smartCaptureName(focusedApp));
            return captureAndUpdateState(nullptr, visualizerMode);
        }
        SmartImage image = captureFullScreen(visualizerMode);
        if (lastCaptureState_) {
            // The number of differing hash bits, 0 to 64.
            const int distance =
                std::popcount(lastCaptureState_->hash ^ SmartCaptureImageProcessor::perceptualHash(*image));
            const float similarity = 1.0F - static_cast<float>(distance) / 64.0F;
            const float required = 1.0F - threshold;
            // Strictly greater: at threshold 0.05, 3 differing bits give 0.953 > 0.95 and count as
            // unchanged, while 4 give 0.9375 and do not. At threshold 0 even an identical hash
            // fails, since 1 > 1 is false.
            if (similarity > required) {
                logger_.debug("Screen unchanged (similarity: {:f}, threshold: {:f})",
                              static_cast<double>(similarity), static_cast<double>(required));
                // The stored state stays as it was, so small changes add up against the last fresh
                // capture instead of being absorbed one by one, and the refresh interval keeps
                // running from that capture.
                return SmartCaptureResult(nullptr, false,
                                          SmartCaptureMetadata::unchanged(lastCaptureState_->timestamp));
            }
        }
        // Uses the times read on entry, so the state's age includes the time this capture took.
        return storeFresh(std::move(image), now, instant);
    });
}

SmartCaptureResult SmartCaptureService::captureAroundPoint(platform::Point point, double radius,
                                                           bool includeContextThumbnail,
                                                           CaptureVisualizerMode visualizerMode) {
    return platform::MainActor::run([&] {
        // Needed twice: as the fallback when no screen holds the square, and as the reference
        // frame for the coordinate conversion.
        const std::optional<ScreenInfo> primary = screenService_->primaryScreen();
        platform::Rect area(point.x - radius, point.y - radius, 2 * radius, 2 * radius);
        // The screen is looked up with the full square, before clipping.
        std::optional<ScreenInfo> screen = screenService_->screenContainingWindow(area);
        if (!screen)
            screen = primary;
        if (screen) {
            const std::optional<platform::Rect> primaryFrame =
                primary ? std::optional<platform::Rect>(primary->frame) : std::nullopt;
            // A square around (10, 10) with radius 50 starts as (-40, -40, 100, 100) and becomes
            // (0, 0, 60, 60) on a screen whose origin is (0, 0). If no screen was found, the
            // square is captured unclipped.
            area = area.intersection(
                GlobalScreenCoordinateGeometry::globalDisplayRect(screen->frame, primaryFrame));
        }
        SmartImage image = smartCaptureImage(
            captureService_->captureArea(area, visualizerMode, CaptureScalePreference::logical1x));
        SmartImage thumbnail;
        if (includeContextThumbnail) {
            // A failed capture is an error; a screen that cannot be decoded or shrunk only
            // leaves the thumbnail out.
            const CaptureResult screenCapture = captureService_->captureScreen(
                std::nullopt, visualizerMode, CaptureScalePreference::logical1x);
            try {
                // Resizing reports failure by returning null rather than throwing, which leaves
                // the thumbnail out just as the catch does.
                thumbnail = SmartCaptureImageProcessor::resize(*smartCaptureImage(screenCapture), {400, 250});
            } catch (const SmartCaptureError&) {
                thumbnail = nullptr;
            }
        }
        // `area` is the clipped rectangle, while `radius` stays as requested, so the two need not
        // agree near a screen edge.
        return SmartCaptureResult(std::move(image), true,
                                  SmartCaptureMetadata::region(point, radius, area, std::move(thumbnail)));
    });
}

// The tool name matters only when there is a point. Such a capture always asks for the thumbnail
// and so costs a second, full-screen capture.
SmartCaptureResult SmartCaptureService::captureAfterAction(const std::string& toolName,
                                                           std::optional<platform::Point> targetPoint,
                                                           CaptureVisualizerMode visualizerMode) {
    if (!targetPoint)
        return captureIfChanged(0.05F, visualizerMode);
    return captureAroundPoint(*targetPoint, smartCaptureRadius(toolName), true, visualizerMode);
}

// With the state gone, the next change check has nothing to compare with and returns a fresh
// image.
void SmartCaptureService::invalidateCache() {
    platform::MainActor::run([&] { lastCaptureState_.reset(); });
}

} // namespace tovik::automation
