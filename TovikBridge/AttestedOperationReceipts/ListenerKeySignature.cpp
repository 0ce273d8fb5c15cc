/*
 * Verifies an Ed25519 signature over raw bytes, leaving the verdict to the platform's key type
 * once the key length fits.
 */
#include "TovikBridge/AttestedOperationReceipts/ListenerKeySignature.hpp"

#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge::detail {

bool isValidListenerSignature(const platform::Bytes& publicKey, const platform::Bytes& signature,
                              const platform::Bytes& data) {
    using platform::crypto::Ed25519PublicKey;
    // Checked before the key object is built, so a wrong length throws rather than returning
    // false.
    if (static_cast<std::int64_t>(publicKey.size()) != Ed25519PublicKey::rawByteCount) {
        throw TovikBridgeOperationReceiptError::invalidListenerAttestation();
    }
    return Ed25519PublicKey(publicKey).isValidSignature(signature, data);
}

} // namespace tovik::bridge::detail
