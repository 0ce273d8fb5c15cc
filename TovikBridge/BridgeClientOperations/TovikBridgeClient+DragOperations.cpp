#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {

using automation::ExactWindowHeldPointerOwner;
using automation::ExactWindowHeldPointerReceipt;
using automation::ExactWindowHeldPointerTermination;
using automation::UIAutomationActionResult;
using Requirement = TovikBridgeOperationReceiptRequirement;
using Response = TovikBridgeResponse;

namespace {

// The held-pointer methods name the capability they miss before the send path would refuse
// the request in its own words.
void requireHeldPointerLifecycle(const TovikBridgeClientInputCapabilities& capabilities) {
    if (!capabilities.exactWindowHeldPointerLifecycleEnabled)
        throw TovikError::serviceUnavailable(
            "Exact-window held pointer lifecycle requires a protocol-1.30 Bridge host advertising the capability");
}

void requireHeldPointerCleanup(const TovikBridgeClientInputCapabilities& capabilities) {
    if (!capabilities.exactWindowHeldPointerTerminalCleanupEnabled)
        throw TovikError::serviceUnavailable(
            "Exact-window held pointer cleanup requires the protocol-1.30 Bridge host that owns the hold");
}

} // namespace

ExactWindowHeldPointerOwner TovikBridgeClient::createExactWindowHeldPointerOwner() {
    requireHeldPointerLifecycle(inputCapabilities());
    const TovikBridgeTypedOperation operation{"Unexpected held pointer owner response"};
    const auto reply = operation.send(*this, TovikBridgeRequest::createExactWindowHeldPointerOwner());
    if (const auto* owner = reply.response.as<Response::ExactWindowHeldPointerOwner>())
        return owner->value;
    // The host's own error text is not passed on: the caller learns only that no owner came.
    operation.throwUnexpectedResponse();
}

UIAutomationActionResult<ExactWindowHeldPointerReceipt>
TovikBridgeClient::beginExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                               const automation::ExactWindowHeldPointerRequest& request) {
    requireHeldPointerLifecycle(inputCapabilities());
    return TovikBridgeTypedOperation{"Unexpected exact-window held pointer begin response",
                                     "exact-window held pointer begin", Requirement::required}
        .result<ExactWindowHeldPointerReceipt>(
            *this, TovikBridgeRequest::beginExactWindowHeldPointer(TovikBridgeBeginHeldPointerRequest{owner, request}),
            [](const TovikBridgeResponse& response) -> std::optional<ExactWindowHeldPointerReceipt> {
                if (const auto* receipt = response.as<Response::ExactWindowHeldPointerReceipt>())
                    return receipt->value;
                return std::nullopt;
            });
}

UIAutomationActionResult<ExactWindowHeldPointerTermination>
TovikBridgeClient::releaseExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                                 const ExactWindowHeldPointerReceipt& receipt) {
    return finishExactWindowPointerHold(
        TovikBridgeRequest::releaseExactWindowHeldPointer(TovikBridgeFinishHeldPointerRequest{owner, receipt}),
        "exact-window held pointer release");
}

UIAutomationActionResult<ExactWindowHeldPointerTermination>
TovikBridgeClient::revokeExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                                const ExactWindowHeldPointerReceipt& receipt) {
    return finishExactWindowPointerHold(
        TovikBridgeRequest::revokeExactWindowHeldPointer(TovikBridgeFinishHeldPointerRequest{owner, receipt}),
        "exact-window held pointer revoke");
}

UIAutomationActionResult<ExactWindowHeldPointerTermination>
TovikBridgeClient::finishExactWindowPointerHold(const TovikBridgeRequest& request, const std::string& expectedResponse) {
    requireHeldPointerCleanup(inputCapabilities());
    // Ending a hold that never was is no answer: only a termination record proves the release.
    return TovikBridgeTypedOperation{"Unexpected " + expectedResponse + " response", expectedResponse,
                                     Requirement::required}
        .result<ExactWindowHeldPointerTermination>(
            *this, request, [](const TovikBridgeResponse& response) -> std::optional<ExactWindowHeldPointerTermination> {
                if (const auto* termination = response.as<Response::ExactWindowHeldPointerTermination>())
                    return termination->value;
                return std::nullopt;
            });
}

UIAutomationActionResult<std::optional<ExactWindowHeldPointerTermination>>
TovikBridgeClient::disconnectExactWindowHeldPointerOwner(const ExactWindowHeldPointerOwner& owner) {
    requireHeldPointerCleanup(inputCapabilities());
    // An owner without a hold ends without a record, and without a target to attest.
    return TovikBridgeTypedOperation{"Unexpected held pointer owner disconnect response", std::nullopt,
                                     Requirement::required}
        .result<std::optional<ExactWindowHeldPointerTermination>>(
            *this, TovikBridgeRequest::disconnectExactWindowHeldPointerOwner(TovikBridgeHeldPointerOwnerRequest{owner}),
            [](const TovikBridgeResponse& response) -> std::optional<std::optional<ExactWindowHeldPointerTermination>> {
                if (const auto* termination = response.as<Response::ExactWindowHeldPointerTermination>())
                    return std::optional<std::optional<ExactWindowHeldPointerTermination>>(std::in_place,
                                                                                         termination->value);
                return std::nullopt;
            });
}

UIAutomationActionResult<> TovikBridgeClient::dragExactWindow(const automation::ExactWindowDragRequest& request) {
    request.validate();
    TovikBridgeTypedOperation operation{"Unexpected exact-window drag response", "exact-window drag",
                                        Requirement::required};
    // The whole gesture runs inside the one request: wait for all of it and a margin.
    operation.timeoutSec = TovikBridgeTypedOperation::atLeast(
        static_cast<double>(request.durationMilliseconds) / 1000 + 3, requestTimeoutSec());
    return operation.okResult(*this, TovikBridgeRequest::exactWindowDrag(request));
}

} // namespace tovik::bridge
