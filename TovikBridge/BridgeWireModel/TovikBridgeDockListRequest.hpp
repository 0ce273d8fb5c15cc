#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Lists the Dock's items (request case `listDockItems`).
struct TovikBridgeDockListRequest {
    // Separators are listed too when true.
    bool includeAll = false;

    static constexpr std::string_view typeName = "TovikBridgeDockListRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDockListRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
