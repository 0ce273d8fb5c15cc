#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Opens a menu extra's menu to learn its frame (request case `menuExtraOpenMenuFrame`).
struct TovikBridgeMenuExtraOpenRequest {
    std::string title;
    // The client's claim of the owner; the host checks it.
    std::optional<std::int32_t> ownerPID;

    static constexpr std::string_view typeName = "TovikBridgeMenuExtraOpenRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeMenuExtraOpenRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
