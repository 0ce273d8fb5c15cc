/*
 * Checks and codes what the host hands back after one exchange with a certification producer. Full
 * validation starts with the envelope, goes on to the listener attestation's signature and
 * identity, and only then passes the request, producer and attestation to the payload as its
 * context. Decode calls neither validator, so a decoded response still has to be validated against
 * the request it answers.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationResponse.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace certificationCoding = TovikBridgeCertificationCoding;
namespace certificationValidation = TovikBridgeCertificationValidation;

namespace {

// The largest integer a JSON reader of doubles still carries exactly: 2^53 - 1.
constexpr std::int64_t kCertificationLatestObservedAtUnixMilliseconds = 9007199254740991;

} // namespace

void TovikBridgeCertificationProducerAttestationResponse::validateEnvelope(
    const TovikBridgeCertificationProducerAttestationRequest& request,
    const std::optional<std::string>& makerTeamID) const {
    // A malformed request throws its own invalidRequest envelope here, before any receiptMismatch
    // about the response can arise.
    request.validate();
    producer.validate(request.expectedProducer, request.kind, makerTeamID);
    // The kind is compared twice because the kind field and the payload's case arrive separately:
    // a response marked monitorSeal that carries an observerSemantic payload fails on
    // payload.kind(). The time stamp bounds are inclusive, so 1 and 9007199254740991 pass while
    // the default 0 fails.
    const bool bound =
        schemaVersion == 1 && kind == request.kind && payload.kind() == request.kind &&
        executionNonce == request.executionNonce && monitorInstanceID == request.monitorInstanceID &&
        certificationValidation::isLowerHex(challenge, 64) &&
        certificationValidation::isVersion4(listenerInstanceID) &&
        certificationValidation::isLowerHex(listenerPublicKeySHA256, 64) && observedAtUnixMilliseconds >= 1 &&
        observedAtUnixMilliseconds <= kCertificationLatestObservedAtUnixMilliseconds;
    if (!bound)
        throw TovikBridgeOperationReceiptError::receiptMismatch("certification producer response envelope");
}

void TovikBridgeCertificationProducerAttestationResponse::validate(
    const TovikBridgeCertificationProducerAttestationRequest& request,
    const TovikBridgeListenerAttestation& listenerAttestation,
    const std::optional<std::string>& makerTeamID) const {
    validateEnvelope(request, makerTeamID);
    listenerAttestation.validateSignature();
    // Both the id and the key digest must agree, as the id alone would not tie the response to the
    // key that was attested.
    if (listenerInstanceID != listenerAttestation.listenerInstanceID ||
        listenerPublicKeySHA256 != listenerPublicKeyDigest(listenerAttestation))
        throw TovikBridgeOperationReceiptError::receiptMismatch("certification producer response identity");
    payload.validate({request, producer, listenerAttestation}, makerTeamID);
}

std::string TovikBridgeCertificationProducerAttestationResponse::listenerPublicKeyDigest(
    const TovikBridgeListenerAttestation& listenerAttestation) {
    return TovikBridgeOperationReceiptCoding::sha256(listenerAttestation.publicKey);
}

void TovikBridgeCertificationProducerAttestationResponse::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    certificationCoding::encodeChallengeEcho(object, *this);
    object.encode("producer", producer);
    object.encode("payload", payload);
    object.encode("observedAtUnixMilliseconds", observedAtUnixMilliseconds);
}

TovikBridgeCertificationProducerAttestationResponse
TovikBridgeCertificationProducerAttestationResponse::decode(const json::Decoder& decoder) {
    // The key set is checked before any value is read, so an extra or missing key is reported
    // ahead of a wrongly typed field.
    TovikBridgeClosedPayload::requireExactKeys(
        certificationCoding::challengeEchoKeys({"producer", "payload", "observedAtUnixMilliseconds"}),
        decoder, "Certification producer attestation response");
    const auto object = decoder.object();
    // The payload is the one member without a default initializer, so it is decoded inside the
    // braces; the echoed fields keep their defaults until decodeChallengeEcho fills them below.
    TovikBridgeCertificationProducerAttestationResponse result{
        .producer = object.decode<TovikBridgeCertificationProducerAuthorization>("producer"),
        .payload = object.decode<TovikBridgeCertificationProducerPayload>("payload"),
        .observedAtUnixMilliseconds = object.decode<std::int64_t>("observedAtUnixMilliseconds")};
    certificationCoding::decodeChallengeEcho(object, result);
    return result;
}

} // namespace tovik::bridge
