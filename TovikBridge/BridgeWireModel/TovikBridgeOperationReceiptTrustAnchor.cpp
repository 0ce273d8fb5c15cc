/*
 * Decides whether a listener attestation is the one an anchor stands for, by visiting the
 * alternative the anchor holds and comparing its stored value with the attestation or with a
 * digest computed from it.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptTrustAnchor.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

bool TovikBridgeOperationReceiptTrustAnchor::matches(const TovikBridgeListenerAttestation& attestation) const {
    namespace Coding = TovikBridgeOperationReceiptCoding;
    return visit(platform::Overloaded{
        [&](const ListenerAttestation& anchor) { return anchor.attestation == attestation; },
        [&](const ListenerPublicKey& anchor) { return anchor.publicKey == attestation.publicKey; },
        [&](const ListenerPublicKeySHA256& anchor) { return anchor.digest == Coding::sha256(attestation.publicKey); },
        [&](const ListenerAttestationSHA256& anchor) {
            // Hashes the canonical encoding built from the values, so the JSON layout the
            // attestation arrived in has no influence.
            return anchor.digest == Coding::sha256(Coding::canonicalData(attestation));
        },
    });
}

} // namespace tovik::bridge
