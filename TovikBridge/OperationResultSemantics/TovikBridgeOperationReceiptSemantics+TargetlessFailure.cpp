/*
 * Joins two checks on a response, both of which must pass: the result contract that rules out
 * dispatch, and the canonical form of the outcome read from it.
 */
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics+TargetlessFailure.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptPayload.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptSemantics {

bool allowsTargetlessFailureReceipt(const TovikBridgeResponse& response) {
    // Short-circuiting means the outcome is extracted and judged only once dispatch is ruled out.
    return TovikBridgeOperationResultSemantics::isNoDispatchFailure(response) &&
           TovikBridgeOperationReceiptPayload::isCanonicalTargetlessFailureOutcome(outcome(response));
}

} // namespace tovik::bridge::TovikBridgeOperationReceiptSemantics
