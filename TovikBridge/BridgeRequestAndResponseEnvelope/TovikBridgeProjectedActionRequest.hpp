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

    // The carried request when projection may carry it: neither a wrapper of either kind, and
    // either a request that may change the desktop or a launch that is a safe background check.
    // Throws the refusal as an invalid-request envelope error.
    const TovikBridgeRequest& validatedRequest() const;
};

} // namespace tovik::bridge
