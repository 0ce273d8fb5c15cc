#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceDelivery.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

const char* const agentExecutionUnexpectedResponse = "Unexpected Agent execution trace response";

// The run as an attested operation that must come back with a verified receipt.
TovikBridgeTransportReply agentExecutionSend(TovikBridgeClient& client,
                                             const TovikBridgeAgentExecutionTraceRequest& request,
                                             double timeoutSeconds, bool throwsActionFailures) {
    return client.sendCarryingActionOutcome(TovikBridgeRequest::agentExecutionTrace(request), timeoutSeconds,
                                            true, TovikBridgeOperationReceiptRequirement::required,
                                            throwsActionFailures);
}

} // namespace

TovikBridgeOperationReceiptBundle agentExecutionTerminalBundle(const TovikBridgeTransportReply& reply) {
    return TovikBridgeTypedOperation::terminalBundle(reply);
}

TovikBridgeAgentExecutionTraceResponse
TovikBridgeClient::validatedAgentExecutionResponse(const TovikBridgeResponse& response,
                                                   const TovikBridgeAgentExecutionTraceRequest& request) {
    if (const auto* error = response.as<TovikBridgeResponse::Error>())
        throw error->value;
    const auto* trace = response.as<TovikBridgeResponse::AgentExecutionTrace>();
    if (trace == nullptr)
        TovikBridgeTypedOperation{agentExecutionUnexpectedResponse}.throwUnexpectedResponse();
    trace->value.validate(request);
    return trace->value;
}

TovikBridgeAgentExecutionTraceDelivery
TovikBridgeClient::agentExecutionTraceWithReceipt(const TovikBridgeAgentExecutionTraceRequest& request,
                                                  double timeoutSeconds) {
    requireAgentExecutionTrace();
    const TovikBridgeTransportReply reply = agentExecutionSend(*this, request, timeoutSeconds, true);
    auto response = validatedAgentExecutionResponse(reply.response, request);
    return TovikBridgeAgentExecutionTraceDelivery{std::move(response), agentExecutionTerminalBundle(reply)};
}

TovikBridgeAgentExecutionTraceResponse
TovikBridgeClient::agentExecutionTrace(const TovikBridgeAgentExecutionTraceRequest& request,
                                       double timeoutSeconds) {
    return agentExecutionTraceWithReceipt(request, timeoutSeconds).response;
}

TovikBridgeOperationReceiptBundle
TovikBridgeClient::agentExecutionTraceReceiptBundle(const TovikBridgeAgentExecutionTraceRequest& request,
                                                    double timeoutSeconds) {
    requireAgentExecutionTrace();
    const TovikBridgeTransportReply reply = agentExecutionSend(*this, request, timeoutSeconds, false);
    // A refused or failed run is answered with an error, and its signed receipt is what is asked for.
    if (!reply.response.is<TovikBridgeResponse::Error>())
        validatedAgentExecutionResponse(reply.response, request);
    TovikBridgeOperationReceiptBundle bundle = agentExecutionTerminalBundle(reply);
    bundle.validateIntegrity();
    return bundle;
}

} // namespace tovik::bridge
