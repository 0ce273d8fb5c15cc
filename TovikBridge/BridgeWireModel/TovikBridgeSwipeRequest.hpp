/*
 * Plain record of a swipe that code fills in directly or gets from decode, with encode as the
 * reverse.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MouseMovementProfile.hpp"

namespace tovik::bridge {

// A swipe gesture from one point to another (request case `swipe`).
struct TovikBridgeSwipeRequest {
    platform::Point from;
    platform::Point to;
    // Milliseconds.
    std::int64_t duration = 0;
    // Not range-checked in this record, so zero and negative counts are carried as they are.
    std::int64_t steps = 0;
    // Applies only to a request built in code without a profile.
    automation::MouseMovementProfile profile = automation::MouseMovementProfile::linear();

    static constexpr std::string_view typeName = "TovikBridgeSwipeRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeSwipeRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
