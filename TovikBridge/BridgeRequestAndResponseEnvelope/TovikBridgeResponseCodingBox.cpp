/*
 * Codes a response held in a box as that response's own document: encoding adds no key or level
 * around it, and decoding goes through the shared envelope coding, told of both wrapper records.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponseCodingBox.hpp"

namespace tovik::bridge {

void TovikBridgeResponseCodingBox::encode(platform::json::Encoder& encoder) const {
    value.encode(encoder);
}

TovikBridgeResponseCodingBox TovikBridgeResponseCodingBox::decode(const platform::json::Decoder& decoder) {
    return TovikBridgeResponseCodingBox{
        TovikBridgeEnvelopeCoding::decodeBoxed<TovikBridgeResponse, TovikBridgeAttestedOperationResponse,
                                               TovikBridgeProjectedActionResponse>(decoder)};
}

} // namespace tovik::bridge
