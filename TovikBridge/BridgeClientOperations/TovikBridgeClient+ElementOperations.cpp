#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using automation::ElementActionResult;
using automation::UIAutomationActionResult;
using Outcome = DesktopActionOutcome;

namespace {

// Element mutations act on one element of a captured window: only an attesting host may report
// them, and a reply must name the target it acted on.
UIAutomationActionResult<ElementActionResult> elementAction(TovikBridgeClient& client, const std::string& label,
                                                            const TovikBridgeRequest& request) {
    return TovikBridgeTypedOperation{"Unexpected " + label + " response", label,
                                     TovikBridgeOperationReceiptRequirement::required}
        .result<ElementActionResult>(client, request, [](const TovikBridgeResponse& response) -> std::optional<ElementActionResult> {
            if (const auto* result = response.as<TovikBridgeResponse::ElementActionResult>())
                return result->value;
            return std::nullopt;
        });
}

} // namespace

UIAutomationActionResult<ElementActionResult> TovikBridgeClient::setValueWithOutcome(
    const std::string& target, const automation::UIElementValue& value, const std::optional<std::string>& snapshotId) {
    return elementAction(*this, "setValue",
                         TovikBridgeRequest::setValue(TovikBridgeSetValueRequest{target, value, snapshotId}));
}

UIAutomationActionResult<ElementActionResult> TovikBridgeClient::performActionWithOutcome(
    const std::string& target, const std::string& actionName, const std::optional<std::string>& snapshotId) {
    return elementAction(*this, "performAction",
                         TovikBridgeRequest::performAction(TovikBridgePerformActionRequest{target, actionName, snapshotId}));
}

UIAutomationActionResult<ElementActionResult> TovikBridgeClient::selectText(const std::string& target,
                                                                            const automation::TextSelectionRequest& request,
                                                                            const std::optional<std::string>& snapshotId) {
    auto result = elementAction(*this, "selectText",
                                TovikBridgeRequest::selectText(TovikBridgeSelectTextRequest{target, request, snapshotId}));
    // A selection is only proven inside the window it was asked for; anything wider may have
    // selected text elsewhere.
    if (result.targetIdentity->exactWindow())
        return result;
    const auto& outcome = result.outcome;
    std::optional<Outcome::DispatchUnitCount> units = outcome ? outcome->dispatchState().unitCount() : std::nullopt;
    if (!units)
        units = Outcome::DispatchUnitCount::make(1);
    const auto process = result.targetIdentity->processIdentity();
    throw DesktopActionFailure::indeterminate(Outcome::Route::bridge, outcome ? outcome->delivery() : std::nullopt,
                                              Outcome::IndeterminateEvidence::completionUnknown, units,
                                              "The selection host returned no exact-window target receipt.",
                                              "Observe the target before retrying.", std::nullopt)
        .attributed(DesktopActionTargetReceipt{process.processIdentifier, process.processStartIdentity, std::nullopt});
}

} // namespace tovik::bridge
