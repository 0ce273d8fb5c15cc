#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Finds one Dock item by its title (request case `findDockItem`); the title is kept untrimmed.
struct TovikBridgeDockFindRequest {
    std::string name;

    static constexpr std::string_view typeName = "TovikBridgeDockFindRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDockFindRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
