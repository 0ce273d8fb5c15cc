#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Types literal text into a snapshot element or the focused element (request case `type`).
struct TovikBridgeTypeRequest {
    std::string text;
    // Absent types into the element that has keyboard focus.
    std::optional<std::string> target;
    bool clearExisting = false;
    // Milliseconds between typed characters.
    std::int64_t typingDelay = 0;
    std::optional<std::string> snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeTypeRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeTypeRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
