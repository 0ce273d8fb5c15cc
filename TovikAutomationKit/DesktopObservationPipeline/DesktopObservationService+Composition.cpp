#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionResultSemantics.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;
using Accumulator = UIAutomationActionResultSequenceAccumulator;
using ActionContext = DesktopObservationService::ActionContext;
namespace Semantics = ObservationActionResultSemantics;
namespace Coalescer = DesktopTargetPlanning::DesktopTargetIdentityCoalescer;

// The operation a detection failure is preserved under.
constexpr const char* kObservationOperation = "desktop observation";
constexpr const char* kWebFocusDetection = "web-focus detection";
constexpr const char* kCompositionHint = "Observe both targets before retrying this observation.";

std::string compositionMessage(const std::string& operation) {
    return "Desktop observation could not safely compose its setup and " + operation + " targets.";
}

template <typename Payload>
ActionContext composing(const UIAutomationActionResult<Payload>& phase, const ActionContext& context,
                        const std::string& operation, bool requireCompatibleTarget) {
    if (!phase.outcome)
        return context;
    Accumulator accumulator(Accumulator::TargetProjectionPolicy::commonScope);
    accumulator.record(context, Accumulator::PhaseAttributionRule::mutationTarget, std::nullopt);
    accumulator.record(phase, Accumulator::PhaseAttributionRule::mutationTarget, std::nullopt);
    const auto unitCount = accumulator.resolution().mutationDisposition.unitCount();
    const auto fallback = Outcome::indeterminate(
        phase.outcome->route(), std::nullopt, Outcome::IndeterminateEvidence::completionUnknown, unitCount);
    return accumulator.result(context.payload, fallback, operation, true, false, requireCompatibleTarget,
                              compositionMessage(operation), kCompositionHint);
}

// The failure a detection phase's target evidence earns, kept against the context.
[[noreturn]] void
throwDetectionTargetFailure(const std::exception_ptr& cause, const Outcome& outcome,
                            const UIAutomationActionResult<ElementDetectionResult>& detection,
                            const ActionContext& context) {
    const auto message = compositionMessage(kWebFocusDetection);
    const auto causeDescription = platform::localizedDescriptionOf(cause);
    auto failure = DesktopActionFailure::make(outcome, message, kCompositionHint, causeDescription);
    if (!failure) {
        failure = DesktopActionFailure::indeterminate(
            outcome.route(), outcome.delivery(), Outcome::IndeterminateEvidence::completionUnknown,
            outcome.dispatchState().unitCount(), message, kCompositionHint, causeDescription);
    }
    std::rethrow_exception(Semantics::preservingFailure(
        std::make_exception_ptr(failure->selectingLeaves(detection.selectedLeafEvidence)), context,
        kObservationOperation));
}

} // namespace

ActionContext DesktopObservationService::resolutionActionContext(const ActionContext& resolution,
                                                                 const DesktopObservationRequest& request) {
    if (!resolution.outcome && opensMenuBarPopover(request))
        return ActionContext(resolution.payload, Outcome::confirmedNoChange(Outcome::Route::local));
    return resolution;
}

ActionContext DesktopObservationService::composingAction(const UIAutomationActionResult<>& phase,
                                                         const ActionContext& with,
                                                         const std::string& operation,
                                                         bool requireCompatibleTarget) {
    return composing(phase, with, operation, requireCompatibleTarget);
}

ActionContext
DesktopObservationService::composingAction(const UIAutomationActionResult<ElementDetectionResult>& phase,
                                           const ActionContext& with, const std::string& operation,
                                           bool requireCompatibleTarget) {
    return composing(phase, with, operation, requireCompatibleTarget);
}

ActionContext
DesktopObservationService::composingPotentialWebFocus(const ActionContext& with,
                                                      const ResolvedObservationTarget& target,
                                                      const DesktopObservationRequest& request) {
    if (request.capture.focus != CaptureFocus::background || !mayFocusWebContent(request))
        return with;
    const UIAutomationActionResult<> phase(
        {},
        Outcome::dispatchedUnverified(Outcome::Route::local, focusDelivery(request),
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      Outcome::DispatchUnitCount::one()),
        observationTargetIdentity(target));
    return composingAction(phase, with, "potential web-focus detection", false);
}

ActionContext DesktopObservationService::composingDetection(
    const std::optional<UIAutomationActionResult<ElementDetectionResult>>& detection,
    const ActionContext& with, const ResolvedObservationTarget& target,
    const DesktopObservationRequest& request) {
    if (!detection || !detection->outcome) {
        if (!mayFocusWebContent(request))
            return with;
        // Detection that may have focused web content and reports nothing may still have acted.
        const auto failure = DesktopActionFailure::indeterminate(
            Outcome::Route::local, focusDelivery(request), Outcome::IndeterminateEvidence::completionUnknown,
            std::nullopt, "Web-focus detection returned without its required mutation outcome.",
            "Observe the target before retrying and update the automation service.", std::nullopt);
        std::rethrow_exception(
            Semantics::preservingFailure(std::make_exception_ptr(failure), with, kObservationOperation));
    }

    const auto observed = observationTargetIdentity(target);
    const auto outcome = detection->outcome->reprojectingDelivery(focusDelivery(request));
    std::optional<DesktopTargetIdentity> resolved;
    try {
        resolved =
            Semantics::coalescedTarget(Coalescer::coalesce({observed, detection->targetIdentity}),
                                       detection->payload, outcome, kWebFocusDetection, observed.has_value());
    } catch (...) {
        throwDetectionTargetFailure(std::current_exception(), outcome, *detection, with);
    }

    const UIAutomationActionResult<ElementDetectionResult> phase(detection->payload, outcome, resolved,
                                                                 detection->selectedLeafEvidence);
    return composingAction(phase, with, kWebFocusDetection, true);
}

} // namespace tovik::automation
