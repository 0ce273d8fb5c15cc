#pragma once

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptSemantics {

// Whether the host may sign a receipt without target and without attribution failure for this
// response: it proves nothing was dispatched and carries (in an error's envelope or a
// projection's own outcome) a canonical targetless refusal.
bool allowsTargetlessFailureReceipt(const TovikBridgeResponse& response);

} // namespace tovik::bridge::TovikBridgeOperationReceiptSemantics
