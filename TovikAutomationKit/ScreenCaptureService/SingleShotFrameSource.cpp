/*
 * Takes one screenshot per nextFrame call for the request that start stored, and packs the image
 * with metadata on its display, scale and time. The request is read and written inside
 * MainActor::run, which start, stop, currentRequest and nextFrame all go through. A call runs from
 * the scale plan through the filter and pixel size to the gated, retried capture, and ends with a
 * log entry and the frame.
 */
#include "TovikAutomationKit/ScreenCaptureService/SingleShotFrameSource.hpp"

#include <chrono>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/RetryPolicy.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

SingleShotFrameSource::SingleShotFrameSource(CategoryLogger logger, RetrySleeper sleeper)
    : logger_(std::move(logger)), sleeper_(std::move(sleeper)) {}

// Shares the path of the other overload, so a missing request throws here too.
std::optional<CaptureFrameSource::Frame> SingleShotFrameSource::nextFrame() {
    return nextFrame(std::nullopt);
}

void SingleShotFrameSource::start(const CaptureFrameRequest& request) {
    platform::MainActor::run([&] { currentRequest_ = request; });
}

void SingleShotFrameSource::stop() {
    platform::MainActor::run([&] { currentRequest_.reset(); });
}

std::optional<CaptureFrameRequest> SingleShotFrameSource::currentRequest() const {
    return platform::MainActor::run([&] { return currentRequest_; });
}

ScreenCaptureScaleResolver::Plan SingleShotFrameSource::scalePlan(const platform::sck::SCDisplay& for_,
                                                                  CaptureScalePreference preference) {
    // The screens are read anew for each plan, so a changed backing factor takes effect with the
    // next frame.
    return ScreenCaptureScaleResolver::plan(preference, for_.displayID, for_.width, for_.frame.width(),
                                            platform::cg::displayServices()->screens());
}

std::optional<CaptureFrameSource::Frame> SingleShotFrameSource::nextFrame(std::optional<double>) {
    return platform::MainActor::run([&]() -> std::optional<Frame> {
        // A missing request is reported as an error and not as an empty optional, so callers must
        // call start first and again after stop.
        if (!currentRequest_)
            throw TovikError::captureFailed("Single-shot capture request missing");
        const CaptureFrameRequest request = *currentRequest_;
        const ScreenCaptureScaleResolver::Plan plan = scalePlan(request.display, request.scale);

        const platform::sck::SCContentFilter filter =
            platform::sck::backend()->makeDisplayFilter(request.display, {});
        platform::sck::SCStreamConfiguration configuration;
        configuration.sourceRect = request.sourceRect;
        // The fraction is cut off, not rounded: a width of 100.7 points at scale 2 gives 201.4 and
        // so 201 pixels. A product with no integer result becomes 0.
        configuration.width =
            platform::truncatingInteger<std::int64_t>(plan.outputScale * request.sourceRect.width())
                .value_or(0);
        configuration.height =
            platform::truncatingInteger<std::int64_t>(plan.outputScale * request.sourceRect.height())
                .value_or(0);
        configuration.captureResolution = platform::sck::SCStreamConfiguration::captureResolutionBest;
        configuration.showsCursor = false;

        // The clock starts outside the retry loop, so the logged duration includes failed attempts
        // and the waits between them.
        const auto started = platform::ContinuousClock::now();
        // Each attempt reuses the same filter and configuration; a failure that outlasts the
        // retries leaves nextFrame as an exception, before anything is logged as complete.
        std::shared_ptr<const platform::graphics::Image> image = RetryHandler::withRetry(
            RetryPolicy::standard(),
            [&] { return ScreenCaptureKitCaptureGate::captureImage(filter, configuration); }, sleeper_);
        const auto elapsed = platform::ContinuousClock::now() - started;
        const std::string scaleSource(platform::rawValue(plan.source));
        logger_.debug("Single-shot capture complete",
                      {{"durationMs", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()},
                       {"displayID", request.display.displayID},
                       {"scaleSource", scaleSource}},
                      request.correlationId);

        // The size comes from the image delivered, not from the size configured, and must be read
        // before the image is moved into the frame.
        const platform::Size pixels{static_cast<double>(image->width()),
                                    static_cast<double>(image->height())};
        // Without a name in the request, the display number as text takes its place.
        DisplayInfo displayInfo{request.displayIndex,
                                request.displayName
                                    ? request.displayName
                                    : std::optional(platform::text::describe(request.display.displayID)),
                                request.displayBounds, plan.outputScale};
        CaptureMetadata metadata(pixels, request.mode, std::nullopt, std::nullopt, std::nullopt,
                                 std::move(displayInfo), platform::WallClock::system()->now(),
                                 ScreenCaptureScaleResolver::diagnostics(plan, pixels));
        return Frame{std::move(image), std::move(metadata)};
    });
}

} // namespace tovik::automation
