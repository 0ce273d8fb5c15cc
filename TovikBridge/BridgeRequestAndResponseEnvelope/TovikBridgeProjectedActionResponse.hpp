#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

// The answer to a projected action (response case `projectedAction`): the action's own response
// unchanged and, beside it, the canonical outcome it reached.
struct TovikBridgeProjectedActionResponse {
    TovikBridgeResponse response;
    std::optional<DesktopActionOutcome::Projection> outcome;

    static constexpr std::string_view typeName = "TovikBridgeProjectedActionResponse";
    // "response" (a complete response document, read through the response coding box) and
    // "outcome" when present; a missing or null "outcome" reads as absent.
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeProjectedActionResponse decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
