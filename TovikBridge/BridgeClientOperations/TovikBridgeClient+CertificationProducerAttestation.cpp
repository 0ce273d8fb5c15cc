#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationDelivery.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

using CertificationRequest = TovikBridgeCertificationProducerAttestationRequest;

const char* const certificationUnexpectedResponse = "Unexpected certification producer attestation response";

// The request as an attested operation that must come back with a verified receipt, within the
// client's own request time-out.
TovikBridgeTransportReply certificationProducerSend(TovikBridgeClient& client,
                                                    const CertificationRequest& request,
                                                    bool throwsActionFailures) {
    return client.sendCarryingActionOutcome(
        TovikBridgeRequest::certificationProducerAttestation(request), std::nullopt, true,
        TovikBridgeOperationReceiptRequirement::required, throwsActionFailures);
}

// The send pipeline already refuses a reply without its bundle to a request that demands a
// receipt; the evidence check needs the bundle's listener, so it is named here as well.
const TovikBridgeOperationReceiptBundle& certificationBundle(const TovikBridgeTransportReply& reply) {
    if (!reply.operationReceiptBundle)
        throw TovikBridgeOperationReceiptError::receiptMismatch("the required certification bundle");
    return *reply.operationReceiptBundle;
}

// The evidence of a `certificationProducerAttestation` answer once bound to the request and to
// the listener that signed the answer's receipt.
const TovikBridgeCertificationProducerAttestationResponse&
validatedCertificationEvidence(const TovikBridgeCertificationProducerAttestationResponse& response,
                               const CertificationRequest& request, const TovikBridgeTransportReply& reply) {
    response.validate(request, certificationBundle(reply).operationAttestation);
    return response;
}

} // namespace

TovikBridgeCertificationProducerAttestationDelivery
TovikBridgeClient::attestCertificationProducerWithReceipt(const CertificationRequest& request) {
    requireCertificationProducerAttestation();
    request.validate();
    const TovikBridgeTransportReply reply = certificationProducerSend(*this, request, true);
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
        throw error->value;
    const auto* attestation = reply.response.as<TovikBridgeResponse::CertificationProducerAttestation>();
    if (attestation == nullptr)
        TovikBridgeTypedOperation{certificationUnexpectedResponse}.throwUnexpectedResponse();
    return TovikBridgeCertificationProducerAttestationDelivery{
        validatedCertificationEvidence(attestation->value, request, reply), certificationBundle(reply)};
}

TovikBridgeCertificationProducerAttestationResponse
TovikBridgeClient::attestCertificationProducer(const CertificationRequest& request) {
    return attestCertificationProducerWithReceipt(request).response;
}

TovikBridgeOperationReceiptBundle
TovikBridgeClient::certificationProducerAttestationReceiptBundle(const CertificationRequest& request) {
    requireCertificationProducerAttestation();
    request.validate();
    const TovikBridgeTransportReply reply = certificationProducerSend(*this, request, false);
    // A failed attestation is answered with an error, and its signed receipt is what is asked for.
    if (!reply.response.is<TovikBridgeResponse::Error>()) {
        const auto* attestation = reply.response.as<TovikBridgeResponse::CertificationProducerAttestation>();
        if (attestation == nullptr)
            TovikBridgeTypedOperation{certificationUnexpectedResponse}.throwUnexpectedResponse();
        validatedCertificationEvidence(attestation->value, request, reply);
    }
    TovikBridgeOperationReceiptBundle bundle = certificationBundle(reply);
    bundle.validateIntegrity();
    return bundle;
}

} // namespace tovik::bridge
