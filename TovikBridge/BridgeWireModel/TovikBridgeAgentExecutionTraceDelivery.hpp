#pragma once

#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"

namespace tovik::bridge {

// A validated trace with the receipt bundle that proves the host signed it.
struct TovikBridgeAgentExecutionTraceDelivery {
    TovikBridgeAgentExecutionTraceResponse response;
    TovikBridgeOperationReceiptBundle receiptBundle;
};

struct TovikBridgeTransportReply;

// The signed bundle that a reply to an agent run carries; a reply without one is a receipt
// mismatch naming "the required terminal bundle". The send pipeline already refuses such a reply
// to a run that demands a receipt; this check stands behind it, for every caller of the reply.
TovikBridgeOperationReceiptBundle agentExecutionTerminalBundle(const TovikBridgeTransportReply& reply);

} // namespace tovik::bridge
