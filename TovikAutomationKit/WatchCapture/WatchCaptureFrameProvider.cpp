/*
 * Produces one frame per call along one of two paths. With a frame source, its next frame is taken
 * as it comes; otherwise the scope picks a screenshot call, whose bytes are decoded here. Both
 * paths end in the same resolution cap. Window scopes are checked for identity on both sides of
 * the screenshot, while region scopes are clipped first and may run under the legacy engine. A
 * whole capture runs as one block in the main domain.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureFrameProvider.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "TovikAutomationKit/AutomationVocabulary/EngineAwareScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureEngineContext.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureArtifactWriter.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

WatchCaptureFrameProvider::WatchCaptureFrameProvider(
    std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture_,
    std::shared_ptr<CaptureFrameSource> frameSource_, CaptureScope scope_, CaptureOptions options_,
    WatchCaptureRegionValidator regionValidator_, WindowIdentityValidator windowIdentityValidator_)
    : screenCapture(std::move(screenCapture_)), frameSource(std::move(frameSource_)),
      scope(std::move(scope_)), options(std::move(options_)), regionValidator(std::move(regionValidator_)),
      windowIdentityValidator(std::move(windowIdentityValidator_)) {}

bool WatchCaptureFrameProvider::defaultWindowIdentityValidator(const WindowMutationIdentity& identity) {
    // The recorded bounds also serve as the expected ones below, so without them there is nothing
    // to check against.
    if (!identity.capturedBounds)
        return false;
    return SystemIdentityResolver::validateWindowMutationIdentity(identity, *identity.capturedBounds);
}

bool WatchCaptureFrameProvider::shouldPreferLegacyAreaCapture(ScreenCaptureServiceProtocol& service) {
    if (service.captureTransactionGateOwner() != CaptureTransactionGateOwner::caller)
        return false;
    // Presence alone counts: an empty value still names an engine choice made elsewhere.
    if (platform::env::get("TOVIK_CAPTURE_ENGINE") || platform::env::get("TOVIK_USE_MODERN_CAPTURE"))
        return false;
    // A preference already in force around this call wins; only auto_ leaves the choice open.
    if (ScreenCaptureEngineContext::captureEnginePreference().get() != CaptureEnginePreference::auto_)
        return false;
    // captureArea relies on this test: its reference cast would throw std::bad_cast for a service
    // that cannot scope the engine.
    return dynamic_cast<EngineAwareScreenCaptureServiceProtocol*>(&service) != nullptr;
}

void WatchCaptureFrameProvider::validateWindowIdentity(const WindowMutationIdentity& identity,
                                                       const char* phase) const {
    if (!windowIdentityValidator(identity))
        throw TovikError::windowNotFound("live capture window changed identity " + std::string(phase) +
                                         " frame capture");
}

std::shared_ptr<const platform::graphics::Image> WatchCaptureFrameProvider::capResolutionIfNeeded(
    std::shared_ptr<const platform::graphics::Image> image) const {
    if (!image || !options.resolutionCap)
        return image;
    const double cap = *options.resolutionCap;
    const auto longest = static_cast<double>(std::max(image->width(), image->height()));
    // Written as a negation so that a NaN cap also counts as no cap. A cap equal to the longest
    // side changes nothing, and smaller images are never enlarged.
    if (!(cap < longest))
        return image;
    // One factor for both sides keeps the aspect ratio: a cap of 32 on 64 × 40 gives 0.5 and so 32
    // × 20.
    const double factor = cap / longest;
    auto resized = WatchCaptureArtifactWriter::resize(
        image, platform::Size{factor * static_cast<double>(image->width()),
                              factor * static_cast<double>(image->height())});
    // When resize gives nothing, as with a cap of 0 where both sides become 0, the full-size image
    // is used rather than losing the frame's image.
    return resized ? resized : image;
}

CaptureResult WatchCaptureFrameProvider::captureArea(const platform::Rect& rect,
                                                     CaptureVisualizerMode visualizerMode) const {
    ScreenCaptureServiceProtocol& service = *screenCapture;
    if (shouldPreferLegacyAreaCapture(service)) {
        // Found anew for each capture: a service may gain or lose the engine scope.
        auto& engineAware = dynamic_cast<EngineAwareScreenCaptureServiceProtocol&>(service);
        return engineAware.withCaptureEngine(CaptureEnginePreference::legacy, [&] {
            return service.captureArea(rect, visualizerMode, CaptureScalePreference::logical1x);
        });
    }
    return service.captureArea(rect, visualizerMode, CaptureScalePreference::logical1x);
}

WatchCaptureFrameProvider::Capture WatchCaptureFrameProvider::captureFrame() const {
    return platform::MainActor::run([this]() -> Capture {
        // A frame source takes over completely: scope, window identity and region are not looked
        // at, and no warning can arise.
        if (frameSource) {
            auto next = frameSource->nextFrame();
            // An empty Capture means the source has run out; a frame that merely has no image is
            // still returned as a frame.
            if (!next)
                return {};
            return {WatchCaptureFrame{capResolutionIfNeeded(std::move(next->cgImage)),
                                      std::move(next->metadata), std::nullopt},
                    std::nullopt};
        }
        const CaptureVisualizerMode visualizerMode = options.captureFocus == CaptureFocus::background
                                                         ? CaptureVisualizerMode::none
                                                         : CaptureVisualizerMode::watchCapture;
        constexpr CaptureScalePreference scale = CaptureScalePreference::logical1x;
        // Set from inside the lambda by the region case alone, since the lambda's own result is
        // the screenshot.
        std::optional<CaptureWarning> warning;
        const auto captured = [&]() -> CaptureResult {
            switch (scope.kind) {
            case CaptureScope::Kind::screen:
                return screenCapture->captureScreen(scope.screenIndex, visualizerMode, scale);
            case CaptureScope::Kind::window: {
                const auto& identity = scope.windowMutationIdentity;
                // Everything the identity check needs has to be present and agree on the window id
                // before the service is called at all.
                if (!scope.windowId || !identity ||
                    identity->windowID != static_cast<std::int64_t>(*scope.windowId) ||
                    !identity->capturedBounds)
                    throw TovikError::windowNotFound(
                        "live window capture requires an exact process-generation and bounds receipt");
                validateWindowIdentity(*identity, "before");
                CaptureResult result = screenCapture->captureWindow(*scope.windowId, visualizerMode, scale);
                // The window could change while it was being captured, so the check is repeated
                // and a mismatch discards the result already taken.
                validateWindowIdentity(*identity, "after");
                return result;
            }
            case CaptureScope::Kind::frontmost:
                return screenCapture->captureFrontmost(visualizerMode, scale);
            case CaptureScope::Kind::region: {
                if (!scope.region)
                    throw TovikError::captureFailed("Region missing for watch capture");
                auto validated = regionValidator.validateRegion(*scope.region);
                warning = std::move(validated.warning);
                // The clipped rectangle is captured, not the requested one.
                return captureArea(validated.rect, visualizerMode);
            }
            }
            PLATFORM_PRECONDITION(false, "unknown capture scope kind");
            return screenCapture->captureFrontmost(visualizerMode, scale);
        }();
        std::shared_ptr<const platform::graphics::Image> image;
        // Bytes that cannot be decoded, or that hold no image, leave the pointer null; the frame
        // still goes out with its metadata.
        if (const auto source = platform::graphics::ImageSource::make(captured.imageData))
            image = source->count() > 0 ? source->createImageAtIndex(0) : nullptr;
        return {WatchCaptureFrame{capResolutionIfNeeded(std::move(image)), captured.metadata, std::nullopt},
                std::move(warning)};
    });
}

} // namespace tovik::automation
