/*
 * Sends scrolls and foreground modifier clicks to the host and returns each result with its action
 * outcome. A foreground scroll goes out as a plain scroll; a background scroll uses the targeted
 * request and must come back with a receipt, as a modifier click must too.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using automation::UIAutomationActionResult;
using ScrollReceiptRequirement = TovikBridgeOperationReceiptRequirement;

UIAutomationActionResult<> TovikBridgeClient::scrollWithOutcome(const automation::ScrollRequest& request) {
    // Runs ahead of both routes, so a point selector it rejects never reaches the host, foreground
    // or not.
    request.validatePointSelector();
    if (request.foreground)
        return TovikBridgeTypedOperation{"Unexpected scroll response"}.okResult(
            *this, TovikBridgeRequest::scroll(TovikBridgeScrollRequest{request}));
    // In the background the scroll lands in a window nobody watches: only a host that proves
    // the window may report it done.
    return TovikBridgeTypedOperation{"Unexpected scroll response", "scroll", ScrollReceiptRequirement::required}.okResult(
        *this, TovikBridgeRequest::targetedScroll(TovikBridgeScrollRequest{request}));
}

UIAutomationActionResult<automation::ForegroundModifierClickResult>
TovikBridgeClient::foregroundModifierClickWithOutcome(const automation::ForegroundModifierClickRequest& request) {
    return TovikBridgeTypedOperation{"Unexpected foreground modifier-click response", "foreground modifier-click",
                                     ScrollReceiptRequirement::required}
        .result<automation::ForegroundModifierClickResult>(
            *this, TovikBridgeRequest::foregroundModifierClick(TovikBridgeForegroundModifierClickRequest{request}),
            [](const TovikBridgeResponse& response) -> std::optional<automation::ForegroundModifierClickResult> {
                if (const auto* result = response.as<TovikBridgeResponse::ForegroundModifierClickResult>())
                    return result->value;
                // Nullopt only says that the response is of another kind; the typed operation
                // around this lambda turns that into the failure, under the message given above.
                return std::nullopt;
            });
}

} // namespace tovik::bridge
