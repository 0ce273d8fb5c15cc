/*
 * Checks a receipt against a listener key and maps the receipt to and from JSON. Decoding does not
 * verify anything by itself: a caller that needs proof has to call validateSignature with the
 * listener's raw public key bytes.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceipt.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/ListenerKey.hpp"
#include "TovikBridge/BridgeWireModel/SignedRecordCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

void TovikBridgeOperationReceipt::validateSignature(const platform::Bytes& publicKey) const {
    payload.validateSessionState();
    payload.validateTargetState();
    // Binds the key to the payload before the signature is judged, so a different key is reported
    // as a mismatch and not as a bad signature. Both sides are digest text and are compared
    // exactly.
    if (TovikBridgeOperationReceiptCoding::sha256(publicKey) != payload.listenerPublicKeySHA256()) {
        throw TovikBridgeOperationReceiptError::receiptMismatch("the listener public key digest");
    }
    const platform::crypto::Ed25519PublicKey key = detail::listenerKey(publicKey);
    // The payload is encoded again here, so the key order and spacing of the JSON it arrived in do
    // not affect the result.
    if (!key.isValidSignature(signature, TovikBridgeOperationReceiptCoding::canonicalData(payload))) {
        throw TovikBridgeOperationReceiptError::invalidOperationSignature();
    }
}

void TovikBridgeOperationReceipt::encode(platform::json::Encoder& encoder) const {
    detail::encodePayloadAndSignature(encoder, payload, signature);
}

TovikBridgeOperationReceipt TovikBridgeOperationReceipt::decode(const platform::json::Decoder& decoder) {
    return detail::decodePayloadAndSignature<TovikBridgeOperationReceipt, TovikBridgeOperationReceiptPayload>(decoder);
}

} // namespace tovik::bridge
