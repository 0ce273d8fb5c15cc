#pragma once

#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"

namespace tovik::bridge {

// A screenshot of a rectangle of the desktop (request case `captureArea`).
struct TovikBridgeCaptureAreaRequest {
    platform::Rect rect;
    automation::CaptureVisualizerMode visualizerMode = automation::CaptureVisualizerMode::none;
    automation::CaptureScalePreference scale = automation::CaptureScalePreference::logical1x;

    static constexpr std::string_view typeName = "TovikBridgeCaptureAreaRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCaptureAreaRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
