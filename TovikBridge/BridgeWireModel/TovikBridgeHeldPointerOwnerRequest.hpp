#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowHeldPointerOwner.hpp"

namespace tovik::bridge {

// Names the owner of an exact-window held pointer (request case
// `disconnectExactWindowHeldPointerOwner`). The owner is the client's claim; the host checks it.
struct TovikBridgeHeldPointerOwnerRequest {
    automation::ExactWindowHeldPointerOwner owner;

    friend bool operator==(const TovikBridgeHeldPointerOwnerRequest&,
                           const TovikBridgeHeldPointerOwnerRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeHeldPointerOwnerRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeHeldPointerOwnerRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
