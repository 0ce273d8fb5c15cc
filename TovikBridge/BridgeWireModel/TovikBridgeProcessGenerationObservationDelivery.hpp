#pragma once

#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationResponse.hpp"

namespace tovik::bridge {

// An observation checked against its request, with the receipt bundle that proves the host
// signed it.
struct TovikBridgeProcessGenerationObservationDelivery {
    TovikBridgeProcessGenerationObservationResponse response;
    TovikBridgeOperationReceiptBundle receiptBundle;
};

} // namespace tovik::bridge
