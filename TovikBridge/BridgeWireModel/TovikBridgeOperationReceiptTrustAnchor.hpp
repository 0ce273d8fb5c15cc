/*
 * Holds one of four ways to pin a listener: the full attestation, its public key, or a digest of
 * either one. A static factory wraps the given value in the struct for its kind, and matches later
 * picks the comparison by that struct. The two digest kinds both hold a plain string, so the
 * struct type alone records what was hashed.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"

namespace tovik::bridge {

// What an independent verifier trusts about a listener. Never coded to JSON.
class TovikBridgeOperationReceiptTrustAnchor {
public:
    struct ListenerAttestation {
        TovikBridgeListenerAttestation attestation;
        friend bool operator==(const ListenerAttestation&, const ListenerAttestation&) = default;
    };
    struct ListenerPublicKey {
        // Pins the key and nothing else, so another attestation with the same key but a different
        // instance ID still matches.
        platform::Bytes publicKey;
        friend bool operator==(const ListenerPublicKey&, const ListenerPublicKey&) = default;
    };
    struct ListenerPublicKeySHA256 {
        // Covers the raw public key bytes and must be spelled the way Coding::sha256 spells its
        // result, since the comparison is plain string equality.
        std::string digest;
        friend bool operator==(const ListenerPublicKeySHA256&, const ListenerPublicKeySHA256&) = default;
    };
    struct ListenerAttestationSHA256 {
        // Covers the canonical encoding of the attestation, not just its key, so it pins one
        // record where ListenerPublicKeySHA256 pins a key.
        std::string digest;
        friend bool operator==(const ListenerAttestationSHA256&, const ListenerAttestationSHA256&) = default;
    };

    static TovikBridgeOperationReceiptTrustAnchor listenerAttestation(TovikBridgeListenerAttestation attestation) {
        return TovikBridgeOperationReceiptTrustAnchor(ListenerAttestation{std::move(attestation)});
    }
    static TovikBridgeOperationReceiptTrustAnchor listenerPublicKey(platform::Bytes publicKey) {
        return TovikBridgeOperationReceiptTrustAnchor(ListenerPublicKey{std::move(publicKey)});
    }
    static TovikBridgeOperationReceiptTrustAnchor listenerPublicKeySHA256(std::string digest) {
        return TovikBridgeOperationReceiptTrustAnchor(ListenerPublicKeySHA256{std::move(digest)});
    }
    static TovikBridgeOperationReceiptTrustAnchor listenerAttestationSHA256(std::string digest) {
        return TovikBridgeOperationReceiptTrustAnchor(ListenerAttestationSHA256{std::move(digest)});
    }

    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeOperationReceiptTrustAnchor, ListenerAttestation, ListenerPublicKey,
                               ListenerPublicKeySHA256, ListenerAttestationSHA256)

public:
    // Whether `attestation` is the trusted listener: the same attestation, signature included;
    // the same key bytes; or a digest equal as exact text. Canonical encoding errors pass through.
    bool matches(const TovikBridgeListenerAttestation& attestation) const;
};

} // namespace tovik::bridge
