#include <optional>
#include <string>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

namespace {

using ExecutionOutcome = DesktopActionOutcome;
using ExecutionReason = DesktopActionOutcome::RefusalReason;

[[noreturn]] void refuseBrowserExecution(ExecutionReason reason, std::string message, std::string hint) {
    throw DesktopActionFailure::preDispatchRefusal(ExecutionOutcome::Route::bridge, reason,
                                                   std::move(message), std::move(hint), std::nullopt,
                                                   std::nullopt);
}

[[noreturn]] void refuseProcessBoundBrowserExecution() {
    refuseBrowserExecution(ExecutionReason::runtimeIncompatible,
                           "Process-bound browser execution requires native browser connection binding.",
                           "Update and relaunch the Tovik Bridge host before retrying.");
}

void requireProcessBoundExecutionBinding(const TovikBridgeClient& client,
                                         const std::optional<TovikBridgeBrowserConnectionReceipt>& receipt) {
    if (receipt && receipt->isCanonicalProcessBoundTarget() &&
        !client.inputCapabilities().nativeBrowserConnectionBindingEnabled)
        refuseProcessBoundBrowserExecution();
}

bool isChannelConsistent(const TovikBridgeBrowserConnectionReceipt& receipt,
                         const TovikBridgeBrowserExecuteRequest& request) {
    return !request.channel() || receipt.channel() == request.channel();
}

[[noreturn]] void throwUnexpectedToolResponse() {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, "Unexpected browser tool response");
}

} // namespace

TovikBridgeBrowserExecuteRequest
TovikBridgeClient::receiptBoundBrowserRequest(const TovikBridgeBrowserExecuteRequest& request) {
    if (const auto& receipt = request.expectedConnectionReceipt()) {
        if (!receipt->isCanonicalExecutionTarget() || !isChannelConsistent(*receipt, request))
            refuseBrowserExecution(ExecutionReason::invalidRequest,
                                   "Result-aware browser mutation requires one complete target receipt.",
                                   "Refresh browser status and bind its complete receipt before retrying.");
        requireProcessBoundExecutionBinding(*this, receipt);
        return request.binding(*receipt, std::nullopt);
    }
    // The listener attestation noted here is compared after the status call suspended, so a
    // renegotiated operation session in between is never bound to the old one's receipt.
    const std::optional<TovikBridgeListenerAttestation> noted = operationAttestation();
    const TovikBridgeBrowserStatus status = browserStatus(request.channel(), request.sessionID());
    if (noted && operationAttestation() != noted)
        refuseBrowserExecution(ExecutionReason::transportSessionUnavailable,
                               "Bridge operation session changed during browser target inspection.",
                               "Establish a fresh Bridge handshake before retrying.");
    const auto& receipt = status.connectionReceipt;
    if (!status.isConnected || !receipt || !receipt->isCanonicalExecutionTarget() ||
        !isChannelConsistent(*receipt, request))
        refuseBrowserExecution(ExecutionReason::targetUnavailable,
                               "Browser execution requires one exact live connection receipt.",
                               "Reconnect the intended browser and retry.");
    requireProcessBoundExecutionBinding(*this, receipt);
    if (request.sessionID() && !status.providerSessionEpoch)
        refuseBrowserExecution(ExecutionReason::targetUnavailable,
                               "Scoped browser status omitted its provider epoch.",
                               "Refresh the scoped browser session before retrying.");
    return request.binding(*receipt, request.sessionID() ? status.providerSessionEpoch : std::nullopt);
}

TovikBridgeBrowserToolResponse
TovikBridgeClient::directBrowserExecute(const TovikBridgeBrowserExecuteRequest& request) {
    const TovikBridgeTransportReply reply =
        sendCarryingActionOutcome(TovikBridgeRequest::browserExecute(request), std::nullopt, false,
                                  TovikBridgeOperationReceiptRequirement::optional, true);
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
        TovikBridgeTypedOperation::throwErrorReply(error->value);
    const auto* tool = reply.response.as<TovikBridgeResponse::BrowserToolResponse>();
    if (!tool)
        throwUnexpectedToolResponse();
    if (tool->value.actionFailure)
        throw *tool->value.actionFailure;
    return tool->value;
}

void TovikBridgeClient::validateBrowserReadResponse(const TovikBridgeBrowserToolResponse& response,
                                                    const TovikBridgeBrowserExecuteRequest& request) const {
    if (!response.connectionReceipt) {
        if (operationAttestation())
            refuseBrowserExecution(ExecutionReason::targetUnavailable,
                                   "Attested browser read response omitted its connection receipt.",
                                   "Update and relaunch the Tovik Bridge host before retrying.");
    } else if (response.connectionReceipt != request.expectedConnectionReceipt()) {
        refuseBrowserExecution(ExecutionReason::targetUnavailable,
                               "Browser read response did not match its requested connection receipt.",
                               "Refresh browser status and retry against its exact connection receipt.");
    }
    if (request.sessionID() && !response.isError &&
        response.providerSessionEpoch != request.expectedProviderSessionEpoch())
        refuseBrowserExecution(ExecutionReason::targetUnavailable,
                               "Scoped browser read returned a different provider epoch.",
                               "Refresh scoped browser status before retrying.");
}

TovikBridgeBrowserToolResponse
TovikBridgeClient::browserExecute(const TovikBridgeBrowserExecuteRequest& request) {
    requireProcessBoundExecutionBinding(*this, request.expectedConnectionReceipt());
    if (!operationAttestation())
        return directBrowserExecute(receiptBoundBrowserRequest(request));
    DesktopActionResult<TovikBridgeBrowserToolResponse> result = browserExecuteResult(request);
    if (result.payload.actionFailure)
        throw *result.payload.actionFailure;
    return std::move(result.payload);
}

DesktopActionResult<TovikBridgeBrowserToolResponse>
TovikBridgeClient::browserExecuteResult(const TovikBridgeBrowserExecuteRequest& request) {
    requireProcessBoundExecutionBinding(*this, request.expectedConnectionReceipt());
    const TovikBridgeBrowserExecuteRequest bound = receiptBoundBrowserRequest(request);
    if (bound.isReadOnly()) {
        TovikBridgeBrowserToolResponse response = directBrowserExecute(bound);
        validateBrowserReadResponse(response, bound);
        return DesktopActionResult<TovikBridgeBrowserToolResponse>(std::move(response), std::nullopt);
    }
    if (!operationAttestation())
        refuseBrowserExecution(
            ExecutionReason::operationUnsupported,
            "Result-aware browser execution requires receipt-bound Bridge execution.",
            "Use a protocol 1.29 runtime with operation receipts, or use the legacy browser API.");
    const TovikBridgeTransportReply reply =
        sendCarryingActionOutcome(TovikBridgeRequest::browserExecute(bound), std::nullopt, true,
                                  TovikBridgeOperationReceiptRequirement::required, true);
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
        TovikBridgeTypedOperation::throwErrorReply(error->value);
    const auto* tool = reply.response.as<TovikBridgeResponse::BrowserToolResponse>();
    if (!tool)
        throwUnexpectedToolResponse();
    const TovikBridgeBrowserToolResponse& response = tool->value;
    if (!response.actionFailure && !response.isError && bound.expectedProviderSessionEpoch() &&
        response.providerSessionEpoch != bound.expectedProviderSessionEpoch())
        refuseBrowserExecution(ExecutionReason::targetUnavailable,
                               "Scoped browser execution returned a different provider epoch.",
                               "Refresh scoped browser status before retrying.");
    return DesktopActionResult<TovikBridgeBrowserToolResponse>(response,
                                                               TovikBridgeTypedOperation::outcomeOf(reply));
}

} // namespace tovik::bridge
