#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"

namespace tovik::bridge {

// A screenshot of one display (request case `captureScreen`).
struct TovikBridgeCaptureScreenRequest {
    // Absent lets the capture service choose.
    std::optional<std::int64_t> displayIndex;
    automation::CaptureVisualizerMode visualizerMode = automation::CaptureVisualizerMode::none;
    automation::CaptureScalePreference scale = automation::CaptureScalePreference::logical1x;

    static constexpr std::string_view typeName = "TovikBridgeCaptureScreenRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCaptureScreenRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
