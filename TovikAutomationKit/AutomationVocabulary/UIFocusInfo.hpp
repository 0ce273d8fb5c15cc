#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The element that currently holds the keyboard focus, as the focused-element query reports it.
struct UIFocusInfo {
    std::string role;
    std::optional<std::string> title;
    std::optional<std::string> value;
    // In screen coordinates.
    platform::Rect frame;
    std::string applicationName;
    std::string bundleIdentifier;
    // Wider than a process id here; a receipt takes it only when it fits.
    std::int64_t processId = 0;
    std::optional<std::int64_t> windowID;
    std::optional<std::string> identifier;

    static constexpr std::string_view typeName = "UIFocusInfo";
    void encode(platform::json::Encoder& encoder) const;
    static UIFocusInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
