#include "TovikBridge/CertificationHarness/TovikBridgeCertificationProducerChallenge.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"

namespace tovik::bridge {

namespace json = platform::json;

namespace {

#define TOVIK_CERTIFICATION_CHALLENGE_KEYS(X)                                                                \
    X(schemaVersion, "schemaVersion")                                                                        \
    X(kind, "kind")                                                                                          \
    X(executionNonce, "executionNonce")                                                                      \
    X(monitorInstanceID, "monitorInstanceID")                                                                \
    X(challenge, "challenge")                                                                                \
    X(listenerInstanceID, "listenerInstanceID") X(listenerPublicKeySHA256, "listenerPublicKeySHA256")
PLATFORM_ENUM(CertificationChallengeKeys, TOVIK_CERTIFICATION_CHALLENGE_KEYS)
#undef TOVIK_CERTIFICATION_CHALLENGE_KEYS

} // namespace

void TovikBridgeCertificationProducerChallenge::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("kind", kind);
    object.encode("executionNonce", executionNonce);
    object.encode("monitorInstanceID", monitorInstanceID);
    object.encode("challenge", challenge);
    object.encode("listenerInstanceID", listenerInstanceID);
    object.encode("listenerPublicKeySHA256", listenerPublicKeySHA256);
}

TovikBridgeCertificationProducerChallenge
TovikBridgeCertificationProducerChallenge::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CertificationChallengeKeys>(
        decoder, "Certification producer challenge");
    const auto object = decoder.object();
    TovikBridgeCertificationProducerChallenge result;
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.kind = object.decode<TovikBridgeCertificationProducerAttestationKind>("kind");
    result.executionNonce = object.decode<std::string>("executionNonce");
    result.monitorInstanceID = object.decode<platform::UUID>("monitorInstanceID");
    result.challenge = object.decode<std::string>("challenge");
    result.listenerInstanceID = object.decode<platform::UUID>("listenerInstanceID");
    result.listenerPublicKeySHA256 = object.decode<std::string>("listenerPublicKeySHA256");
    return result;
}

} // namespace tovik::bridge
