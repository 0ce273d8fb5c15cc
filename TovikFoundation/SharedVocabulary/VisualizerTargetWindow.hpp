#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik {

// The window a visual feedback request (click, typing, scroll, hot key, swipe or mouse
// movement display) is drawn for. JSON keys: "processIdentifier", "windowID", "frame", all
// required.
struct VisualizerTargetWindow {
    std::int32_t processIdentifier;
    std::uint32_t windowID;
    platform::Rect frame;

    // Frames compare as rectangles.
    friend bool operator==(const VisualizerTargetWindow&, const VisualizerTargetWindow&) = default;

    static constexpr std::string_view typeName = "VisualizerTargetWindow";
    void encode(platform::json::Encoder& encoder) const;
    static VisualizerTargetWindow decode(const platform::json::Decoder& decoder);
};

} // namespace tovik
