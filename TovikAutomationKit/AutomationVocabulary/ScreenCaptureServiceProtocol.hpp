#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureTransactionGateOwner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"

namespace tovik::automation {

// How the rest of the system asks for a screenshot. Bound to the main domain: requirements are
// called and deliver their results there. A conformer brings the short forms into scope with
// using-declarations, since overriding a requirement hides the forms of the same name.
class ScreenCaptureServiceProtocol {
public:
    virtual ~ScreenCaptureServiceProtocol() = default;

    // Who takes the capture transaction gate around this service's captures.
    virtual CaptureTransactionGateOwner captureTransactionGateOwner() const;

    virtual CaptureResult captureScreen(std::optional<std::int64_t> displayIndex,
                                        CaptureVisualizerMode visualizerMode,
                                        CaptureScalePreference scale) = 0;
    virtual CaptureResult captureWindow(const std::string& appIdentifier,
                                        std::optional<std::int64_t> windowIndex,
                                        CaptureVisualizerMode visualizerMode,
                                        CaptureScalePreference scale) = 0;
    // A conformer that cannot capture by window id keeps this default, which refuses.
    virtual CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                        CaptureScalePreference scale);
    virtual CaptureResult captureFrontmost(CaptureVisualizerMode visualizerMode,
                                           CaptureScalePreference scale) = 0;
    // `rect` in global display points.
    virtual CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode,
                                      CaptureScalePreference scale) = 0;
    virtual bool hasScreenRecordingPermission() = 0;

    // The same captures without feedback, at one pixel per point.
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex);
    CaptureResult captureWindow(const std::string& appIdentifier, std::optional<std::int64_t> windowIndex);
    CaptureResult captureWindow(std::uint32_t windowID);
    CaptureResult captureFrontmost();
    CaptureResult captureArea(const platform::Rect& rect);
};

} // namespace tovik::automation
