/*
 * Checks the length of raw listener key bytes before building the Ed25519 key from them.
 */
#include "TovikBridge/BridgeWireModel/ListenerKey.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge::detail {

platform::crypto::Ed25519PublicKey listenerKey(const platform::Bytes& publicKey) {
    using platform::crypto::Ed25519PublicKey;
    // The check comes first, so an empty or cut-off key fails as a receipt error and never reaches
    // the key's constructor.
    if (static_cast<std::int64_t>(publicKey.size()) != Ed25519PublicKey::rawByteCount) {
        throw TovikBridgeOperationReceiptError::invalidListenerAttestation();
    }
    return Ed25519PublicKey(publicKey);
}

} // namespace tovik::bridge::detail
