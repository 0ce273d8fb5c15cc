/*
 * Routes two families of bridge requests by the type of their payload. Targeted typing, clicks and
 * hotkeys go on to handlers of their own, while element actions are run through
 * handleAutomationAction. That helper receives one call for a provider that reports outcomes, one
 * for a facade that does not, the snapshot id and the function that wraps the result. A payload
 * that fits no branch is refused as an invalid request.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedTypeServiceProtocol.hpp"

namespace tovik::bridge {

namespace {

using ElementActionPayload = automation::ElementActionResult;

// Every refusal here is raised before anything is dispatched, and its outcome says so.
TovikBridgeErrorEnvelope elementActionHostRefusal(std::string message) {
    return hostRefusalBeforeDispatch(TovikBridgeErrorCode::operationNotSupported, std::move(message));
}

// Given to handleAutomationAction as a function, so the three element actions build their response
// in the same way.
TovikBridgeResponse elementActionResponse(const ElementActionPayload& result) {
    return TovikBridgeResponse::elementActionResult(result);
}

} // namespace

TovikBridgeHandledResponse TovikBridgeServer::handleTargetedAutomationRequest(const TovikBridgeRequest& request) {
    using Request = TovikBridgeRequest;
    if (const auto* typing = request.payload<Request::TargetedTypeActions>()) {
        const auto service = std::dynamic_pointer_cast<automation::TargetedTypeServiceProtocol>(services_->automation());
        // A facade may implement the protocol and still report the feature as off. Both cases stop
        // here, so the typing handler can count on a service that is not null.
        if (!service || !service->supportsTargetedTypeActions())
            throw elementActionHostRefusal("Background typing is not supported by this bridge host");
        return handleTargetedTypeActions(*typing, service);
    }
    // From here on the branches have no capability gate, so a facade that cannot do the work has
    // to be refused further down.
    if (const auto* typing = request.payload<Request::ExactWindowTargetedTypeActions>())
        return handleExactWindowTargetedTypeActions(*typing);
    if (const auto* typing = request.payload<Request::ExactWindowPixelFocusType>())
        return handleExactWindowPixelFocusType(*typing);
    if (const auto* click = request.payload<Request::TargetedClick>()) return handleTargetedClick(*click);
    if (const auto* hotkey = request.payload<Request::TargetedHotkey>()) return handleTargetedHotkey(*hotkey);
    if (const auto* hotkey = request.payload<Request::ExactWindowTargetedHotkey>())
        return handleExactWindowTargetedHotkey(*hotkey);
    if (const auto* click = request.payload<Request::ForegroundModifierClick>())
        return handleForegroundModifierClick(*click);
    throw invalidRequest(request);
}

TovikBridgeHandledResponse TovikBridgeServer::handleElementActionRequest(const TovikBridgeRequest& request) {
    using Request = TovikBridgeRequest;
    const auto element = std::dynamic_pointer_cast<automation::ElementActionAutomationServiceProtocol>(
        services_->automation());
    // Checked before the payload is looked at, so without the service even a request that is no
    // element action, such as a scroll, gets this refusal and not the invalid-request one.
    if (!element) throw elementActionHostRefusal("Element actions are not supported by this bridge host");

    // Both lambdas capture by reference, so they are valid only until this method returns and must
    // not be stored.
    if (const auto* setValue = request.payload<Request::SetValue>())
        return handleAutomationAction<ElementActionPayload>(
            [&](automation::UIAutomationActionOutcomeProviding& provider) {
                return provider.setValueWithOutcome(setValue->target, setValue->value, setValue->snapshotId);
            },
            [&] { return element->setValue(setValue->target, setValue->value, setValue->snapshotId); }, std::nullopt,
            setValue->snapshotId, elementActionResponse);
    if (const auto* selectText = request.payload<Request::SelectText>())
        return handleAutomationAction<ElementActionPayload>(
            // The element service's own selection answers with an outcome; the provider adds nothing.
            [&](automation::UIAutomationActionOutcomeProviding&) {
                return element->selectText(selectText->target, selectText->request, selectText->snapshotId);
            },
            []() -> ElementActionPayload {
                // Takes the place of a plain call: without an outcome provider the request is
                // refused and selectText is not run.
                throw elementActionHostRefusal("Text selection requires receipted outcomes");
            },
            std::nullopt, selectText->snapshotId, elementActionResponse);
    if (const auto* perform = request.payload<Request::PerformAction>())
        return handleAutomationAction<ElementActionPayload>(
            [&](automation::UIAutomationActionOutcomeProviding& provider) {
                return provider.performActionWithOutcome(perform->target, perform->actionName, perform->snapshotId);
            },
            [&] { return element->performAction(perform->target, perform->actionName, perform->snapshotId); },
            std::nullopt, perform->snapshotId, elementActionResponse);
    // Reached when the facade can do element actions but the payload is none of the three above.
    throw invalidRequest(request);
}

} // namespace tovik::bridge
