#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One status item of the menu bar, merged from the discovery sources.
struct MenuExtraInfo {
    std::string title; // the display title chosen
    std::optional<std::string> rawTitle;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> ownerName;
    platform::Point position; // screen points
    bool isVisible = false;
    std::optional<std::string> identifier;
    std::optional<std::uint32_t> windowID;
    std::optional<std::int64_t> windowLayer;
    std::optional<std::int32_t> ownerPID;
    std::optional<std::string> source; // the discovery source's name

    static constexpr std::string_view typeName = "MenuExtraInfo";
    void encode(platform::json::Encoder& encoder) const;
    static MenuExtraInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
