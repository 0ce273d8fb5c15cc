#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureWindowPlanCacheStatus.hpp"

namespace tovik::automation {

// Scale and engine details of one capture.
struct CaptureDiagnostics {
    CaptureScalePreference requestedScale = CaptureScalePreference::logical1x;
    // Pixels per point of the source.
    double nativeScale = 1;
    // Pixels per point of the delivered image.
    double outputScale = 1;
    // Where the native scale was taken from.
    std::string scaleSource;
    platform::Size finalPixelSize;
    std::optional<std::string> engine;
    std::optional<std::string> fallbackReason;
    std::optional<CaptureWindowPlanCacheStatus> windowPlanCacheStatus;
    std::optional<std::uint64_t> windowPlanCacheGeneration;

    friend bool operator==(const CaptureDiagnostics&, const CaptureDiagnostics&) = default;

    static constexpr std::string_view typeName = "CaptureDiagnostics";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureDiagnostics decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
