#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeCertificationProducerTransport.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeBlockingIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

TovikBridgeCertificationProducerAttestationResponse TovikBridgeServer::handleCertificationProducerAttestation(
    const TovikBridgeCertificationProducerAttestationRequest& request) {
    request.validate();
    const auto authority = TovikBridgeRequestContext::operationReceiptAuthority().get();
    if (!authority)
        throw TovikBridgeErrorEnvelope(
            TovikBridgeErrorCode::operationNotSupported,
            "Certification producer attestation requires signed Bridge operation receipts");
    // Taken here, in the main domain: the exchange runs elsewhere and shares nothing with the
    // server, so a slow producer holds only its own thread.
    TovikBridgeListenerAttestation listenerAttestation = authority->attestation();
    return TovikBridgeBlockingIO::run([request, listenerAttestation = std::move(listenerAttestation)] {
        return TovikBridgeCertificationProducerTransport::perform(request, listenerAttestation);
    });
}

} // namespace tovik::bridge
