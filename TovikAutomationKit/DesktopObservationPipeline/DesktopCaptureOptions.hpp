/*
 * Bundles the settings of one capture into a value that can be compared and written to or read
 * from JSON. Left at its defaults it asks for a background capture at logical 1x, without
 * visualizer or menu bar, and with no region to cut to.
 */
#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureEnginePreference.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureRegionOfInterest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFocus.hpp"

namespace tovik::automation {

// How an observation captures its target.
struct DesktopCaptureOptions {
    CaptureEnginePreference engine = CaptureEnginePreference::auto_;
    CaptureScalePreference scale = CaptureScalePreference::logical1x;
    CaptureFocus focus = CaptureFocus::background;
    CaptureVisualizerMode visualizerMode = CaptureVisualizerMode::none;
    bool includeMenuBar = false;
    // The part of an exact window the capture is cut to.
    std::optional<CaptureRegionOfInterest> roi;

    // Compares member by member, including whether `roi` is set at all: options without a region
    // differ from options whose region happens to cover the whole window.
    friend bool operator==(const DesktopCaptureOptions&, const DesktopCaptureOptions&) = default;

    static constexpr std::string_view typeName = "DesktopCaptureOptions";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopCaptureOptions decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
