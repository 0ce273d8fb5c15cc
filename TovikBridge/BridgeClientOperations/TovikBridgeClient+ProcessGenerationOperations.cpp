/*
 * Asks the host to observe a process generation and hands back the response, the response with its
 * receipt bundle, or the bundle alone. The calls share one path: check that the host offers the
 * feature, validate the request, send it with a mandatory receipt, and check the response against
 * the request that caused it. They part on a host error: the calls that return a response throw
 * it, while the bundle call returns the bundle that carries it.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationDelivery.hpp"

namespace tovik::bridge {

namespace {

using ObservationRequest = TovikBridgeProcessGenerationObservationRequest;

// Judged on the client before anything is sent; the reply must come back with its receipt.
TovikBridgeTransportReply processGenerationSend(TovikBridgeClient& client, const ObservationRequest& request,
                                                bool throwsActionFailures) {
    return client.sendCarryingActionOutcome(
        TovikBridgeRequest::observeProcessGeneration(request), std::nullopt, true,
        TovikBridgeOperationReceiptRequirement::required, throwsActionFailures);
}

const TovikBridgeProcessGenerationObservationResponse&
validatedProcessGenerationObservationResponse(const TovikBridgeResponse& response,
                                              const ObservationRequest& request) {
    const auto* observation = response.as<TovikBridgeResponse::ProcessGenerationObservation>();
    // A response of another kind leaves the pointer null, so the helper has to throw before the
    // dereference below.
    if (observation == nullptr)
        TovikBridgeTypedOperation{"Unexpected process-generation observation response"}
            .throwUnexpectedResponse();
    observation->value.validate(request);
    // This reference points into the caller's response and is good only as long as that response
    // lives.
    return observation->value;
}

} // namespace

TovikBridgeProcessGenerationObservationDelivery TovikBridgeClient::observeProcessGenerationWithReceipt(
    const TovikBridgeProcessGenerationObservationRequest& request) {
    // A host without the feature refuses before the request itself is judged.
    requireProcessGenerationObservation();
    request.validate();
    const auto reply = processGenerationSend(*this, request, true);
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
        throw error->value;
    // Plain auto copies the response out of the const reply, so the move below empties only this
    // copy and terminalBundle still gets an intact reply.
    auto response = validatedProcessGenerationObservationResponse(reply.response, request);
    return TovikBridgeProcessGenerationObservationDelivery{std::move(response),
                                                           TovikBridgeTypedOperation::terminalBundle(reply)};
}

TovikBridgeProcessGenerationObservationResponse
TovikBridgeClient::observeProcessGeneration(const TovikBridgeProcessGenerationObservationRequest& request) {
    return observeProcessGenerationWithReceipt(request).response;
}

TovikBridgeOperationReceiptBundle TovikBridgeClient::observeProcessGenerationReceiptBundle(
    const TovikBridgeProcessGenerationObservationRequest& request) {
    // A host without the feature refuses before the request itself is judged.
    requireProcessGenerationObservation();
    request.validate();
    // With false, a failed action comes back as an error response instead of an exception, so its
    // bundle can still be returned.
    const auto reply = processGenerationSend(*this, request, false);
    // The bundle proves the host's terminal answer, an error included.
    if (!reply.response.is<TovikBridgeResponse::Error>())
        validatedProcessGenerationObservationResponse(reply.response, request);
    auto bundle = TovikBridgeTypedOperation::terminalBundle(reply);
    bundle.validateIntegrity();
    return bundle;
}

} // namespace tovik::bridge
