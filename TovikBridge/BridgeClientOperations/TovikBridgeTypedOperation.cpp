#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

#include "TovikBridge/BridgeClientOperations/TovikBridgeHostActionFailure.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

using Outcome = DesktopActionOutcome;

TovikBridgeTransportReply TovikBridgeTypedOperation::send(TovikBridgeClient& client,
                                                          const TovikBridgeRequest& request) const {
    if (exactTargetLabel)
        requireAttestingHost(client, *exactTargetLabel);
    return client.sendCarryingActionOutcome(request, timeoutSec, true, receiptRequirement, true);
}

void TovikBridgeTypedOperation::requireAttestingHost(const TovikBridgeClient& client,
                                                     const std::string& label) {
    // Before any handshake the core decides, through the receipt requirement, whether the
    // request may travel; after one, a host that attests nothing cannot prove an exact target.
    if (client.hasSuccessfulHandshake() && !client.operationAttestation())
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::bridge, Outcome::RefusalReason::runtimeIncompatible,
            label + " requires an attested exact-target result.",
            "Update the Bridge host to protocol 1.29 before retrying this mutation.", std::nullopt,
            std::nullopt);
}

TovikBridgeOperationReceiptBundle
TovikBridgeTypedOperation::terminalBundle(const TovikBridgeTransportReply& reply) {
    if (!reply.operationReceiptBundle)
        throw TovikBridgeOperationReceiptError::receiptMismatch("the required terminal bundle");
    return *reply.operationReceiptBundle;
}

void TovikBridgeTypedOperation::throwUnexpectedResponse() const {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, unexpectedResponseText);
}

void TovikBridgeTypedOperation::throwErrorReply(const TovikBridgeErrorEnvelope& envelope) {
    if (auto failure = envelope.desktopActionFailure())
        throw TovikBridgeHostActionFailure(std::move(*failure), envelope);
    throw envelope;
}

void TovikBridgeTypedOperation::throwFailedReply(const TovikBridgeResponse& response,
                                                 bool carriesOutcome) const {
    if (const auto* error = response.as<TovikBridgeResponse::Error>()) {
        if (carriesOutcome)
            throwErrorReply(error->value);
        throw error->value;
    }
    throwUnexpectedResponse();
}

std::optional<DesktopActionOutcome>
TovikBridgeTypedOperation::outcomeOf(const TovikBridgeTransportReply& reply) {
    if (!reply.outcome)
        return std::nullopt;
    return reply.outcome->outcome();
}

automation::UIAutomationActionResult<>
TovikBridgeTypedOperation::okResult(TovikBridgeClient& client, const TovikBridgeRequest& request) const {
    return result<std::monostate>(client, request,
                                  [](const TovikBridgeResponse& response) -> std::optional<std::monostate> {
                                      if (response.is<TovikBridgeResponse::Ok>())
                                          return std::monostate{};
                                      return std::nullopt;
                                  });
}

void TovikBridgeTypedOperation::requireAttestedTarget(const TovikBridgeTransportReply& reply) const {
    if (!exactTargetLabel || reply.targetIdentity)
        return;
    const auto outcome = outcomeOf(reply);
    throw DesktopActionFailure::indeterminate(
        outcome ? outcome->route() : Outcome::Route::bridge, outcome ? outcome->delivery() : std::nullopt,
        Outcome::IndeterminateEvidence::completionUnknown,
        outcome ? outcome->dispatchState().unitCount() : std::nullopt,
        *exactTargetLabel + " returned without its attested exact target.",
        "Observe the target before retrying and update the Bridge host.", std::nullopt);
}

} // namespace tovik::bridge
