#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationResponse.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponseCodingBox.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeAttestedOperationResponse::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    // A box writes the response it holds as it is, so the response is written directly.
    object.encode("response", response);
    object.encode("receipt", receipt);
}

TovikBridgeAttestedOperationResponse
TovikBridgeAttestedOperationResponse::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto response = object.decode<TovikBridgeResponseCodingBox>("response").value;
    return TovikBridgeAttestedOperationResponse{std::move(response),
                                                object.decode<TovikBridgeOperationReceipt>("receipt")};
}

} // namespace tovik::bridge
