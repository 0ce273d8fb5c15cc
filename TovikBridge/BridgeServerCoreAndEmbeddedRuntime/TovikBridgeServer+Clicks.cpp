/*
 * Answers background click requests by checking that the request is consistent and the host can
 * serve it, then passing the click to an automation service. The entry handler settles the policy,
 * service and click-variant questions and routes by window ID: requests with one go to the
 * exact-window handler, the others to the process handler. Both handlers end in the same answer
 * helper, which is given an outcome-returning call and a plain one. Checks on live state, such as
 * the owner's start identity, are left to the service.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include "TovikAutomationKit/AutomationVocabulary/ExactWindowClickEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"

namespace tovik::bridge {

namespace {

// A click refused by the host before it asks any click service: nothing was dispatched, and the
// outcome says so (a request the host cannot serve, or one that contradicts itself).
TovikBridgeErrorEnvelope clickRefusal(TovikBridgeErrorCode code, std::string message) {
    return hostRefusalBeforeDispatch(code, std::move(message));
}

// Whether the click states the receipt its variant needs.
bool clickCarriesIdentity(const TovikBridgeTargetedClickRequest& request) {
    // The window ID decides which receipt counts. With one, both window identity and bounds are
    // needed, and a process identity does not make up for a missing half; without one, the process
    // identity alone is enough.
    if (request.targetWindowID) return request.expectedWindowIdentity && request.expectedWindowBounds;
    return request.expectedProcessIdentity.has_value();
}

// An unstated policy lets the service choose the accessibility path.
bool clickAllowsAccessibilityValueDelivery(const TovikBridgeTargetedClickRequest& request) {
    // Only a stated false turns the path off; a missing value and true give the same result.
    return request.allowsAccessibilityValueDelivery.value_or(true);
}

// The click through the outcome-returning facade when there is one, recorded as a mutation;
// otherwise the plain click, answered without a mutation record.
template <typename WithOutcome, typename Plain>
TovikBridgeHandledResponse
clickAnswer(const std::shared_ptr<automation::UIAutomationActionOutcomeProviding>& provider,
            const WithOutcome& withOutcome, const Plain& plain,
            const std::optional<TovikBridgeServer::TargetDisposition>& fallbackTarget) {
    // The fallback target is empty for a click by bare PID and request-pinned for a click that
    // carries a receipt.
    return TovikBridgeServer::okAnswerWithOutcomeOrPlainly(provider, withOutcome, plain, fallbackTarget);
}

} // namespace

// The order of the checks decides which refusal a caller sees when several apply. For example, a
// triple-click at coordinates without a window ID gets the variant refusal, not the coordinate
// one.
TovikBridgeHandledResponse TovikBridgeServer::handleTargetedClick(const TovikBridgeTargetedClickRequest& request) {
    using Code = TovikBridgeErrorCode;
    // Tests whether a policy was stated, not its value, so an explicit false needs an identity
    // just as true does.
    if (request.allowsAccessibilityValueDelivery && !clickCarriesIdentity(request))
        throw clickRefusal(Code::invalidRequest,
                           "An explicit accessibility-value click policy requires a process- or exact-window identity");
    // The cast gives null when the automation facade does not offer targeted clicks at all, and
    // the second test covers one that offers the interface but reports no support. The shared
    // pointer keeps the service alive for the handlers below.
    const auto service = std::dynamic_pointer_cast<automation::TargetedClickServiceProtocol>(services_->automation());
    if (!service || !service->supportsTargetedClicks())
        throw clickRefusal(Code::operationNotSupported, "Background clicks are not supported by this bridge host");
    if (requiresStatelessVariantSupport(request.clickType)) {
        if (!service->supportsStatelessClickVariants())
            throw clickRefusal(Code::operationNotSupported,
                               "This Bridge host does not support middle- or triple-click requests");
        // Holds for element targets too: these variants have no process-only route.
        if (!request.targetWindowID)
            throw clickRefusal(Code::invalidRequest, "Background middle- and triple-clicks require an exact-window receipt");
        return handleExactWindowTargetedClick(request, *request.targetWindowID, service);
    }
    // An element target without a window ID passes this check and goes on to the process handler;
    // only coordinates are tied to a window.
    if (request.target.is<automation::ClickTarget::Coordinates>() && !request.targetWindowID)
        throw clickRefusal(Code::invalidRequest, "Background coordinate clicks require an exact capture-time window "
                                                 "identity and bounds; PID-only coordinates are refused");
    if (request.targetWindowID) return handleExactWindowTargetedClick(request, *request.targetWindowID, service);
    return handleProcessTargetedClick(request, service);
}

// Serves two strengths of request: a bare PID, or a PID backed by a process-generation receipt
// that the service can check.
TovikBridgeHandledResponse
TovikBridgeServer::handleProcessTargetedClick(const TovikBridgeTargetedClickRequest& request,
                                              const std::shared_ptr<automation::TargetedClickServiceProtocol>& service) {
    if (automationActivityObserver_) automationActivityObserver_(request.targetProcessIdentifier);
    // No value-delivery policy is passed on in this branch. The entry handler has already refused
    // a stated policy without an identity, so there is none to lose.
    if (!request.expectedProcessIdentity)
        return clickAnswer(
            automationOutcomeService(),
            [&](automation::UIAutomationActionOutcomeProviding& provider) {
                // The lambdas capture the request and service by reference, so they must run
                // before this handler returns and must not be stored.
                return provider.clickWithOutcome(request.target, request.clickType, request.snapshotId,
                                                 request.targetProcessIdentifier);
            },
            [&] { service->click(request.target, request.clickType, request.snapshotId, request.targetProcessIdentifier); },
            std::nullopt);
    const automation::ApplicationProcessIdentity& expected = *request.expectedProcessIdentity;
    // The click below uses only the receipt, so a request naming PID 500 with a receipt for 501
    // would otherwise act on 501.
    if (expected.processIdentifier != request.targetProcessIdentifier)
        throw clickRefusal(TovikBridgeErrorCode::invalidRequest,
                           "Targeted click PID does not match its process-generation receipt");
    // Refuses instead of falling back to the bare-PID click, which would drop the generation check
    // the caller asked for.
    if (!service->supportsProcessGenerationPinnedClicks())
        throw clickRefusal(TovikBridgeErrorCode::operationNotSupported,
                           "Process-generation-pinned background clicks are not supported by this bridge host");
    // The start identity travels to the service inside the receipt, which checks it.
    const bool allowsValue = clickAllowsAccessibilityValueDelivery(request);
    return clickAnswer(
        automationOutcomeService(),
        [&](automation::UIAutomationActionOutcomeProviding& provider) {
            return provider.clickWithOutcome(request.target, request.clickType, request.snapshotId, expected, allowsValue);
        },
        [&] { service->click(request.target, request.clickType, request.snapshotId, expected, allowsValue); },
        TargetDisposition::requestPinned());
}

// Needs a complete window receipt and hands it to the service as one piece of evidence, for both
// ordinary clicks and the middle and triple variants.
TovikBridgeHandledResponse
TovikBridgeServer::handleExactWindowTargetedClick(const TovikBridgeTargetedClickRequest& request,
                                                  std::int64_t targetWindowID,
                                                  const std::shared_ptr<automation::TargetedClickServiceProtocol>& service) {
    // Refused even if the two identities agree, so there is never a question of which one governs
    // the click.
    if (request.expectedProcessIdentity)
        throw clickRefusal(TovikBridgeErrorCode::invalidRequest,
                           "Exact-window clicks cannot also supply a process-only identity");
    // The same service object seen through a second interface; null means that it handles targeted
    // clicks but not exact-window ones.
    const auto exactService = std::dynamic_pointer_cast<automation::ExactWindowTargetedClickServiceProtocol>(service);
    if (!exactService)
        throw clickRefusal(TovikBridgeErrorCode::operationNotSupported,
                           "Exact-window background clicks are not supported by this bridge host");
    const auto& identity = request.expectedWindowIdentity;
    // The null test comes first because the later terms dereference identity. For window 7 owned
    // by PID 500, the request must name window 7 and PID 500 and also carry bounds.
    if (!identity || !request.expectedWindowBounds || identity->windowID != targetWindowID ||
        identity->ownerProcessIdentifier != request.targetProcessIdentifier)
        throw clickRefusal(TovikBridgeErrorCode::invalidRequest,
                           "Exact-window click requires a matching process-generation identity and bounds");
    // Comes after the checks in this handler, so a request they refuse is not reported as
    // activity.
    if (automationActivityObserver_) automationActivityObserver_(identity->ownerProcessIdentifier);
    // The owner's start identity and the captured bounds are the service's to compare.
    const automation::ExactWindowClickEvidence evidence{*identity, *request.expectedWindowBounds};
    const bool allowsValue = clickAllowsAccessibilityValueDelivery(request);
    return clickAnswer(
        automationOutcomeService(),
        [&](automation::UIAutomationActionOutcomeProviding& provider) {
            // No separate PID is passed: the evidence already holds the owner, which was matched
            // against the request above.
            return provider.clickWithOutcome(request.target, request.clickType, request.snapshotId, evidence, allowsValue);
        },
        [&] { exactService->click(request.target, request.clickType, request.snapshotId, evidence, allowsValue); },
        TargetDisposition::requestPinned());
}

} // namespace tovik::bridge
