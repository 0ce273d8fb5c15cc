#pragma once

#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionTraceResponse.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptBundle.hpp"

namespace tovik::bridge {

// A validated trace with the receipt bundle that proves the host signed it.
struct TovikBridgeAgentExecutionTraceDelivery {
    TovikBridgeAgentExecutionTraceResponse response;
    TovikBridgeOperationReceiptBundle receiptBundle;
};

} // namespace tovik::bridge
