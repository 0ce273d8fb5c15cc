/*
 * Captures a whole screen or a rectangle with the system screenshot tool and returns PNG bytes
 * with metadata. Both entry points run on the main actor and take the same path: choose the
 * display, plan the scale, take the raster, downscale it if the plan asks for that, and then reuse
 * the tool's bytes or encode new ones. displayCaptureResult assembles the result for both.
 */
#include <algorithm>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/LoggedError.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureImageScaler.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::text::describe;

} // namespace

CaptureResult LegacyScreenCaptureOperator::captureScreen(std::optional<std::int64_t> displayIndex,
                                                         const std::string& correlationId, CaptureVisualizerMode,
                                                         CaptureScalePreference scale) {
    return platform::MainActor::run([&] {
        logger_.debug("Using legacy CGWindowList API for screen capture", {}, correlationId);
        const auto screens = platform::cg::displayServices()->screens();
        // Must come before the range check, which would otherwise report the displays as 0--1 for
        // a count of 0.
        if (screens.empty()) throw TovikError::captureFailed("No displays available");
        const auto count = static_cast<std::int64_t>(screens.size());
        const std::int64_t index = displayIndex.value_or(0);
        // With two screens, 0 and 1 pass while -1 and 2 are refused with the range 0-1. Negative
        // values have to be caught before the cast to size_t below.
        if (index < 0 || index >= count) {
            throw TovikError::invalidInput("displayIndex: Index " + describe(index) +
                                           " is out of range. Available displays: 0-" + describe(count - 1));
        }
        const auto& screen = screens[static_cast<std::size_t>(index)];
        const double factor = screen.backingScaleFactor;
        const double frameWidth = screen.frame.width();
        // A screen 1440 points wide at factor 2 gives 2880 pixels. A product that cannot be
        // converted counts as 0.
        const std::int64_t fallbackPixelWidth = platform::truncatingInteger<std::int64_t>(frameWidth * factor).value_or(0);
        const auto plan = ScreenCaptureScaleResolver::plan(scale, factor, fallbackPixelWidth, frameWidth);

        // The raster has no default constructor; the optional lets it be filled inside the try
        // block and used after it.
        std::optional<LegacyCapturedRaster> raster;
        try {
            raster.emplace(captureScreenWithSystemScreencapture(screen, correlationId));
        } catch (...) {
            logger_.error("System screencapture screen capture failed; refusing CGDisplayCreateImage fallback",
                          {{"error", platform::loggedDescriptionOf(std::current_exception())}}, correlationId);
            // Rethrows the original exception with its type intact; the handler only adds the log
            // entry.
            throw;
        }
        auto image = ScreenCaptureImageScaler::maybeDownscale(raster->image, plan.preference, plan.nativeScale);
        platform::Bytes imageData;
        // Compares pointers, not pixels. The tool's bytes describe the unscaled image, so after a
        // downscale they would contradict the width and height in the metadata.
        if (image == raster->image && raster->pngData) {
            imageData = *raster->pngData;
        } else {
            try {
                imageData = pngData(*image);
            } catch (const platform::Error&) {
                // Only platform::Error is translated here; other exceptions pass through
                // unchanged.
                throw TovikError::captureFailed("Failed to convert image to PNG format");
            }
        }
        logger_.debug("Legacy screenshot created",
                      {{"imageSize", describe(image->width()) + "x" + describe(image->height())},
                       {"dataSize", static_cast<std::int64_t>(imageData.size())}},
                      correlationId);
        DisplayInfo display{index, "Display " + describe(index), screen.frame, plan.outputScale};
        return displayCaptureResult(image, std::move(imageData), CaptureMode::screen,
                                    std::move(display), plan);
    });
}

CaptureResult LegacyScreenCaptureOperator::captureArea(const platform::Rect& rect, const std::string& correlationId,
                                                       CaptureScalePreference scale) {
    return platform::MainActor::run([&] {
        logger_.debug("Legacy area capture using CoreGraphics display capture", {}, correlationId);
        const auto displays = activeDisplays();
        // The whole rectangle must lie on one display. If two displays meet at x = 1440, an area
        // from 1400 to 1500 belongs to neither and is refused.
        const auto holder = std::find_if(displays.begin(), displays.end(),
                                         [&rect](const ActiveDisplay& display) { return display.bounds.contains(rect); });
        if (holder == displays.end()) {
            throw TovikError::invalidInput("captureArea: The specified area is not within any display bounds");
        }
        const auto services = platform::cg::displayServices();
        // If the services do not know this display, a default Display stands in and its pixelsWide
        // goes into the plan.
        const std::int64_t pixelsWide = services->display(holder->id).value_or(platform::cg::DisplayServices::Display{}).pixelsWide;
        const auto plan = ScreenCaptureScaleResolver::plan(scale, holder->id, pixelsWide, holder->bounds.width(),
                                                           services->screens());
        const LegacyCapturedRaster raster = captureAreaWithSystemScreencapture(rect, correlationId);
        auto image = ScreenCaptureImageScaler::maybeDownscale(raster.image, plan.preference, plan.nativeScale);
        platform::Bytes imageData = image == raster.image && raster.pngData ? *raster.pngData : pngData(*image);
        // The bounds recorded here are the requested area and the name is the display's ID,
        // whereas captureScreen records the full screen frame and a name built from the index.
        DisplayInfo display{holder->index, describe(holder->id), rect, plan.outputScale};
        return displayCaptureResult(image, std::move(imageData), CaptureMode::area, std::move(display),
                                    plan);
    });
}

CaptureResult LegacyScreenCaptureOperator::displayCaptureResult(const std::shared_ptr<const platform::graphics::Image>& image,
                                                                platform::Bytes imageData, CaptureMode mode,
                                                                DisplayInfo displayInfo,
                                                                const ScreenCaptureScaleResolver::Plan& plan) {
    // Measured on the image after any downscale, so metadata and scale diagnostics describe the
    // pixels that are returned.
    const platform::Size pixels{static_cast<double>(image->width()), static_cast<double>(image->height())};
    CaptureMetadata metadata(pixels, mode, std::nullopt, std::nullopt, std::nullopt, std::move(displayInfo),
                             platform::WallClock::system()->now(), scaleDiagnostics(plan, pixels));
    // The two empty values are savedPath and warning: nothing has been written to disk at this
    // point.
    return CaptureResult{std::move(imageData), std::nullopt, std::move(metadata), std::nullopt};
}

} // namespace tovik::automation
