#pragma once

#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAuthorization.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"

namespace tovik::bridge {

// What every certification payload is judged against: the request it answers, the producer
// found on the socket and the listener the answer is bound to. Never coded.
struct TovikBridgeCertificationPayloadValidationContext {
    TovikBridgeCertificationProducerAttestationRequest request;
    TovikBridgeCertificationProducerAuthorization producer;
    TovikBridgeListenerAttestation listenerAttestation;
};

} // namespace tovik::bridge
