#pragma once

#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"

namespace tovik::bridge {

// Certification evidence the client has bound to its request, its expected producer and the
// listener of the receipt bundle that proves the host signed it.
struct TovikBridgeCertificationProducerAttestationDelivery {
    TovikBridgeCertificationProducerAttestationResponse response;
    TovikBridgeOperationReceiptBundle receiptBundle;
};

} // namespace tovik::bridge
