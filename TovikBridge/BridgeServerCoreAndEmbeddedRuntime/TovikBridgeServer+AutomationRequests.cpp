/*
 * Answers one automation request by testing its payload against each type in turn and handing the
 * first match to the automation service or to a sibling handler. Detection requests first pass a
 * focus check that may throw before the service is called. Clicks, typing and hotkeys go to a
 * shared runner with two forms of the call, one that reports an outcome and one that does not,
 * plus a fallback target. Gestures run directly and get a fixed mutation record, and waits come
 * back as reads. A request that matches no branch ends in an invalid-request throw.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <variant>

#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using AutomationRequestDelivery = DesktopActionOutcome::Delivery;

// The plain gesture calls report nothing, so the gesture is recorded as one unit handed to the
// global event stream and never confirmed.
TovikBridgeHandledResponse automationGestureResponse() {
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::ok(),
        TovikBridgeHandledResponse::Mutation{
            DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local,
                AutomationRequestDelivery{AutomationRequestDelivery::Mechanism::globalEvents,
                                          AutomationRequestDelivery::Mode::foreground},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one()),
            TovikBridgeHandledResponse::Mutation::TargetDisposition::global()},
        std::nullopt, std::nullopt};
}

// A detection answer; when detection may have focused web content in `focusTarget`, that focus
// is the mutation, attributed to the exact window it was pinned to.
TovikBridgeHandledResponse
automationDetectionResponse(automation::ElementDetectionResult result,
                            const std::optional<automation::DesktopTargetIdentity>& focusTarget) {
    // Stays empty unless a pinned target was passed in, so a detection without one is reported
    // without a side effect. For example, a context whose focus flag is false yields no target and
    // thus no mutation.
    std::optional<TovikBridgeHandledResponse::Mutation> mutation;
    // The decision rests on the target alone and the detection result is not consulted. The record
    // therefore says that a focus was handed over, not that it took hold.
    if (focusTarget)
        mutation = TovikBridgeHandledResponse::Mutation{
            DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local,
                AutomationRequestDelivery{AutomationRequestDelivery::Mechanism::accessibilityAction,
                                          AutomationRequestDelivery::Mode::background},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one()),
            TovikBridgeHandledResponse::Mutation::TargetDisposition::handlerResolved(*focusTarget)};
    return TovikBridgeHandledResponse{TovikBridgeResponse::elementDetection(std::move(result)), std::move(mutation),
                                      std::nullopt, std::nullopt};
}

// Adapter for calls that return nothing: the runner maps a result to a response, and an empty
// monostate stands where such a result would be.
TovikBridgeResponse automationOkResponse(const std::monostate&) { return TovikBridgeResponse::ok(); }

TovikBridgeResponse automationTypeResultResponse(const automation::TypeResult& result) {
    return TovikBridgeResponse::typeResult(result);
}

} // namespace

// Returns nothing when no focus has to be accounted for, the pinned window when it has, and throws
// a refusal when the window cannot be pinned. It checks first that the context agrees with itself,
// then that the live window still matches, and last builds the identity.
std::optional<automation::DesktopTargetIdentity>
TovikBridgeServer::requireFocusMutationTarget(const std::optional<automation::WindowContext>& context,
                                              TovikBridgeOperation operation) const {
    // The flag comes from the surrounding request scope, so the same context can give different
    // answers in different scopes. Comparing the optional with true treats an unstated focus wish
    // like false.
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get() || !context ||
        context->shouldFocusWebContent != true)
        return std::nullopt;
    // Every refusal comes before detection could focus anything.
    const auto refusal = [](DesktopActionOutcome::RefusalReason reason, std::string message, std::string hint,
                            std::optional<std::string> cause) {
        return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason, std::move(message),
                                                        std::move(hint), std::move(cause), std::nullopt);
    };
    const auto& identity = context->windowMutationIdentity;
    // The presence tests come first because the later comparisons dereference those optionals.
    // Context and receipt must then name the same process, window and bounds: process 42 with a
    // receipt owned by 43 is refused, as is a height of 81 against a captured 80.
    if (!context->applicationProcessId || !context->windowID || !context->windowBounds || !identity ||
        identity->ownerProcessIdentifier != *context->applicationProcessId ||
        identity->windowID != *context->windowID || !identity->capturedBounds ||
        !platform::exactlyEqualBounds(*identity->capturedBounds, *context->windowBounds))
        throw refusal(DesktopActionOutcome::RefusalReason::invalidRequest,
                      "Operation " + std::string(platform::rawValue(operation)) +
                          " requires an exact process-generation window receipt before web-content focus is allowed.",
                      "Capture the target window again and retry with its exact window context.", std::nullopt);
    // The comparison above shows only that the caller's data is consistent. This asks whether the
    // window is still the captured one, and it needs the receipt already known to be present. The
    // different reason tells the caller that a fresh capture is needed.
    if (!validatesCurrentWindowMutationIdentity(*identity))
        throw refusal(DesktopActionOutcome::RefusalReason::targetUnavailable,
                      "The exact web-content focus target changed before dispatch.",
                      "Capture the target window again and retry with its fresh window context.", std::nullopt);
    // Building the exact window can itself reject its input. Turning that platform error into a
    // refusal keeps one failure type for callers, with the original description kept as the cause.
    try {
        return automation::DesktopTargetIdentity(
            automation::UIAutomationTarget::ExactWindow(*identity, *context->windowBounds, std::nullopt));
    } catch (const platform::Error& error) {
        throw refusal(DesktopActionOutcome::RefusalReason::invalidRequest,
                      "The exact web-content focus target receipt is inconsistent.",
                      "Capture the target window again and retry with its exact window context.",
                      error.localizedDescription());
    }
}

// Each payload lookup gives a null pointer when the request holds another type, so at most one
// branch runs and every matching branch returns.
TovikBridgeHandledResponse TovikBridgeServer::handleAutomationRequest(const TovikBridgeRequest& request) {
    using AutomationRequest = TovikBridgeRequest;
    using Provider = automation::UIAutomationActionOutcomeProviding;
    using AutomationDisposition = TargetDisposition;

    if (const auto* detect = request.payload<AutomationRequest::DetectElements>()) {
        // Kept as its own statement because C++ does not fix the order in which function arguments
        // are evaluated. Inside the call below, detection could run before the check had refused.
        const auto focusTarget = requireFocusMutationTarget(detect->windowContext, TovikBridgeOperation::detectElements);
        return automationDetectionResponse(
            services_->automation()->detectElements(detect->imageData, detect->snapshotId, detect->windowContext),
            focusTarget);
    }
    if (const auto* inspect = request.payload<AutomationRequest::InspectAccessibilityTree>()) {
        // Same check and order as for detection. The operation passed here is the name that
        // appears in the refusal text.
        const auto focusTarget =
            requireFocusMutationTarget(inspect->windowContext, TovikBridgeOperation::inspectAccessibilityTree);
        return automationDetectionResponse(services_->automation()->inspectAccessibilityTree(inspect->windowContext),
                                           focusTarget);
    }

    if (const auto* click = request.payload<AutomationRequest::Click>()) {
        // A click at a point names no element, so only the global pointer vouches for its target.
        std::optional<AutomationDisposition> fallback;
        // A click on an element or a query leaves the fallback empty, so its target has to come
        // from the outcome provider.
        if (click->target.is<automation::ClickTarget::Coordinates>())
            fallback = AutomationDisposition::global();
        // The first callable serves a provider that reports outcomes, the second a service without
        // that ability. Both capture locals by reference, so they are valid only while this call
        // runs.
        return handleAutomationAction<std::monostate>(
            [&](Provider& provider) { return provider.clickWithOutcome(click->target, click->clickType, click->snapshotId); },
            [&] {
                services_->automation()->click(click->target, click->clickType, click->snapshotId);
                return std::monostate{};
            },
            fallback, std::nullopt, automationOkResponse);
    }
    if (const auto* type = request.payload<AutomationRequest::Type>()) {
        // Without an element the text goes to whatever has keyboard focus.
        std::optional<AutomationDisposition> fallback;
        // Trimming serves this decision alone, and the target is passed on as received. A target
        // of two spaces, "e1" and a newline counts as named and keeps its padding, while one of
        // blanks alone counts as absent.
        if (!type->target || platform::text::trimmingWhitespacesAndNewlines(*type->target).empty())
            fallback = AutomationDisposition::global();
        return handleAutomationAction<std::monostate>(
            [&](Provider& provider) {
                return provider.typeWithOutcome(type->text, type->target, type->clearExisting, type->typingDelay,
                                                type->snapshotId);
            },
            [&] {
                services_->automation()->type(type->text, type->target, type->clearExisting, type->typingDelay,
                                              type->snapshotId);
                return std::monostate{};
            },
            fallback, std::nullopt, automationOkResponse);
    }
    // This payload passes no element to the service, so the global target applies without a
    // condition. Unlike the other runner calls it has a real result, which the last argument turns
    // into the response.
    if (const auto* typeActions = request.payload<AutomationRequest::TypeActions>())
        return handleAutomationAction<automation::TypeResult>(
            [&](Provider& provider) {
                return provider.typeActionsWithOutcome(typeActions->actions, typeActions->cadence,
                                                       typeActions->snapshotId);
            },
            [&] {
                return services_->automation()->typeActions(typeActions->actions, typeActions->cadence,
                                                            typeActions->snapshotId);
            },
            AutomationDisposition::global(), std::nullopt, automationTypeResultResponse);
    // A key combination is sent without a target as well, hence the unconditional global fallback.
    if (const auto* hotkey = request.payload<AutomationRequest::Hotkey>())
        return handleAutomationAction<std::monostate>(
            [&](Provider& provider) { return provider.hotkeyWithOutcome(hotkey->keys, hotkey->holdDuration); },
            [&] {
                services_->automation()->hotkey(hotkey->keys, hotkey->holdDuration);
                return std::monostate{};
            },
            AutomationDisposition::global(), std::nullopt, automationOkResponse);

    if (const auto* focused = request.payload<AutomationRequest::GetFocusedElement>())
        return handleFocusedElementRequest(*focused);
    // Both scroll payloads wrap a request that the same handler accepts, so plain and targeted
    // scrolls share one path.
    if (const auto* scroll = request.payload<AutomationRequest::Scroll>())
        return handleScroll(scroll->request);
    if (const auto* scroll = request.payload<AutomationRequest::TargetedScroll>())
        return handleScroll(scroll->request);

    // The record is built after the service returns. If the gesture throws, the exception leaves
    // this method and no mutation is reported.
    if (const auto* swipe = request.payload<AutomationRequest::Swipe>()) {
        services_->automation()->swipe(swipe->from, swipe->to, swipe->duration, swipe->steps, swipe->profile);
        return automationGestureResponse();
    }
    // The wire request is first converted into the service's own drag request, which is where the
    // button text becomes a button value.
    if (const auto* drag = request.payload<AutomationRequest::Drag>()) {
        services_->automation()->drag(drag->automationRequest());
        return automationGestureResponse();
    }
    if (const auto* move = request.payload<AutomationRequest::MoveMouse>()) {
        services_->automation()->moveMouse(move->to, move->duration, move->steps, move->profile);
        return automationGestureResponse();
    }
    // A wait changes nothing, so it is answered as a read. Running out of time is a result with
    // found set to false, not an error.
    if (const auto* wait = request.payload<AutomationRequest::WaitForElement>())
        return readResponse(
            TovikBridgeResponse::waitResult(services_->automation()->waitForElement(wait->target, wait->timeout,
                                                                                    wait->snapshotId)));
    // Also reached by operations that belong to a sibling handler but were sent here, so a routing
    // mistake surfaces as an error instead of an empty answer.
    throw invalidRequest(request);
}

} // namespace tovik::bridge
