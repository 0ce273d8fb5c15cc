#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Lists an application's menus (request case `listMenus`).
struct TovikBridgeMenuListRequest {
    std::string appIdentifier;

    static constexpr std::string_view typeName = "TovikBridgeMenuListRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeMenuListRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
