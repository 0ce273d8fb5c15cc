/*
 * Declares the pair of values that names one held pointer, with its JSON coding and a comparison.
 * Both members are plain values rather than optionals, so a request cannot be decoded without
 * them.
 */
#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowHeldPointerOwner.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerReceipt.hpp"

namespace tovik::bridge {

// Ends an active hold (request cases `releaseExactWindowHeldPointer` and
// `revokeExactWindowHeldPointer`; only the case tells them apart).
struct TovikBridgeFinishHeldPointerRequest {
    automation::ExactWindowHeldPointerOwner owner;
    automation::ExactWindowHeldPointerReceipt receipt;

    // Compares owner and receipt member by member, so both of their types must keep an equality
    // operator.
    friend bool operator==(const TovikBridgeFinishHeldPointerRequest&,
                           const TovikBridgeFinishHeldPointerRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeFinishHeldPointerRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeFinishHeldPointerRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
