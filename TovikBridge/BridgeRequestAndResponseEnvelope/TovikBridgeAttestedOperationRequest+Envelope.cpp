#include "TovikBridge/AttestedOperationReceipts/TovikBridgeAttestedOperationRequest.hpp"

#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

void TovikBridgeAttestedOperationRequest::validateEnvelope() const {
    if (requestID != TovikBridgeOperationReceiptCoding::deterministicRequestID(sessionID, sessionSequence))
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                       "Attested Bridge operation request ID does not match its session sequence");
}

} // namespace tovik::bridge
