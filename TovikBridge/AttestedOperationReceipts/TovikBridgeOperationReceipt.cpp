/*
 * Checks a signed operation receipt against a listener's public key and converts it to and from
 * JSON. The receipt holds a digest of the key rather than the key, so the caller supplies the key.
 * Decoding verifies no signature; that takes a call of `validateSignature`.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceipt.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/ListenerKey.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

void TovikBridgeOperationReceipt::validateSignature(const platform::Bytes& publicKey) const {
    payload.validateSessionState();
    payload.validateTargetState();
    // Compared before the signature, so that a receipt checked with another listener's key is
    // reported as a key mismatch and not as a bad signature.
    if (TovikBridgeOperationReceiptCoding::sha256(publicKey) != payload.listenerPublicKeySHA256()) {
        throw TovikBridgeOperationReceiptError::receiptMismatch("the listener public key digest");
    }
    const platform::crypto::Ed25519PublicKey key = detail::listenerKey(publicKey);
    // The bytes are made anew from the decoded payload, so spacing in the received JSON does not
    // affect the result.
    if (!key.isValidSignature(signature, TovikBridgeOperationReceiptCoding::canonicalData(payload))) {
        throw TovikBridgeOperationReceiptError::invalidOperationSignature();
    }
}

void TovikBridgeOperationReceipt::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("payload", payload);
    object.encode("signature", signature);
}

TovikBridgeOperationReceipt TovikBridgeOperationReceipt::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto payload = object.decode<TovikBridgeOperationReceiptPayload>("payload");
    auto signature = object.decode<platform::Bytes>("signature");
    return TovikBridgeOperationReceipt{std::move(payload), std::move(signature)};
}

} // namespace tovik::bridge
