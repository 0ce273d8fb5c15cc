/*
 * Checks that a signed refusal to carry out an operation belongs to the given listener, session
 * and request. The attestations and the request envelope are validated first, then the fields are
 * compared, and the refusal's own signature comes last. validate returns nothing and reports a
 * mismatch or a bad signature by throwing.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionRefusal.hpp"

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeWireModel/ListenerKey.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

// A refusal is checked against the attested request it answers, an envelope record of the layer
// above the refusal's own.
namespace tovik::bridge {

void TovikBridgeOperationSessionRefusal::validate(
    const TovikBridgeListenerAttestation& listenerAttestation,
    const TovikBridgeOperationSessionAttestation& predecessorSession,
    const TovikBridgeAttestedOperationRequest& request) const {
    namespace Coding = TovikBridgeOperationReceiptCoding;
    // Comes first because both session signatures are checked against this attestation.
    listenerAttestation.validateSignature();
    predecessorSession.validateSignature(listenerAttestation);
    // An absent successor passes this step; hasValidSuccessorState below judges the successor
    // state against the predecessor.
    if (payload.successorSessionAttestation)
        payload.successorSessionAttestation->validateSignature(listenerAttestation);
    request.validateEnvelope();

    // Two digests tie the refusal down: one covers the inner request, the other the whole attested
    // envelope. The refusal must also state that no mutation was dispatched and that a retry is
    // safe; a refusal time of 0 fails, 1 passes.
    const bool matches =
        payload.schemaVersion == 1 && payload.listenerInstanceID == listenerAttestation.listenerInstanceID &&
        payload.listenerPublicKeySHA256 == Coding::sha256(listenerAttestation.publicKey) &&
        payload.sessionID == predecessorSession.sessionID &&
        payload.clientInstanceID == predecessorSession.clientInstanceID &&
        payload.client == predecessorSession.client && payload.requestID == request.requestID &&
        payload.sessionID == request.sessionID && payload.sessionSequence == request.sessionSequence &&
        payload.clientInstanceID == request.clientInstanceID && payload.client == request.client &&
        request.expectedListenerInstanceID == listenerAttestation.listenerInstanceID &&
        payload.operation == request.request.operation() &&
        payload.requestSHA256 == Coding::sha256(Coding::canonicalData(request.request)) &&
        payload.attestedRequestSHA256 == Coding::sha256(Coding::canonicalData(request)) &&
        payload.hasValidSuccessorState(predecessorSession) && !payload.mutationDispatched &&
        payload.retrySafe && payload.refusedAtUnixMilliseconds >= 1;
    if (!matches)
        throw TovikBridgeOperationReceiptError::receiptMismatch("the operation session rollover refusal");

    // The key comes from the attestation, not from the payload, which holds just its digest. The
    // signature must cover the canonical encoding of the payload.
    const platform::crypto::Ed25519PublicKey key = detail::listenerKey(listenerAttestation.publicKey);
    if (!key.isValidSignature(signature, Coding::canonicalData(payload)))
        throw TovikBridgeOperationReceiptError::invalidOperationSessionSignature();
}

} // namespace tovik::bridge
