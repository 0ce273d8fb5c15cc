#pragma once

#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/CertificationHarness/TovikBridgeCertificationProducerAttestationResponse.hpp"

namespace tovik::bridge {

// Certification evidence the client has bound to its request, its expected producer and the
// listener of the receipt bundle that proves the host signed it.
struct TovikBridgeCertificationProducerAttestationDelivery {
    TovikBridgeCertificationProducerAttestationResponse response;
    TovikBridgeOperationReceiptBundle receiptBundle;
};

} // namespace tovik::bridge
