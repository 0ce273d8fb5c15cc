/*
 * Codes an operation session attestation to and from JSON and checks it against the listener
 * attestation whose key signed it. Decoding only restores values; the rules on versions, counts
 * and identities are applied in validateSignature. That check rebuilds the signed bytes from the
 * values through unsignedPayload and the payload's encode, so a change to the encoded fields also
 * changes what existing signatures must cover.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/ListenerKey.hpp"
#include "TovikBridge/BridgeWireModel/SignedRecordCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

void detail::OperationSessionAttestationUnsignedPayload::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("sessionID", sessionID);
    object.encode("listenerInstanceID", listenerInstanceID);
    object.encode("listenerPublicKeySHA256", listenerPublicKeySHA256);
    object.encode("clientInstanceID", clientInstanceID);
    object.encode("client", client);
    object.encode("maximumRequestCount", maximumRequestCount);
    object.encode("remainingClaimCount", remainingClaimCount);
    // A session without a predecessor leaves this key out, so the signed bytes of a first session
    // and of a successor differ in shape as well as in value.
    object.encodeIfPresent("predecessorSessionID", predecessorSessionID);
    object.encode("createdAtUnixMilliseconds", createdAtUnixMilliseconds);
}

detail::OperationSessionAttestationUnsignedPayload
detail::OperationSessionAttestationUnsignedPayload::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    OperationSessionAttestationUnsignedPayload result;
    // The version is taken as it comes, in place of the default 1; validateSignature turns down
    // any other value.
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.sessionID = object.decode<platform::UUID>("sessionID");
    result.listenerInstanceID = object.decode<platform::UUID>("listenerInstanceID");
    result.listenerPublicKeySHA256 = object.decode<std::string>("listenerPublicKeySHA256");
    result.clientInstanceID = object.decode<platform::UUID>("clientInstanceID");
    result.client = object.decode<TovikBridgeOperationProcessIdentity>("client");
    result.maximumRequestCount = object.decode<std::int64_t>("maximumRequestCount");
    result.remainingClaimCount = object.decode<std::int64_t>("remainingClaimCount");
    result.predecessorSessionID = object.decodeIfPresent<platform::UUID>("predecessorSessionID");
    result.createdAtUnixMilliseconds = object.decode<std::int64_t>("createdAtUnixMilliseconds");
    return result;
}

TovikBridgeOperationSessionAttestation::UnsignedPayload TovikBridgeOperationSessionAttestation::unsignedPayload() const {
    // Copies only the base part of the record, which drops the signature: a signature cannot cover
    // itself.
    UnsignedPayload payload = *this;
    payload.schemaVersion = 1;
    return payload;
}

void TovikBridgeOperationSessionAttestation::validateSignature(
    const TovikBridgeListenerAttestation& listenerAttestation) const {
    // Runs first because the steps below rely on this attestation's instance ID and public key.
    listenerAttestation.validateSignature();
    // The record must name this listener and the digest of its key. With maximumRequestCount 4, a
    // remainingClaimCount of 0 to 4 passes, while -1 and 5 fail. An empty predecessorSessionID
    // compares unequal to any sessionID, so a first session passes and a session that names itself
    // as predecessor does not.
    const bool wellFormed =
        schemaVersion == 1 && listenerInstanceID == listenerAttestation.listenerInstanceID &&
        listenerPublicKeySHA256 == TovikBridgeOperationReceiptCoding::sha256(listenerAttestation.publicKey) &&
        client.processIdentifier >= 1 && client.processStartIdentity != 0 && !client.codeSignatureHash.empty() &&
        maximumRequestCount >= 1 && remainingClaimCount >= 0 && remainingClaimCount <= maximumRequestCount &&
        predecessorSessionID != sessionID && createdAtUnixMilliseconds >= 1;
    if (!wellFormed) throw TovikBridgeOperationReceiptError::invalidOperationSessionAttestation();
    const platform::crypto::Ed25519PublicKey key = detail::listenerKey(listenerAttestation.publicKey);
    // The signature is checked over a canonical encoding of the current values, not over received
    // text, so a record built in memory and one decoded from JSON are verified alike.
    const platform::Bytes signedBytes = TovikBridgeOperationReceiptCoding::canonicalData(unsignedPayload());
    if (!key.isValidSignature(signature, signedBytes)) {
        throw TovikBridgeOperationReceiptError::invalidOperationSessionSignature();
    }
}

void TovikBridgeOperationSessionAttestation::encode(platform::json::Encoder& encoder) const {
    detail::encodeSigned<TovikBridgeOperationSessionAttestation>(encoder, *this, signature);
}

TovikBridgeOperationSessionAttestation
TovikBridgeOperationSessionAttestation::decode(const platform::json::Decoder& decoder) {
    return detail::decodeSigned<TovikBridgeOperationSessionAttestation>(decoder);
}

} // namespace tovik::bridge
