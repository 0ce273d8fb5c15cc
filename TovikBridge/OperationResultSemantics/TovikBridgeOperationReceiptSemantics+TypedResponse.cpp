#include <cmath>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationRelaunchRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationGeometryPostcondition.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeCaptureBinding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeDesktopObservationBinding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeSelectorResolutionBinding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeWindowContextBinding.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptSemantics {

namespace {

using Outcome = DesktopActionOutcome;
using Binding = TovikBridgeOperationResultSemantics::TypedResponseBinding;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
namespace Observation = TovikBridgeDesktopObservationBinding;
namespace ContextBinding = TovikBridgeWindowContextBinding;

using detail::mismatch;

bool isConfirmed(const std::optional<Outcome>& outcome) {
    return outcome && outcome->effect() == Outcome::Effect::confirmed;
}

bool hasDispatchedUnitCount(const Outcome& outcome) { return outcome.dispatchState().unitCount().has_value(); }

bool deliveredBy(const Outcome& outcome, Outcome::Delivery::Mechanism mechanism, Outcome::Delivery::Mode mode) {
    return outcome.delivery() == Outcome::Delivery{mechanism, mode};
}

void validateApplicationLaunch(const automation::ServiceApplicationInfo& application,
                               const automation::ApplicationLaunchRequest& request) {
    if (request.applicationBundleIdentifier) {
        if (application.bundleIdentifier != request.applicationBundleIdentifier) mismatch("application response bundle");
    } else if (request.applicationIdentifier) {
        validateApplication(application, *request.applicationIdentifier, true);
    }
}

void validateDetection(const automation::ElementDetectionResult& result, const Request& request) {
    const auto& metadata = result.metadata;
    if (const auto* inspect = request.payload<Request::InspectAccessibilityTree>()) {
        if (metadata.isApplicationScopedAccessibilityFallback()) {
            if (!metadata.truncationInfo || !metadata.truncationInfo->incompleteAccessibilityRead ||
                !ContextBinding::applicationScopedFallbackRefines(metadata.windowContext, inspect->windowContext,
                                                                  metadata.applicationScopedAccessibilityFallbackOrigin))
                mismatch("element-detection response application-scoped fallback");
        } else if (!ContextBinding::refines(metadata.windowContext, inspect->windowContext)) {
            mismatch("element-detection response window context");
        }
        return;
    }
    const auto* detect = request.payload<Request::DetectElements>();
    if (detect->snapshotId) {
        if (result.snapshotId != *detect->snapshotId) mismatch("element-detection response snapshot");
    } else if (result.snapshotId.empty()) {
        mismatch("element-detection generated snapshot");
    }
    if (metadata.isApplicationScopedAccessibilityFallback())
        mismatch("element-detection response application-scoped fallback");
    if (!ContextBinding::matches(metadata.windowContext, detect->windowContext))
        mismatch("element-detection response window context");
}

void validateObservation(const automation::DesktopObservationResult& result,
                         const automation::DesktopObservationRequest& request, const std::optional<Outcome>& outcome) {
    const auto fail = [](const std::string& text) { mismatch("desktop observation " + text); };
    if (auto found = Observation::validateMutationTarget(request, result)) fail(*found);
    if (request.target.is<automation::DesktopObservationTargetRequest::App>() && !result.target.app())
        fail("requested application identity");
    if (auto found = Observation::validateRequestedTarget(request.target, result)) fail(*found);
    if (auto found = TovikBridgeSelectorResolutionBinding::observationMismatch(request, result, true))
        fail("selector proof " + *found);
    const Observation::Facet facets[] = {
        Observation::validateCaptureMode(result.capture.metadata.mode(), request, result),
        Observation::validateCaptureOptions(request.capture, result),
        Observation::validateDetectionOptions(request.detection, result),
        Observation::validateOutputOptions(request.output, result, true),
        Observation::validateApplicationEvidence(result),
        Observation::validateWindowEvidence(result),
        Observation::validateDisplayEvidence(request.target, result),
        Observation::validateDiagnosticEvidence(request.target, result),
    };
    for (const auto& found : facets) {
        if (found) fail(*found);
    }
    validateDesktopObservationSetupResult(result, request, outcome);
}

bool within(double value, double expected) { return std::fabs(value - expected) <= 1.0; }

bool postconditionHolds(const automation::ServiceWindowInfo& window, const Request& request) {
    const bool noEvidence = !window.mutationPostconditionEvidence;
    namespace Geometry = automation::WindowMutationGeometryPostcondition;
    if (request.is<Request::FocusWindow>()) return noEvidence && (window.isKeyWindow == true || window.isFrontmost == true);
    if (const auto* move = request.payload<Request::MoveWindow>())
        return noEvidence && within(window.bounds.origin.x, move->position.x) &&
               within(window.bounds.origin.y, move->position.y);
    if (const auto* resize = request.payload<Request::ResizeWindow>())
        return noEvidence && within(window.bounds.size.width, resize->size.width) &&
               within(window.bounds.size.height, resize->size.height);
    if (const auto* bounds = request.payload<Request::SetWindowBounds>())
        return noEvidence && Geometry::boundsMatch(window.bounds, bounds->bounds, 1.0);
    if (request.is<Request::MinimizeWindow>()) return noEvidence && window.isMinimized;
    if (request.is<Request::RestoreWindow>()) return noEvidence && !window.isMinimized;
    if (request.is<Request::MaximizeWindow>()) {
        const auto& evidence = window.mutationPostconditionEvidence;
        return evidence && evidence->isMaximized == true && evidence->verifiedVisibleWorkArea &&
               Geometry::boundsMatch(window.bounds, *evidence->verifiedVisibleWorkArea, 1.0);
    }
    return false;
}

} // namespace

void validatePostMutationWindow(const std::optional<automation::ServiceWindowInfo>& window,
                                const TovikBridgeRequestPlan& plan, const std::optional<Outcome>& outcome) {
    const auto& pinned = plan.target().pinnedWindowMutation;
    if (!pinned) mismatch("post-mutation window request target");
    const Request& request = plan.request();
    if (!window) {
        const auto operation = request.operation();
        if (operation == TovikBridgeOperation::closeWindow || operation == TovikBridgeOperation::backgroundCloseWindow)
            return;
        mismatch("post-mutation window response");
    }
    const auto& identity = pinned->identity;
    const auto& carried = window->mutationIdentity;
    if (window->windowID != identity.windowID || !carried || carried->windowID != identity.windowID ||
        carried->ownerProcessIdentifier != identity.ownerProcessIdentifier ||
        carried->ownerProcessStartIdentity != identity.ownerProcessStartIdentity ||
        !carried->capturedBounds || !platform::exactlyEqualBounds(*carried->capturedBounds, window->bounds) ||
        (carried->isMinimized && *carried->isMinimized != window->isMinimized))
        mismatch("post-mutation window identity");
    if (request.is<Request::FocusWindow>() || request.is<Request::MinimizeWindow>() ||
        request.is<Request::RestoreWindow>()) {
        if (!identity.capturedBounds ||
            !platform::exactlyEqualBounds(*carried->capturedBounds, *identity.capturedBounds))
            mismatch("post-mutation window bounds continuity");
    }
    if (!isConfirmed(outcome)) return;
    if (!postconditionHolds(*window, request)) mismatch("post-mutation window postcondition");
}

void validateDesktopObservationSetupResult(const automation::DesktopObservationResult& result,
                                          const automation::DesktopObservationRequest& request,
                                          const std::optional<Outcome>& outcome) {
    const auto* popover = request.target.as<automation::DesktopObservationTargetRequest::MenubarPopover>();
    if (!popover || !popover->openIfNeeded) return;
    using Mechanism = Outcome::Delivery::Mechanism;
    using Mode = Outcome::Delivery::Mode;
    if (result.target.mutationTargetIdentity()) {
        if (!outcome || outcome->state() != Outcome::State::dispatchedUnverified ||
            !deliveredBy(*outcome, Mechanism::windowTargetedEvents, Mode::background) || !hasDispatchedUnitCount(*outcome))
            mismatch("menu-bar observation setup outcome");
        return;
    }
    const bool background = request.capture.focus == automation::CaptureFocus::background;
    const bool webFocus =
        request.detection.mode != automation::DetectionMode::none && request.detection.allowWebFocusFallback;
    bool holds = false;
    if (background && !webFocus) {
        holds = outcome && outcome->state() == Outcome::State::confirmedNoChange && !outcome->delivery() &&
                outcome->dispatchState().is<Outcome::DispatchState::None>();
    } else {
        holds = outcome && outcome->state() == Outcome::State::dispatchedUnverified &&
                deliveredBy(*outcome, Mechanism::capturePipeline, background ? Mode::background : Mode::foreground) &&
                hasDispatchedUnitCount(*outcome);
    }
    if (!holds) mismatch("menu-bar observation conditional pipeline outcome");
}

void validateTypedResponseSemantics(const Response& inner, const Response& outerResponse,
                                    const TovikBridgeRequestPlan& plan) {
    const auto projection = outcome(outerResponse);
    const std::optional<Outcome> carried = projection ? std::optional(projection->outcome()) : std::nullopt;
    plan.result().typedResponseRule.validateBoundTypedResponse(inner, carried);
    const auto& descriptor = plan.descriptor();
    if (isConfirmed(carried) &&
        descriptor.windowResponseProof == TovikBridgeOperationResultSemantics::WindowResponseProofPolicy::postMutationState &&
        !inner.is<Response::Window>())
        mismatch("confirmed window mutation response proof");
    const Request& request = plan.request();
    switch (descriptor.typedResponse) {
    case Binding::focusedElement:
        if (const auto* focus = inner.as<Response::FocusedElement>(); focus && request.is<Request::GetFocusedElement>()) {
            if (focus->value &&
                focus->value->processId != std::int64_t{request.payload<Request::GetFocusedElement>()->targetProcessIdentifier})
                mismatch("focused-element response process");
            return;
        }
        break;
    case Binding::applicationIdentifier:
        if (const auto* application = inner.as<Response::Application>()) {
            const auto* launch = request.payload<Request::LaunchApplication>();
            const auto* find = request.payload<Request::FindApplication>();
            if (launch || find) {
                validateApplication(application->value, launch ? launch->identifier : find->identifier, true);
                return;
            }
        }
        break;
    case Binding::applicationLaunch:
        if (const auto* application = inner.as<Response::Application>()) {
            if (const auto* launch = request.payload<Request::LaunchApplicationWithOptions>()) {
                validateApplicationLaunch(application->value, *launch);
                return;
            }
        }
        break;
    case Binding::applicationRelaunch:
        if (const auto* application = inner.as<Response::Application>()) {
            if (const auto* relaunch = request.payload<Request::RelaunchApplicationWithOptions>()) {
                validateApplicationLaunch(application->value, relaunch->launchRequest);
                const auto& expected = relaunch->expectedTargetIdentity;
                const auto& start = application->value.processStartIdentity;
                if (!expected || !start ||
                    (expected->processIdentifier == application->value.processIdentifier &&
                     expected->processStartIdentity == *start))
                    mismatch("relaunch response process generation");
                if (carried && carried->state() == Outcome::State::confirmedNoChange)
                    mismatch("relaunch response no-change outcome");
                return;
            }
        }
        break;
    case Binding::capture:
        if (const auto* capture = inner.as<Response::Capture>()) {
            if (auto text = TovikBridgeCaptureBinding::mismatch(request, capture->value, true))
                mismatch("capture " + *text);
            return;
        }
        break;
    case Binding::elementDetection:
        if (const auto* detection = inner.as<Response::ElementDetection>();
            detection && (request.is<Request::InspectAccessibilityTree>() || request.is<Request::DetectElements>())) {
            validateDetection(detection->value, request);
            return;
        }
        break;
    case Binding::desktopObservation:
        if (const auto* observation = inner.as<Response::DesktopObservation>()) {
            if (const auto* observed = request.payload<Request::DesktopObservation>()) {
                validateObservation(observation->value, *observed, carried);
                return;
            }
        }
        break;
    case Binding::postMutationWindow:
        if (const auto* window = inner.as<Response::Window>()) {
            validatePostMutationWindow(window->value, plan, carried);
            return;
        }
        break;
    case Binding::familyOnly:
    case Binding::agentExecutionTrace:
    case Binding::processGenerationObservation:
    case Binding::certificationProducerAttestation:
    case Binding::noSuccessResponse:
    case Binding::typeActions:
    case Binding::setValue:
    case Binding::selectText:
    case Binding::performAction:
    case Binding::menuStructureApplication:
    case Binding::waitElementSelector:
    case Binding::dockItemSelector:
    case Binding::storedDetection:
    case Binding::detectionSnapshot:
    case Binding::snapshotMutationLease:
    case Binding::dialogResult:
    case Binding::preparedDialogAction:
    case Binding::targetedDialogElements:
        break;
    }
    validateSelectorResponseSemantics(inner, outerResponse, plan);
}

} // namespace tovik::bridge::TovikBridgeOperationReceiptSemantics
