/*
 * Captures a single window by its ID through a private ScreenCaptureKit lookup. The engine
 * preference is checked first; then the window is fetched, its filter and pixel size are planned,
 * and the capture gate takes the image. A bridge turns the callback-based lookup into a call that
 * waits for its result. A missing selector, a missing window and an image of the wrong size each
 * surface as captureFailed.
 */
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/PrivateSingleWindowLookup.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureEngineContext.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::text::describe;

} // namespace

// The policy is asked again on each call. captureWindowWithPrivateScreenCaptureKit does not
// consult this switch itself.
bool LegacyScreenCaptureOperator::privateScreenCaptureKitWindowLookupEnabled() {
    return PrivateScreenCaptureKitWindowLookupPolicy::isEnabled(platform::env::snapshot());
}

std::shared_ptr<const platform::graphics::Image> LegacyScreenCaptureOperator::captureWindowWithPrivateScreenCaptureKit(
    std::uint32_t windowID, const std::string& correlationId, CaptureScalePreference scale) const {
    return platform::MainActor::run([&] {
        // Tested before the lookup, so that an explicit choice of the legacy engine causes no
        // ScreenCaptureKit call from here.
        if (ScreenCaptureEngineContext::captureEnginePreference().get() == CaptureEnginePreference::legacy) {
            throw TovikError::captureFailed(
                "Private ScreenCaptureKit window lookup is disabled for explicit classic capture");
        }
        const platform::sck::SCWindow window = fetchWindowWithPrivateScreenCaptureKit(windowID);
        // The window alone at the filter's own scale (one pixel per point when it reports none).
        const auto resources = ScreenCaptureKitOperator::windowCaptureResources(window, scale, 1.0);
        const ScreenCapturePlanner::PixelSize planned{resources.expectedWidth, resources.expectedHeight};
        logger_.debug("Capturing window via private ScreenCaptureKit window-id lookup",
                      {{"windowID", describe(windowID)},
                       {"windowFrame", ScreenCapturePlanner::frameText(window.frame)}},
                      correlationId);

        auto image = ScreenCaptureKitCaptureGate::captureImage(resources.filter, resources.configuration);
        // The match must be exact: for a planned 1600x1200, an image of 1600x1199 is refused
        // instead of being passed on with a size that differs from the plan.
        if (image->width() != planned.width || image->height() != planned.height) {
            throw TovikError::captureFailed("Private ScreenCaptureKit returned " + describe(image->width()) + "x" +
                                            describe(image->height()) + " for a " + describe(planned.width) + "x" +
                                            describe(planned.height) + " window capture");
        }
        return image;
    });
}

platform::sck::SCWindow LegacyScreenCaptureOperator::fetchWindowWithPrivateScreenCaptureKit(std::uint32_t windowID) const {
    const std::shared_ptr<platform::sck::Backend> backend = platform::sck::backend();
    // The fetch below depends on this selector, so its absence is reported before the gate is
    // entered.
    if (!backend->hasPrivateWindowLookup()) {
        throw TovikError::captureFailed("Private SCShareableContent.fetchWindowForWindowID selector is unavailable");
    }
    using Bridge = ScreenCaptureKitCallbackBridge;
    // The closures hold the backend and windowID by value, so the shared pointer keeps the backend
    // alive for as long as a pending callback needs it.
    return ScreenCaptureKitCaptureGate::runOwnedOperation(
        1.0, "SCShareableContent.fetchWindowForWindowID", [backend, windowID] {
            return Bridge::wait<platform::sck::SCWindow>([backend, windowID](Bridge::Callback<platform::sck::SCWindow> done) {
                backend->fetchWindowForWindowID(windowID, [done, windowID](std::optional<platform::sck::SCWindow> window) {
                    // Exactly one of the two done calls runs. The return ends the found case, and
                    // an empty optional becomes an exception that names the window, which lets the
                    // waiting side finish either way.
                    if (window) return done(std::move(*window));
                    done(std::make_exception_ptr(TovikError::captureFailed(
                        "Private SCShareableContent lookup did not return window " + describe(windowID))));
                });
            });
        });
}

} // namespace tovik::automation
