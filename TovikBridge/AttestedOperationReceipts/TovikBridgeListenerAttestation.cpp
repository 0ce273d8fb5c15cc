/*
 * Converts a listener's signed statement about itself to and from JSON, and checks that its
 * signature matches the key the statement carries. The signature covers the canonical form of the
 * payload, which has the same fields without the signature. Decoding and assembling check neither
 * the values nor the signature; `validateSignature` does both, rebuilding the payload from the
 * record's own fields.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeListenerAttestation.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/ListenerKey.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

// Shared by the payload and the full attestation, so the two cannot differ in key names. A key
// changed here has to change in `decodeListenerFields` too, or records written here can no longer
// be read.
template <typename Record>
void encodeListenerFields(platform::json::ObjectWriter& object, const Record& record) {
    object.encode("schemaVersion", record.schemaVersion);
    object.encode("listenerInstanceID", record.listenerInstanceID);
    object.encode("publicKey", record.publicKey);
    object.encode("host", record.host);
    object.encode("createdAtUnixMilliseconds", record.createdAtUnixMilliseconds);
    object.encode("receiptArchiveDirectory", record.receiptArchiveDirectory);
}

// Takes the values as they come, without range checks: a `schemaVersion` of 2 is decoded like any
// other and refused later by `validateSignature`.
template <typename Record>
void decodeListenerFields(const platform::json::ObjectReader& object, Record& record) {
    record.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    record.listenerInstanceID = object.decode<platform::UUID>("listenerInstanceID");
    record.publicKey = object.decode<platform::Bytes>("publicKey");
    record.host = object.decode<TovikBridgeOperationProcessIdentity>("host");
    record.createdAtUnixMilliseconds = object.decode<std::int64_t>("createdAtUnixMilliseconds");
    record.receiptArchiveDirectory = object.decode<std::string>("receiptArchiveDirectory");
}

} // namespace

void TovikBridgeListenerAttestation::UnsignedPayload::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    encodeListenerFields(object, *this);
}

TovikBridgeListenerAttestation::UnsignedPayload
TovikBridgeListenerAttestation::UnsignedPayload::decode(const platform::json::Decoder& decoder) {
    UnsignedPayload result;
    decodeListenerFields(decoder.object(), result);
    return result;
}

// Keeps the payload's own `schemaVersion` and takes the signature unchecked. The initializers are
// positional and must follow the order in which the attestation declares its members.
TovikBridgeListenerAttestation TovikBridgeListenerAttestation::assembled(const UnsignedPayload& payload,
                                                                         platform::Bytes signature) {
    return TovikBridgeListenerAttestation{payload.schemaVersion,
                                          payload.listenerInstanceID,
                                          payload.publicKey,
                                          payload.host,
                                          payload.createdAtUnixMilliseconds,
                                          payload.receiptArchiveDirectory,
                                          std::move(signature)};
}

// Writes version 1 whatever the record holds. In `validateSignature` the two agree, since any
// other version is refused before this is called.
TovikBridgeListenerAttestation::UnsignedPayload TovikBridgeListenerAttestation::unsignedPayload() const {
    return UnsignedPayload{1, listenerInstanceID, publicKey, host, createdAtUnixMilliseconds, receiptArchiveDirectory};
}

void TovikBridgeListenerAttestation::validateSignature() const {
    // Refused even if correctly signed: a statement has to name a process (identifier from 1,
    // nonzero start identity, a code signature hash) and an archive directory.
    if (schemaVersion != 1 || host.processIdentifier < 1 || host.processStartIdentity == 0 ||
        host.codeSignatureHash.empty() || receiptArchiveDirectory.empty()) {
        throw TovikBridgeOperationReceiptError::invalidListenerAttestation();
    }
    // The key comes from the record itself, so success shows that the holder of its private key
    // signed these fields, not whose key it is.
    const platform::crypto::Ed25519PublicKey key = detail::listenerKey(publicKey);
    const platform::Bytes signedBytes = TovikBridgeOperationReceiptCoding::canonicalData(unsignedPayload());
    if (!key.isValidSignature(signature, signedBytes)) {
        throw TovikBridgeOperationReceiptError::invalidListenerSignature();
    }
}

void TovikBridgeListenerAttestation::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    encodeListenerFields(object, *this);
    object.encode("signature", signature);
}

TovikBridgeListenerAttestation TovikBridgeListenerAttestation::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeListenerAttestation result;
    decodeListenerFields(object, result);
    result.signature = object.decode<platform::Bytes>("signature");
    return result;
}

} // namespace tovik::bridge
