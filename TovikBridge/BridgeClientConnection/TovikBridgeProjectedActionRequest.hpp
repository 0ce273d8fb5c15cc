#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

namespace tovik::bridge {

// An action request the client wants answered with its canonical outcome beside the action's own
// response (request case `projectedAction`).
struct TovikBridgeProjectedActionRequest {
    TovikBridgeRequest request;

    static constexpr std::string_view typeName = "TovikBridgeProjectedActionRequest";
    // The one member "request", a complete request document read through the request coding
    // box; other members are ignored.
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeProjectedActionRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
