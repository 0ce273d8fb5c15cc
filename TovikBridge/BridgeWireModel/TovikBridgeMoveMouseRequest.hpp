#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MouseMovementProfile.hpp"

namespace tovik::bridge {

// Moves the pointer along a path (request case `moveMouse`).
struct TovikBridgeMoveMouseRequest {
    platform::Point to;
    // Milliseconds.
    std::int64_t duration = 0;
    std::int64_t steps = 0;
    automation::MouseMovementProfile profile = automation::MouseMovementProfile::linear();

    static constexpr std::string_view typeName = "TovikBridgeMoveMouseRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeMoveMouseRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
