#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureOptions.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureScope.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureWarning.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureFrame.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureRegionValidator.hpp"

namespace tovik::automation {

// Produces one frame per call for a watch capture: the next frame of the frame source when
// there is one, else a screenshot of the scope. An immutable value that holds no state between
// calls, so a capture that outlives its session can run on a copy.
struct WatchCaptureFrameProvider {
    // Main domain; true while the pinned window is still exactly the same window.
    using WindowIdentityValidator = std::function<bool(const WindowMutationIdentity&)>;

    struct Capture {
        // Absent when the frame source is exhausted.
        std::optional<WatchCaptureFrame> frame;
        // Only ever the region validator's.
        std::optional<CaptureWarning> warning;
    };

    WatchCaptureFrameProvider(
        std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture,
        std::shared_ptr<CaptureFrameSource> frameSource, CaptureScope scope, CaptureOptions options,
        WatchCaptureRegionValidator regionValidator,
        WindowIdentityValidator windowIdentityValidator = defaultWindowIdentityValidator);

    std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture;
    std::shared_ptr<CaptureFrameSource> frameSource;
    CaptureScope scope;
    CaptureOptions options;
    WatchCaptureRegionValidator regionValidator;
    WindowIdentityValidator windowIdentityValidator;

    // Runs in the main domain; failures of the service or the source pass on unchanged.
    Capture captureFrame() const;

    // Whether a region capture through `service` is to run under the legacy engine: read anew
    // for every capture.
    static bool shouldPreferLegacyAreaCapture(ScreenCaptureServiceProtocol& service);
    // False without captured bounds; otherwise the identity checked against its own bounds.
    static bool defaultWindowIdentityValidator(const WindowMutationIdentity& identity);

private:
    void validateWindowIdentity(const WindowMutationIdentity& identity, const char* phase) const;
    std::shared_ptr<const platform::graphics::Image>
    capResolutionIfNeeded(std::shared_ptr<const platform::graphics::Image> image) const;
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode) const;
};

} // namespace tovik::automation
