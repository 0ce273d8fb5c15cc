#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"

namespace tovik::bridge {

// A screenshot of one window (request case `captureWindow`).
struct TovikBridgeCaptureWindowRequest {
    // May be empty when `windowId` names the window.
    std::string appIdentifier;
    std::optional<std::int64_t> windowIndex;
    // Kept as sent; `validatedWindowID()` bounds it.
    std::optional<std::int64_t> windowId;
    automation::CaptureVisualizerMode visualizerMode = automation::CaptureVisualizerMode::none;
    automation::CaptureScalePreference scale = automation::CaptureScalePreference::logical1x;

    // The window number as a 32-bit id: absent stays absent, anything outside 1 to 4294967295
    // throws the `invalidRequest` envelope.
    std::optional<std::uint32_t> validatedWindowID() const;

    static constexpr std::string_view typeName = "TovikBridgeCaptureWindowRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCaptureWindowRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
