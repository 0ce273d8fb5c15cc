#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionAttestation.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/ListenerKey.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

template <typename Record>
void encodeSessionFields(platform::json::ObjectWriter& object, const Record& record) {
    object.encode("schemaVersion", record.schemaVersion);
    object.encode("sessionID", record.sessionID);
    object.encode("listenerInstanceID", record.listenerInstanceID);
    object.encode("listenerPublicKeySHA256", record.listenerPublicKeySHA256);
    object.encode("clientInstanceID", record.clientInstanceID);
    object.encode("client", record.client);
    object.encode("maximumRequestCount", record.maximumRequestCount);
    object.encode("remainingClaimCount", record.remainingClaimCount);
    object.encodeIfPresent("predecessorSessionID", record.predecessorSessionID);
    object.encode("createdAtUnixMilliseconds", record.createdAtUnixMilliseconds);
}

template <typename Record>
void decodeSessionFields(const platform::json::ObjectReader& object, Record& record) {
    record.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    record.sessionID = object.decode<platform::UUID>("sessionID");
    record.listenerInstanceID = object.decode<platform::UUID>("listenerInstanceID");
    record.listenerPublicKeySHA256 = object.decode<std::string>("listenerPublicKeySHA256");
    record.clientInstanceID = object.decode<platform::UUID>("clientInstanceID");
    record.client = object.decode<TovikBridgeOperationProcessIdentity>("client");
    record.maximumRequestCount = object.decode<std::int64_t>("maximumRequestCount");
    record.remainingClaimCount = object.decode<std::int64_t>("remainingClaimCount");
    record.predecessorSessionID = object.decodeIfPresent<platform::UUID>("predecessorSessionID");
    record.createdAtUnixMilliseconds = object.decode<std::int64_t>("createdAtUnixMilliseconds");
}

} // namespace

void TovikBridgeOperationSessionAttestation::UnsignedPayload::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    encodeSessionFields(object, *this);
}

TovikBridgeOperationSessionAttestation::UnsignedPayload
TovikBridgeOperationSessionAttestation::UnsignedPayload::decode(const platform::json::Decoder& decoder) {
    UnsignedPayload result;
    decodeSessionFields(decoder.object(), result);
    return result;
}

TovikBridgeOperationSessionAttestation TovikBridgeOperationSessionAttestation::assembled(const UnsignedPayload& payload,
                                                                                         platform::Bytes signature) {
    return TovikBridgeOperationSessionAttestation{payload.schemaVersion,
                                                  payload.sessionID,
                                                  payload.listenerInstanceID,
                                                  payload.listenerPublicKeySHA256,
                                                  payload.clientInstanceID,
                                                  payload.client,
                                                  payload.maximumRequestCount,
                                                  payload.remainingClaimCount,
                                                  payload.predecessorSessionID,
                                                  payload.createdAtUnixMilliseconds,
                                                  std::move(signature)};
}

TovikBridgeOperationSessionAttestation::UnsignedPayload TovikBridgeOperationSessionAttestation::unsignedPayload() const {
    return UnsignedPayload{1,
                           sessionID,
                           listenerInstanceID,
                           listenerPublicKeySHA256,
                           clientInstanceID,
                           client,
                           maximumRequestCount,
                           remainingClaimCount,
                           predecessorSessionID,
                           createdAtUnixMilliseconds};
}

void TovikBridgeOperationSessionAttestation::validateSignature(
    const TovikBridgeListenerAttestation& listenerAttestation) const {
    listenerAttestation.validateSignature();
    const bool wellFormed =
        schemaVersion == 1 && listenerInstanceID == listenerAttestation.listenerInstanceID &&
        listenerPublicKeySHA256 == TovikBridgeOperationReceiptCoding::sha256(listenerAttestation.publicKey) &&
        client.processIdentifier >= 1 && client.processStartIdentity != 0 && !client.codeSignatureHash.empty() &&
        maximumRequestCount >= 1 && remainingClaimCount >= 0 && remainingClaimCount <= maximumRequestCount &&
        predecessorSessionID != sessionID && createdAtUnixMilliseconds >= 1;
    if (!wellFormed) throw TovikBridgeOperationReceiptError::invalidOperationSessionAttestation();
    const platform::crypto::Ed25519PublicKey key = detail::listenerKey(listenerAttestation.publicKey);
    const platform::Bytes signedBytes = TovikBridgeOperationReceiptCoding::canonicalData(unsignedPayload());
    if (!key.isValidSignature(signature, signedBytes)) {
        throw TovikBridgeOperationReceiptError::invalidOperationSessionSignature();
    }
}

void TovikBridgeOperationSessionAttestation::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    encodeSessionFields(object, *this);
    object.encode("signature", signature);
}

TovikBridgeOperationSessionAttestation
TovikBridgeOperationSessionAttestation::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeOperationSessionAttestation result;
    decodeSessionFields(object, result);
    result.signature = object.decode<platform::Bytes>("signature");
    return result;
}

} // namespace tovik::bridge
