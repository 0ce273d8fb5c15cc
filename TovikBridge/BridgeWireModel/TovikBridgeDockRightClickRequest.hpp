#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Opens a Dock item's context menu and optionally chooses an entry (request case
// `rightClickDockItem`).
struct TovikBridgeDockRightClickRequest {
    std::string appName;
    // Absent opens the menu and chooses nothing; "" stays "".
    std::optional<std::string> menuItem;

    static constexpr std::string_view typeName = "TovikBridgeDockRightClickRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDockRightClickRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
