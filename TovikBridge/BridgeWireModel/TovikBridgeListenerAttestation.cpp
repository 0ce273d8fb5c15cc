#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/ListenerKey.hpp"
#include "TovikBridge/BridgeWireModel/SignedRecordCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

void detail::ListenerAttestationUnsignedPayload::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("listenerInstanceID", listenerInstanceID);
    object.encode("publicKey", publicKey);
    object.encode("host", host);
    object.encode("createdAtUnixMilliseconds", createdAtUnixMilliseconds);
    object.encode("receiptArchiveDirectory", receiptArchiveDirectory);
}

detail::ListenerAttestationUnsignedPayload
detail::ListenerAttestationUnsignedPayload::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    ListenerAttestationUnsignedPayload result;
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.listenerInstanceID = object.decode<platform::UUID>("listenerInstanceID");
    result.publicKey = object.decode<platform::Bytes>("publicKey");
    result.host = object.decode<TovikBridgeOperationProcessIdentity>("host");
    result.createdAtUnixMilliseconds = object.decode<std::int64_t>("createdAtUnixMilliseconds");
    result.receiptArchiveDirectory = object.decode<std::string>("receiptArchiveDirectory");
    return result;
}

TovikBridgeListenerAttestation::UnsignedPayload TovikBridgeListenerAttestation::unsignedPayload() const {
    UnsignedPayload payload = *this;
    payload.schemaVersion = 1;
    return payload;
}

void TovikBridgeListenerAttestation::validateSignature() const {
    if (schemaVersion != 1 || host.processIdentifier < 1 || host.processStartIdentity == 0 ||
        host.codeSignatureHash.empty() || receiptArchiveDirectory.empty()) {
        throw TovikBridgeOperationReceiptError::invalidListenerAttestation();
    }
    const platform::crypto::Ed25519PublicKey key = detail::listenerKey(publicKey);
    const platform::Bytes signedBytes = TovikBridgeOperationReceiptCoding::canonicalData(unsignedPayload());
    if (!key.isValidSignature(signature, signedBytes)) {
        throw TovikBridgeOperationReceiptError::invalidListenerSignature();
    }
}

void TovikBridgeListenerAttestation::encode(platform::json::Encoder& encoder) const {
    detail::encodeSigned<TovikBridgeListenerAttestation>(encoder, *this, signature);
}

TovikBridgeListenerAttestation TovikBridgeListenerAttestation::decode(const platform::json::Decoder& decoder) {
    return detail::decodeSigned<TovikBridgeListenerAttestation>(decoder);
}

} // namespace tovik::bridge
