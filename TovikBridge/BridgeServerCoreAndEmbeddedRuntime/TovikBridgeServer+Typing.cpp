#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include "TovikAutomationKit/AutomationVocabulary/CompositeTypeDeliveryServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypingServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedTypeServiceProtocol.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using TypePayload = automation::TypeResult;

// Every typing refusal is raised before a key could be posted, and its outcome says so.
TovikBridgeErrorEnvelope typingRefusal(TovikBridgeErrorCode code, std::string message) {
    return hostRefusalBeforeDispatch(code, std::move(message));
}

TovikBridgeErrorEnvelope typingUnsupported(std::string message) {
    return typingRefusal(TovikBridgeErrorCode::operationNotSupported, std::move(message));
}

// Typing through the outcome-returning facade when there is one, recorded as a mutation;
// otherwise the plain call, answered `typeResult` without a mutation record.
template <typename WithOutcome, typename Plain>
TovikBridgeHandledResponse typeResultWithOutcomeOrPlainly(
    const std::shared_ptr<automation::UIAutomationActionOutcomeProviding>& provider,
    const WithOutcome& withOutcome, const Plain& plain,
    const std::optional<TovikBridgeHandledResponse::Mutation::TargetDisposition>& fallback) {
    if (provider) {
        const automation::UIAutomationActionResult<TypePayload> result = withOutcome(*provider);
        return TovikBridgeServer::handledActionResponse(TovikBridgeResponse::typeResult(result.payload),
                                                        result, fallback);
    }
    return TovikBridgeHandledResponse{TovikBridgeResponse::typeResult(plain()), std::nullopt, std::nullopt,
                                      std::nullopt};
}

} // namespace

void TovikBridgeServer::requireCompositeTypeDelivery(const TovikBridgeRequest& typing) const {
    if (!typing.requiresCompositeTypeDeliverySupport())
        return;
    const auto composite =
        std::dynamic_pointer_cast<automation::CompositeTypeDeliveryServiceProtocol>(services_->automation());
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get() ||
        !hostCapabilities_.contains(std::string(TovikBridgeHostCapability::compositeTypeDelivery)) ||
        !composite || !composite->supportsExactWindowCompositeTypeDelivery())
        throw typingUnsupported(
            "Truthful composite background typing receipts are not supported by this bridge host");
}

TovikBridgeHandledResponse TovikBridgeServer::handleTargetedTypeActions(
    const TovikBridgeTargetedTypeActionsRequest& request,
    const std::shared_ptr<automation::TargetedTypeServiceProtocol>& service) {
    requireCompositeTypeDelivery(TovikBridgeRequest::targetedTypeActions(request));
    if (automationActivityObserver_)
        automationActivityObserver_(request.targetProcessIdentifier);
    if (!request.expectedProcessIdentity)
        return typeResultWithOutcomeOrPlainly(
            automationOutcomeService(),
            [&](automation::UIAutomationActionOutcomeProviding& provider) {
                return provider.typeActionsWithOutcome(request.actions, request.cadence, request.snapshotId,
                                                       request.targetProcessIdentifier);
            },
            [&] {
                return service->typeActions(request.actions, request.cadence, request.snapshotId,
                                            request.targetProcessIdentifier);
            },
            std::nullopt);
    const automation::ApplicationProcessIdentity& expected = *request.expectedProcessIdentity;
    if (expected.processIdentifier != request.targetProcessIdentifier)
        throw typingRefusal(TovikBridgeErrorCode::invalidRequest,
                            "Targeted typing PID does not match its process-generation receipt");
    if (!service->supportsProcessGenerationPinnedTypeActions())
        throw typingUnsupported(
            "Process-generation-pinned background typing is not supported by this bridge host");
    // The start identity travels to the service inside the receipt, which checks it.
    return typeResultWithOutcomeOrPlainly(
        automationOutcomeService(),
        [&](automation::UIAutomationActionOutcomeProviding& provider) {
            return provider.typeActionsWithOutcome(request.actions, request.cadence, request.snapshotId,
                                                   expected);
        },
        [&] { return service->typeActions(request.actions, request.cadence, request.snapshotId, expected); },
        TargetDisposition::requestPinned());
}

TovikBridgeHandledResponse TovikBridgeServer::handleExactWindowTargetedTypeActions(
    const TovikBridgeExactWindowTypeActionsRequest& request) {
    const auto service = std::dynamic_pointer_cast<automation::ExactWindowTargetedKeyboardServiceProtocol>(
        services_->automation());
    if (!service || !service->supportsExactWindowTargetedKeyboard())
        throw typingUnsupported("Atomic exact-window background typing is not supported by this bridge host");
    requireCompositeTypeDelivery(TovikBridgeRequest::exactWindowTargetedTypeActions(request));
    if (automationActivityObserver_)
        automationActivityObserver_(request.expectedWindowIdentity.ownerProcessIdentifier);
    const auto provider = automationOutcomeService();
    // The receipt is handed on as it came; the facade checks it against the window.
    if (request.expectedFocusedElement) {
        const automation::ExactWindowKeyboardTarget target{
            request.expectedWindowIdentity, request.expectedWindowBounds, *request.expectedFocusedElement};
        return typeResultWithOutcomeOrPlainly(
            provider,
            [&](automation::UIAutomationActionOutcomeProviding& outcomes) {
                return outcomes.typeActionsWithOutcome(request.actions, request.cadence, request.snapshotId,
                                                       target);
            },
            [&] {
                return service->typeActions(request.actions, request.cadence, request.snapshotId, target);
            },
            TargetDisposition::requestPinned());
    }
    return typeResultWithOutcomeOrPlainly(
        provider,
        [&](automation::UIAutomationActionOutcomeProviding& outcomes) {
            return outcomes.typeActionsWithOutcome(request.actions, request.cadence, request.snapshotId,
                                                   request.expectedWindowIdentity,
                                                   request.expectedWindowBounds);
        },
        [&] {
            return service->typeActions(request.actions, request.cadence, request.snapshotId,
                                        request.expectedWindowIdentity, request.expectedWindowBounds);
        },
        TargetDisposition::requestPinned());
}

TovikBridgeHandledResponse TovikBridgeServer::handleExactWindowPixelFocusType(
    const TovikBridgeExactWindowPixelFocusTypeRequest& request) {
    const auto service = std::dynamic_pointer_cast<automation::ExactWindowPixelFocusTypingServiceProtocol>(
        services_->automation());
    if (!service || !service->supportsExactWindowPixelFocusTyping())
        throw typingUnsupported(
            "Atomic exact-window pixel-focus typing is not supported by this bridge host");
    requireCompositeTypeDelivery(TovikBridgeRequest::exactWindowPixelFocusType(request));
    if (automationActivityObserver_)
        automationActivityObserver_(request.request.windowIdentity.ownerProcessIdentifier);
    // The pixel-focus path always reports its own outcome; no outcome provider is asked for.
    const auto result = service->typeActionsByFocusingPixelWithOutcome(request.request);
    return handledActionResponse(TovikBridgeResponse::typeResult(result.payload), result,
                                 TargetDisposition::requestPinned());
}

} // namespace tovik::bridge
