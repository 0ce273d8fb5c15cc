#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationRequest.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace certificationValidation = TovikBridgeCertificationValidation;

namespace {

#define TOVIK_CERTIFICATION_REQUEST_KEYS(X)                                                                  \
    X(schemaVersion, "schemaVersion")                                                                        \
    X(kind, "kind")                                                                                          \
    X(executionNonce, "executionNonce")                                                                      \
    X(monitorInstanceID, "monitorInstanceID")                                                                \
    X(producerSocketPath, "producerSocketPath")                                                              \
    X(expectedProducer, "expectedProducer")                                                                  \
    X(timeoutMilliseconds, "timeoutMilliseconds") X(maximumResponseBytes, "maximumResponseBytes")
PLATFORM_ENUM(CertificationRequestKeys, TOVIK_CERTIFICATION_REQUEST_KEYS)
#undef TOVIK_CERTIFICATION_REQUEST_KEYS

} // namespace

void TovikBridgeCertificationProducerAttestationRequest::validate() const {
    const bool withinBounds = schemaVersion == 1 && certificationValidation::isLowerHex(executionNonce, 64) &&
                              certificationValidation::isVersion4(monitorInstanceID) &&
                              certificationValidation::isAbsolutePath(producerSocketPath) &&
                              producerSocketPath.size() <= 103 && timeoutMilliseconds >= 100 &&
                              timeoutMilliseconds <= 30000 && maximumResponseBytes >= 1024 &&
                              maximumResponseBytes <= 1048576;
    if (!withinBounds) {
        throw TovikBridgeErrorEnvelope(
            TovikBridgeErrorCode::invalidRequest,
            "Certification producer request is outside its closed transport bounds");
    }
    expectedProducer.validate();
}

void TovikBridgeCertificationProducerAttestationRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("kind", kind);
    object.encode("executionNonce", executionNonce);
    object.encode("monitorInstanceID", monitorInstanceID);
    object.encode("producerSocketPath", producerSocketPath);
    object.encode("expectedProducer", expectedProducer);
    object.encode("timeoutMilliseconds", timeoutMilliseconds);
    object.encode("maximumResponseBytes", maximumResponseBytes);
}

TovikBridgeCertificationProducerAttestationRequest
TovikBridgeCertificationProducerAttestationRequest::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CertificationRequestKeys>(
        decoder, "Certification producer attestation request");
    const auto object = decoder.object();
    TovikBridgeCertificationProducerAttestationRequest result;
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.kind = object.decode<TovikBridgeCertificationProducerAttestationKind>("kind");
    result.executionNonce = object.decode<std::string>("executionNonce");
    result.monitorInstanceID = object.decode<platform::UUID>("monitorInstanceID");
    result.producerSocketPath = object.decode<std::string>("producerSocketPath");
    result.expectedProducer = object.decode<TovikBridgeCertificationProducerExpectation>("expectedProducer");
    result.timeoutMilliseconds = object.decode<std::int64_t>("timeoutMilliseconds");
    result.maximumResponseBytes = object.decode<std::int64_t>("maximumResponseBytes");
    return result;
}

} // namespace tovik::bridge
