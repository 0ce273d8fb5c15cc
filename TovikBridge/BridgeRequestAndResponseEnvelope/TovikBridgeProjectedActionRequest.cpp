/*
 * Reads and writes the wrapper around an action request, and hands out the carried request only
 * after the carriage rules accept it.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestCarriage.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestCodingBox.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeProjectedActionRequest::encode(json::Encoder& encoder) const {
    // A box writes the request it holds as it is, so the request is written directly.
    encoder.object().encode("request", request);
}

// Decoding does not judge the carriage, so a wrapper inside a wrapper can be read here and is
// refused in validatedRequest.
TovikBridgeProjectedActionRequest TovikBridgeProjectedActionRequest::decode(const json::Decoder& decoder) {
    return TovikBridgeProjectedActionRequest{
        decoder.object().decode<TovikBridgeRequestCodingBox>("request").value};
}

const TovikBridgeRequest& TovikBridgeProjectedActionRequest::validatedRequest() const {
    if (auto refusal = TovikBridgeRequestCarriage::projectedActionRefusal(request))
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, std::string(*refusal));
    // The reference points into this wrapper, which must outlive its use.
    return request;
}

} // namespace tovik::bridge
