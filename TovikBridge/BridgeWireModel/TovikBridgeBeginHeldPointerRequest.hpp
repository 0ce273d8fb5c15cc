/*
 * Pairs the owner of a pointer hold with the press itself, and declares the JSON conversion that
 * carries the two together over the bridge.
 */
#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowHeldPointerOwner.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerRequest.hpp"

namespace tovik::bridge {

// Presses and holds a button inside one exact window for an owner (request case
// `beginExactWindowHeldPointer`).
struct TovikBridgeBeginHeldPointerRequest {
    automation::ExactWindowHeldPointerOwner owner;
    automation::ExactWindowHeldPointerRequest request;

    // Compares both members, so the same press asked for by another owner is a different request.
    friend bool operator==(const TovikBridgeBeginHeldPointerRequest&,
                           const TovikBridgeBeginHeldPointerRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBeginHeldPointerRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBeginHeldPointerRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
