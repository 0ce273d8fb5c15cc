#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"

namespace tovik::bridge {

// A screenshot of the frontmost window (request case `captureFrontmost`).
struct TovikBridgeCaptureFrontmostRequest {
    automation::CaptureVisualizerMode visualizerMode = automation::CaptureVisualizerMode::none;
    automation::CaptureScalePreference scale = automation::CaptureScalePreference::logical1x;

    static constexpr std::string_view typeName = "TovikBridgeCaptureFrontmostRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCaptureFrontmostRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
