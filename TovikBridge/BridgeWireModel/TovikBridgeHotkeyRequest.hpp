/*
 * Carries a hot-key request as plain data, with `encode` and `decode` as its way to and from JSON.
 * The chord stays a single text that is not parsed here.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// A key chord (request case `hotkey`).
struct TovikBridgeHotkeyRequest {
    std::string keys;
    // Milliseconds.
    std::int64_t holdDuration = 0;

    static constexpr std::string_view typeName = "TovikBridgeHotkeyRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeHotkeyRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
