#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Launches the application behind a Dock item (request case `launchDockItem`).
struct TovikBridgeDockLaunchRequest {
    std::string appName;

    static constexpr std::string_view typeName = "TovikBridgeDockLaunchRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDockLaunchRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
