/*
 * Forwards both directions of a nested request's coding: writing to the request itself, reading to
 * the shared envelope decoder.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestCodingBox.hpp"

namespace tovik::bridge {

void TovikBridgeRequestCodingBox::encode(platform::json::Encoder& encoder) const {
    value.encode(encoder);
}

TovikBridgeRequestCodingBox TovikBridgeRequestCodingBox::decode(const platform::json::Decoder& decoder) {
    // The decoded request initialises `value` directly, so no box exists if decoding throws.
    return TovikBridgeRequestCodingBox{
        TovikBridgeEnvelopeCoding::decodeBoxed<TovikBridgeRequest, TovikBridgeAttestedOperationRequest,
                                               TovikBridgeProjectedActionRequest>(decoder)};
}

} // namespace tovik::bridge
