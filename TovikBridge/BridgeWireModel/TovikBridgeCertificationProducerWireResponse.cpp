/*
 * Codes the wire response as one JSON object in which the echo fields, handled by shared helpers,
 * sit beside the payload.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerWireResponse.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace certificationCoding = TovikBridgeCertificationCoding;

void TovikBridgeCertificationProducerWireResponse::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    certificationCoding::encodeChallengeEcho(object, *this);
    object.encode("payload", payload);
}

TovikBridgeCertificationProducerWireResponse
TovikBridgeCertificationProducerWireResponse::decode(const json::Decoder& decoder) {
    // Runs before any field is read, so a missing or surplus key is reported as a key-set error
    // and not as a failure of some single field.
    TovikBridgeClosedPayload::requireExactKeys(certificationCoding::challengeEchoKeys({"payload"}), decoder,
                                               "Certification producer response");
    const auto object = decoder.object();
    // Only the payload is set here; the result is incomplete until decodeChallengeEcho has filled
    // in the echo fields.
    TovikBridgeCertificationProducerWireResponse result{
        .payload = object.decode<TovikBridgeCertificationProducerPayload>("payload")};
    certificationCoding::decodeChallengeEcho(object, result);
    return result;
}

} // namespace tovik::bridge
