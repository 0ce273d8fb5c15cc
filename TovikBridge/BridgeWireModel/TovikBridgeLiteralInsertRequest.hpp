#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Text to paste into the focused control of the window a snapshot recorded (request case
// `literalInsert`). Decoding checks no value; the host does.
struct TovikBridgeLiteralInsertRequest {
    std::string snapshot;
    std::string text;

    static constexpr std::string_view typeName = "TovikBridgeLiteralInsertRequest";
    // "snapshot" then "text", both required.
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeLiteralInsertRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
