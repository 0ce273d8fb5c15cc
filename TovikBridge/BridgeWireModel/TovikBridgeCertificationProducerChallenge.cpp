/*
 * Codes the challenge record as JSON through the same echo helpers as the producer response, so
 * the fields the two records share are written and read by one piece of code. The echo is the
 * whole record here, hence challengeEchoKeys is called with no extra keys.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerChallenge.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace certificationCoding = TovikBridgeCertificationCoding;

void TovikBridgeCertificationProducerChallenge::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    certificationCoding::encodeChallengeEcho(object, *this);
}

TovikBridgeCertificationProducerChallenge
TovikBridgeCertificationProducerChallenge::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys(certificationCoding::challengeEchoKeys(), decoder,
                                               "Certification producer challenge");
    TovikBridgeCertificationProducerChallenge result;
    certificationCoding::decodeChallengeEcho(decoder.object(), result);
    return result;
}

} // namespace tovik::bridge
