#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMode.hpp"

namespace tovik::automation {

// What a live frame source is to capture.
struct CaptureFrameRequest {
    // The kind of capture the request serves.
    CaptureMode mode = CaptureMode::screen;
    platform::sck::SCDisplay display;
    // The display's index as the caller numbers displays.
    std::int64_t displayIndex = 0;
    std::optional<std::string> displayName;
    // In points.
    platform::Rect displayBounds;
    // In points relative to the display's origin.
    platform::Rect sourceRect;
    CaptureScalePreference scale = CaptureScalePreference::logical1x;
    // The capture operation that made the request.
    std::string correlationId;
};

} // namespace tovik::automation
