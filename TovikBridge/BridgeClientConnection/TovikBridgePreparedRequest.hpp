#pragma once

#include <optional>

#include "TovikBridge/BridgeClientConnection/TovikBridgeAttestedRequestContext.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeReceiptlessHostReservation.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

namespace tovik::bridge {

// A request as it goes on the wire, with what its reply is checked against.
struct TovikBridgePreparedRequest {
    TovikBridgeRequest request;
    // Present exactly when the request travels attested.
    std::optional<TovikBridgeAttestedRequestContext> context;
    std::optional<TovikBridgeReceiptlessHostReservation> receiptlessHostReservation;
};

} // namespace tovik::bridge
