#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceipt.hpp"

namespace tovik::bridge {

// The host's answer to an attested operation (response case `attestedOperation`): its response to
// the carried request and the signed receipt of the operation. Whether the receipt matches the
// response is judged by the receipt checks, not here.
struct TovikBridgeAttestedOperationResponse {
    TovikBridgeResponse response;
    TovikBridgeOperationReceipt receipt;

    static constexpr std::string_view typeName = "TovikBridgeAttestedOperationResponse";
    // "response" (through the response coding box), then "receipt" in its own form; both are
    // required, other members are ignored.
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeAttestedOperationResponse decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
