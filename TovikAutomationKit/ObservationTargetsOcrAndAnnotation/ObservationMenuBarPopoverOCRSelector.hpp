#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRRecognizing.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverCandidate.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverOCRMatch.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenInfo.hpp"

namespace tovik::automation {

// Tells menu-bar popovers apart by what they show: captures a window or an area, recognises its
// text and reports a match when the text holds one of the hints (any text without hints). The
// matches run in the main domain; capture and recognition errors pass unchanged, an incomplete
// recognition throws `OCRServiceError.incomplete` with its warnings joined by "; ".
struct ObservationMenuBarPopoverOCRSelector {
    std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture;
    // As the screen service lists them (AppKit space).
    std::vector<ScreenInfo> screens;
    std::shared_ptr<OCRRecognizing> ocrRecognizer;
    CaptureVisualizerMode visualizerMode = CaptureVisualizerMode::none;
    CaptureScalePreference scale = CaptureScalePreference::logical1x;

    std::optional<ObservationMenuBarPopoverOCRMatch>
    matchCandidate(const ObservationMenuBarPopoverCandidate& candidate,
                   const std::vector<std::string>& hints) const;
    std::optional<ObservationMenuBarPopoverOCRMatch>
    matchCandidate(std::uint32_t windowID, const platform::Rect& bounds,
                   const std::vector<std::string>& hints) const;
    // The area below the menu bar where a popover opened at `preferredX` lies, captured in global
    // display points; no capture without a screen.
    std::optional<ObservationMenuBarPopoverOCRMatch> matchArea(double preferredX,
                                                               const std::vector<std::string>& hints) const;
    // `frame` (global display points) grown by `padding` on every side and cut to the first screen
    // it overlaps; no capture without a screen.
    std::optional<ObservationMenuBarPopoverOCRMatch>
    matchFrame(const platform::Rect& frame, const std::vector<std::string>& hints, double padding) const;

    // In the screens' own (AppKit) space: 420 wide, as high as the screen below its menu bar
    // (120…700), centred on `preferredX` and kept on the screen.
    static std::optional<platform::Rect> popoverAreaRect(double preferredX,
                                                         const std::vector<ScreenInfo>& screens);
    // The part of `rect` on the first screen it overlaps; the rectangle unchanged on none; nothing
    // without screens. Rectangle and frames in one space.
    static std::optional<platform::Rect> clamp(const platform::Rect& rect, const std::vector<ScreenInfo>& to);
    // The first screen spanning x (edges included), else the first primary one, else the first.
    static std::optional<ScreenInfo> screenForMenuBarX(double x, const std::vector<ScreenInfo>& screens);

private:
    std::optional<ObservationMenuBarPopoverOCRMatch> matched(CaptureResult capture,
                                                             const platform::Rect& bounds,
                                                             std::optional<std::uint32_t> windowID,
                                                             const std::vector<std::string>& hints) const;
};

} // namespace tovik::automation
