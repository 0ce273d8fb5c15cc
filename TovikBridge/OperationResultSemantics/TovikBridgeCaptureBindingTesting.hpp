#pragma once

// Capture replies as the capture engines build them, for the tests of the capture binding and
// of the client's capture methods. Test support only.

#include <optional>
#include <vector>

#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"

namespace tovik::bridge::testing {

// The parts of one capture's metadata, each test changing what it needs.
struct CaptureParts {
    platform::Size size{1600, 1200};
    automation::CaptureMode mode = automation::CaptureMode::window;
    std::optional<automation::ServiceApplicationInfo> application;
    std::optional<automation::ServiceWindowInfo> window;
    std::optional<automation::DisplayInfo> display;
    std::optional<automation::CaptureDiagnostics> diagnostics;
    std::optional<std::vector<automation::SelectorResolutionProof>> proofs;

    automation::CaptureResult result() const {
        return automation::CaptureResult{{0x89, 0x50},
                                         std::nullopt,
                                         automation::CaptureMetadata(size, mode, std::nullopt, application,
                                                                     window, display, platform::Date(),
                                                                     diagnostics, std::nullopt, proofs),
                                         std::nullopt};
    }
};

inline automation::CaptureDiagnostics nativeCaptureDiagnostics(platform::Size finalPixelSize) {
    automation::CaptureDiagnostics diagnostics;
    diagnostics.requestedScale = automation::CaptureScalePreference::native;
    diagnostics.nativeScale = 2;
    diagnostics.outputScale = 2;
    diagnostics.scaleSource = "screenBackingScaleFactor";
    diagnostics.finalPixelSize = finalPixelSize;
    diagnostics.engine = "ScreenCaptureKit";
    return diagnostics;
}

// TextEdit's window 4711 at (100, 200, 800, 600), index 1, or another window id, captured at
// scale 2 as the engines return it for `selection`: the application's proof handed on with the
// window pinned into it, then the window proof.
inline CaptureParts
windowCapture(std::int64_t windowID = automation::testing::kWindowID,
              const automation::WindowSelection& selection = automation::WindowSelection::automatic()) {
    namespace T = automation::testing;
    automation::ServiceWindowInfo window = T::dialogWindow();
    window.windowID = windowID;
    window.mutationIdentity->windowID = windowID;
    const auto windowProof =
        automation::WindowSelectorResolutionProof::make(selection, {window}, window, {T::kPid, T::kStart});
    CaptureParts parts;
    parts.application =
        T::dialogOwner(std::vector<automation::SelectorResolutionProof>{T::applicationProof()});
    parts.window = window;
    parts.display = automation::DisplayInfo{0, "1", platform::Rect(0, 0, 1440, 900), 2};
    parts.diagnostics = nativeCaptureDiagnostics(parts.size);
    parts.proofs = std::vector<automation::SelectorResolutionProof>{
        T::applicationProof().selecting(window.mutationIdentity), windowProof};
    return parts;
}

// A display or area capture at scale 2 of `bounds` on the display numbered `index`.
inline CaptureParts displayCapture(automation::CaptureMode mode, platform::Rect bounds,
                                   std::int64_t index = 0) {
    CaptureParts parts;
    parts.size = platform::Size(bounds.size.width * 2, bounds.size.height * 2);
    parts.mode = mode;
    parts.display = automation::DisplayInfo{index, "1", bounds, 2};
    parts.diagnostics = nativeCaptureDiagnostics(parts.size);
    return parts;
}

} // namespace tovik::bridge::testing
