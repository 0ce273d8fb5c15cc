#pragma once

#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionReservation.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

namespace tovik::bridge {

// What the client sent attested: the reservation it used, the envelope and the request inside.
struct TovikBridgeAttestedRequestContext {
    TovikBridgeClientOperationSessionReservation reservation;
    TovikBridgeAttestedOperationRequest attestedRequest;
    TovikBridgeRequest request;
};

} // namespace tovik::bridge
