#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One attached screen, as read from the platform's screen list at the time of asking.
struct ScreenInfo {
    // Position in the platform's screen list, from 0.
    std::int64_t index = 0;
    std::string name;
    // In the platform's window coordinates (origin at the bottom left of the primary screen).
    platform::Rect frame;
    // The frame less the menu bar and the Dock.
    platform::Rect visibleFrame;
    bool isPrimary = false;
    double scaleFactor = 1;
    // 0 when the screen reports no display.
    std::uint32_t displayID = 0;

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;

    static constexpr std::string_view typeName = "ScreenInfo";
    void encode(platform::json::Encoder& encoder) const;
    static ScreenInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
