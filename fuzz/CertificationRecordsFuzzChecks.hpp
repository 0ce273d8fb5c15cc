#pragma once

// What the certification records hold of one input from outside (a monitor seal from a producer,
// an attestation request from a client): whatever decodes is stable on the wire, and judging it
// ends in the verdict its record documents, never in another error.

#include <optional>
#include <string>
#include <string_view>

#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "fuzz/FuzzChecks.hpp"

namespace tovik::fuzzing {

namespace detail {

// The context a seal would answer if everything it claims about its run were so, so that the
// checks reach past the run identity and the producer.
inline bridge::TovikBridgeCertificationPayloadValidationContext
contextClaimedBy(const bridge::TovikBridgeCertificationMonitorSealPayload& seal) {
    const auto& evidence = seal.evidence;
    bridge::TovikBridgeCertificationPayloadValidationContext context;
    context.request.executionNonce = evidence.executionNonce;
    context.request.monitorInstanceID = evidence.monitorInstanceID;
    context.producer.processIdentifier = evidence.monitorProcess.processIdentifier;
    context.producer.processStartIdentity = evidence.monitorProcess.processStartIdentity;
    context.producer.codeSignatureHash = evidence.monitorProcess.codeSignatureHash;
    context.producer.sourceCommit = evidence.source.producerSourceCommit;
    context.producer.executableSHA256 = evidence.source.producerExecutableSHA256;
    return context;
}

} // namespace detail

inline Finding checkCertificationRecords(std::string_view bytes) {
    using Seal = bridge::TovikBridgeCertificationMonitorSealPayload;
    using Request = bridge::TovikBridgeCertificationProducerAttestationRequest;
    if (const auto seal = detail::decodedOrRefused<Seal>(bytes)) {
        if (auto finding = detail::wireStable(*seal, "TovikBridgeCertificationMonitorSealPayload"))
            return finding;
        try {
            seal->validate(detail::contextClaimedBy(*seal),
                           seal->evidence.foregroundPlan.observerBuild.teamIdentifier);
        } catch (const bridge::TovikBridgeOperationReceiptError& error) {
            if (!error.is<bridge::TovikBridgeOperationReceiptError::ReceiptMismatch>())
                return "a seal refused with another receipt error: " + error.localizedDescription();
        } catch (const platform::json::EncodingError&) {
        }
    }
    if (const auto request = detail::decodedOrRefused<Request>(bytes)) {
        if (auto finding = detail::wireStable(*request, "TovikBridgeCertificationProducerAttestationRequest"))
            return finding;
        try {
            request->validate();
        } catch (const bridge::TovikBridgeErrorEnvelope& envelope) {
            if (envelope.errorCode() != bridge::TovikBridgeErrorCode::invalidRequest ||
                (envelope.message() !=
                     "Certification producer request is outside its closed transport bounds" &&
                 envelope.message() != "Certification producer identity is invalid"))
                return "a request refused with another envelope: " + envelope.message();
        }
    }
    return std::nullopt;
}

} // namespace tovik::fuzzing
