/*
 * Checks that an attested request's ID is the one computed from its session ID and session
 * sequence, and throws otherwise; the listener, the client and the carried request are not
 * examined here.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

void TovikBridgeAttestedOperationRequest::validateEnvelope() const {
    if (requestID != TovikBridgeOperationReceiptCoding::deterministicRequestID(sessionID, sessionSequence))
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                       "Attested Bridge operation request ID does not match its session sequence");
}

} // namespace tovik::bridge
