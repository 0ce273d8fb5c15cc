// The coding and checks of the request-side certification records: the expectation, the
// attestation request, the challenge and the producer authorization.
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/CertificationHarness/TovikBridgeCertificationCoding.hpp"
#include "TovikBridge/CertificationHarness/TovikBridgeCertificationProducerAttestationRequest.hpp"
#include "TovikBridge/CertificationHarness/TovikBridgeCertificationProducerAuthorization.hpp"
#include "TovikBridge/CertificationHarness/TovikBridgeCertificationProducerChallenge.hpp"
#include "TovikBridge/CertificationHarness/TovikBridgeCertificationValidation.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace certificationCoding = TovikBridgeCertificationCoding;
namespace certificationValidation = TovikBridgeCertificationValidation;

namespace {

#define TOVIK_CERTIFICATION_REQUEST_KEYS(X)                                                                  \
    X(schemaVersion, "schemaVersion")                                                                        \
    X(kind, "kind") X(executionNonce, "executionNonce") X(monitorInstanceID, "monitorInstanceID")            \
        X(producerSocketPath, "producerSocketPath") X(expectedProducer, "expectedProducer")                  \
            X(timeoutMilliseconds, "timeoutMilliseconds") X(maximumResponseBytes, "maximumResponseBytes")
PLATFORM_ENUM(CertificationRequestKeys, TOVIK_CERTIFICATION_REQUEST_KEYS)
#undef TOVIK_CERTIFICATION_REQUEST_KEYS

#define TOVIK_CERTIFICATION_CHALLENGE_KEYS(X)                                                                \
    X(schemaVersion, "schemaVersion")                                                                        \
    X(kind, "kind") X(executionNonce, "executionNonce") X(monitorInstanceID, "monitorInstanceID")            \
        X(challenge, "challenge") X(listenerInstanceID, "listenerInstanceID")                                \
            X(listenerPublicKeySHA256, "listenerPublicKeySHA256")
PLATFORM_ENUM(CertificationChallengeKeys, TOVIK_CERTIFICATION_CHALLENGE_KEYS)
#undef TOVIK_CERTIFICATION_CHALLENGE_KEYS

#define TOVIK_CERTIFICATION_AUTHORIZATION_KEYS(X)                                                            \
    X(processIdentifier, "processIdentifier")                                                                \
    X(processIdentifierVersion, "processIdentifierVersion") X(processStartIdentity, "processStartIdentity")  \
        X(codeSignatureHash, "codeSignatureHash") X(signingIdentifier, "signingIdentifier")                  \
            X(teamIdentifier, "teamIdentifier") X(sourceCommit, "sourceCommit")                              \
                X(executableSHA256, "executableSHA256")
PLATFORM_ENUM(CertificationAuthorizationKeys, TOVIK_CERTIFICATION_AUTHORIZATION_KEYS)
#undef TOVIK_CERTIFICATION_AUTHORIZATION_KEYS

[[noreturn]] void refuseCertificationRequest(const char* message) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, message);
}

} // namespace

void TovikBridgeCertificationProducerExpectation::validate() const {
    if (processIdentifier >= 1 && processStartIdentity != 0 &&
        certificationValidation::isLowerHex(codeSignatureHash, 40))
        return;
    refuseCertificationRequest("Certification producer identity is invalid");
}

void TovikBridgeCertificationProducerExpectation::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    certificationCoding::encodeDecimal(object, "processStartIdentity", processStartIdentity);
    object.encode("codeSignatureHash", codeSignatureHash);
}

TovikBridgeCertificationProducerExpectation
TovikBridgeCertificationProducerExpectation::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<certificationCoding::ProcessIdentityKeys>(
        decoder, "Certification producer expectation");
    const auto object = decoder.object();
    TovikBridgeCertificationProducerExpectation result;
    result.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    result.processStartIdentity = certificationCoding::decodeDecimal(
        object, "processStartIdentity", "Certification producer start identity is not canonical");
    result.codeSignatureHash = object.decode<std::string>("codeSignatureHash");
    return result;
}

void TovikBridgeCertificationProducerAttestationRequest::validate() const {
    const bool withinBounds = schemaVersion == 1 && certificationValidation::isLowerHex(executionNonce, 64) &&
                              certificationValidation::isVersion4(monitorInstanceID) &&
                              certificationValidation::isAbsolutePath(producerSocketPath) &&
                              producerSocketPath.size() <= 103 && timeoutMilliseconds >= 100 &&
                              timeoutMilliseconds <= 30000 && maximumResponseBytes >= 1024 &&
                              maximumResponseBytes <= 1048576;
    if (!withinBounds)
        refuseCertificationRequest("Certification producer request is outside its closed transport bounds");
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

void TovikBridgeCertificationProducerAuthorization::validate(
    const TovikBridgeCertificationProducerExpectation& expected,
    TovikBridgeCertificationProducerAttestationKind kind,
    const std::optional<std::string>& makerTeamID) const {
    const bool authorized = processIdentifier == expected.processIdentifier && processIdentifierVersion > 0 &&
                            processStartIdentity == expected.processStartIdentity &&
                            codeSignatureHash == expected.codeSignatureHash &&
                            certificationValidation::isLowerHex(codeSignatureHash, 40) &&
                            signingIdentifier == certificationValidation::requiredSigningIdentifier(kind) &&
                            makerTeamID && teamIdentifier == *makerTeamID &&
                            certificationValidation::isLowerHex(sourceCommit, 40) &&
                            certificationValidation::isLowerHex(executableSHA256, 64);
    if (!authorized)
        throw TovikBridgeOperationReceiptError::receiptMismatch("certification producer authorization");
}

void TovikBridgeCertificationProducerAuthorization::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encode("processIdentifierVersion", processIdentifierVersion);
    certificationCoding::encodeDecimal(object, "processStartIdentity", processStartIdentity);
    object.encode("codeSignatureHash", codeSignatureHash);
    object.encode("signingIdentifier", signingIdentifier);
    object.encode("teamIdentifier", teamIdentifier);
    object.encode("sourceCommit", sourceCommit);
    object.encode("executableSHA256", executableSHA256);
}

TovikBridgeCertificationProducerAuthorization
TovikBridgeCertificationProducerAuthorization::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CertificationAuthorizationKeys>(
        decoder, "Certification producer authorization");
    const auto object = decoder.object();
    TovikBridgeCertificationProducerAuthorization result;
    result.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    result.processIdentifierVersion = object.decode<std::int32_t>("processIdentifierVersion");
    result.processStartIdentity = certificationCoding::decodeDecimal(
        object, "processStartIdentity", "Certification producer authorization generation is not canonical");
    result.codeSignatureHash = object.decode<std::string>("codeSignatureHash");
    result.signingIdentifier = object.decode<std::string>("signingIdentifier");
    result.teamIdentifier = object.decode<std::string>("teamIdentifier");
    result.sourceCommit = object.decode<std::string>("sourceCommit");
    result.executableSHA256 = object.decode<std::string>("executableSHA256");
    return result;
}

} // namespace tovik::bridge
