#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionResultSemantics.hpp"

#include <utility>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik::automation::ObservationActionResultSemantics {

namespace {

using Outcome = DesktopActionOutcome;
using Accumulator = UIAutomationActionResultSequenceAccumulator;
namespace Coalescer = DesktopTargetPlanning::DesktopTargetIdentityCoalescer;
namespace Adapter = DesktopTargetPlanning::DesktopTargetEvidenceAdapter;

std::string preservingHint(const std::string& operation) {
    return "Observe the target before retrying " + operation + ".";
}

void append(std::vector<Evidence>& to, std::vector<Evidence> claims) {
    for (auto& claim : claims)
        to.push_back(std::move(claim));
}

// The identity the action target and the payload's claims agree on.
std::optional<DesktopTargetIdentity> coalesced(const std::optional<DesktopTargetIdentity>& actionTarget,
                                               std::vector<Evidence> payloadEvidence,
                                               const std::optional<DesktopActionOutcome>& outcome,
                                               const std::string& operation, bool requiresTarget) {
    std::vector<Evidence> evidence;
    if (actionTarget)
        evidence.emplace_back(*actionTarget);
    append(evidence, std::move(payloadEvidence));
    std::optional<DesktopTargetIdentity> resolved;
    try {
        resolved = Coalescer::resolve(evidence);
    } catch (...) {
        throw targetFailure(outcome, operation, std::current_exception());
    }
    if (requiresTarget && !resolved)
        throw targetFailure(outcome, operation,
                            std::make_exception_ptr(DesktopTargetIdentityError::missingProcessGeneration()));
    return resolved;
}

} // namespace

void requirePublishableOutcome(const std::optional<DesktopActionOutcome>& outcome,
                               const std::optional<DesktopTargetIdentity>& targetIdentity,
                               const std::string& operation, bool requiresOutcome) {
    requirePublishableOutcome(outcome, targetReceipt(targetIdentity), operation, requiresOutcome);
}

void requirePublishableOutcome(const std::optional<DesktopActionOutcome>& outcome,
                               const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                               const std::string& operation, bool requiresOutcome) {
    if (!outcome) {
        if (!requiresOutcome)
            return;
        throw DesktopActionFailure::indeterminate(Outcome::Route::local, std::nullopt,
                                                  Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                                                  operation + " returned without its required canonical observation outcome.",
                                                  "Observe the target before retrying and update the runtime host.",
                                                  std::nullopt)
            .attributed(targetReceipt);
    }
    if (outcome->isAccepted(Outcome::SuccessPolicy::confirmedOrDispatched()))
        return;
    // An outcome the policy refuses is never a confirmed one, so the record always exists.
    throw *DesktopActionFailure::make(*outcome, operation + " did not return a publishable observation outcome.",
                                      "Follow the canonical escalation metadata before deciding whether to retry.",
                                      std::nullopt, std::nullopt, targetReceipt);
}

std::optional<DesktopActionTargetReceipt> targetReceipt(const std::optional<DesktopTargetIdentity>& identity) {
    if (!identity)
        return std::nullopt;
    return actionTargetReceipt(*identity);
}

std::optional<DesktopTargetIdentity> coalescedTarget(const std::optional<DesktopTargetIdentity>& actionTarget,
                                                     const DesktopObservationResult& payload,
                                                     const std::optional<DesktopActionOutcome>& outcome,
                                                     const std::string& operation, bool requiresTarget) {
    return coalesced(actionTarget, targetEvidence(payload), outcome, operation, requiresTarget);
}

std::optional<DesktopTargetIdentity> coalescedTarget(const std::optional<DesktopTargetIdentity>& actionTarget,
                                                     const ElementDetectionResult& payload,
                                                     const std::optional<DesktopActionOutcome>& outcome,
                                                     const std::string& operation, bool requiresTarget) {
    return coalesced(actionTarget, targetEvidence(payload.metadata.windowContext), outcome, operation,
                     requiresTarget);
}

std::exception_ptr preservingFailure(const std::exception_ptr& error, const std::optional<DesktopActionOutcome>& after,
                                     const std::optional<DesktopTargetIdentity>& targetIdentity,
                                     const std::string& operation) {
    return preservingFailure(error, after, targetReceipt(targetIdentity), std::nullopt, operation);
}

std::exception_ptr preservingFailure(const std::exception_ptr& error, const std::optional<DesktopActionOutcome>& after,
                                     const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                                     const std::string& operation) {
    return preservingFailure(error, after, targetReceipt, std::nullopt, operation);
}

std::exception_ptr preservingFailure(const std::exception_ptr& error, const std::optional<DesktopActionOutcome>& after,
                                     const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                                     const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence,
                                     const std::string& operation) {
    // Nothing to keep: the caller's error goes on as it came, whatever it is.
    if (!after)
        return error;

    // The phase, attributed by its receipt alone; its leaves are kept only when it dispatched
    // and they lie in that receipt.
    Accumulator phase(Accumulator::TargetProjectionPolicy::commonScope);
    phase.record(after, std::nullopt, targetReceipt, selectedLeafEvidence,
                 Accumulator::PhaseAttributionRule::operationTarget, std::nullopt);

    if (const auto* phaseFailure = platform::errorAs<DesktopActionFailure>(error)) {
        const auto hint = phaseFailure->hint() ? *phaseFailure->hint() : preservingHint(operation);
        const auto combined = phase.failure(*phaseFailure, operation, false, phaseFailure->message(), hint,
                                            phaseFailure->causeDescription());
        return std::make_exception_ptr(
            combined.preservingScreenCaptureKitDiagnostic(phaseFailure->screenCaptureKitOwnershipDiagnostic()));
    }

    const auto message = platform::localizedDescriptionOf(error);
    const auto hint = preservingHint(operation);
    const auto cause = platform::descriptionOf(error);
    std::optional<ScreenCaptureKitOwnershipDiagnostic> diagnostic;
    if (const auto* ownership = platform::errorAs<ScreenCaptureKitOwnershipDiagnostic>(error))
        diagnostic = *ownership;
    const auto resolution = phase.resolution();
    const auto evidence = resolution.hasInvalidSelectedLeafEvidence ? std::nullopt : resolution.selectedLeafEvidence;

    auto made = DesktopActionFailure::make(*after, message, hint, cause, std::nullopt, targetReceipt, std::nullopt,
                                           diagnostic);
    std::optional<DesktopActionFailure> failure;
    if (made) {
        failure = made->selectingLeaves(evidence);
    } else if (after->state() == Outcome::State::confirmedNoChange) {
        // Confirmed that nothing changed: the target was not usable, and nothing was sent.
        failure = DesktopActionFailure::preDispatchRefusal(after->route(), Outcome::RefusalReason::targetUnavailable,
                                                           message, hint, cause, std::nullopt)
                      .attributed(targetReceipt);
    } else {
        // A confirmed change cannot ride a failure; what followed it leaves completion unknown.
        failure = DesktopActionFailure::indeterminate(after->route(), after->delivery(),
                                                      Outcome::IndeterminateEvidence::completionUnknown,
                                                      after->dispatchState().unitCount(), message, hint, cause)
                      .attributed(targetReceipt)
                      .selectingLeaves(evidence);
    }
    return std::make_exception_ptr(failure->preservingScreenCaptureKitDiagnostic(diagnostic));
}

std::vector<Evidence> targetEvidence(const std::optional<WindowContext>& context) {
    if (!context)
        return {};
    if (const auto& identity = context->windowMutationIdentity; identity && context->windowBounds)
        return {Adapter::evidence(*identity, context->windowBounds, context->focusedElement)};
    if (context->applicationProcessStartIdentity)
        return {Adapter::evidence(*context)};
    return {};
}

std::vector<Evidence> targetEvidence(const std::optional<ApplicationIdentity>& application) {
    if (!application || !application->processStartIdentity)
        return {};
    return {Adapter::evidence(*application)};
}

std::vector<Evidence> targetEvidence(const std::optional<ServiceApplicationInfo>& application) {
    if (!application || !application->processStartIdentity)
        return {};
    return {Adapter::evidence(*application)};
}

std::vector<Evidence> targetEvidence(const DesktopObservationResult& result) {
    if (const auto& pinned = result.target.mutationTargetIdentity()) {
        const auto& process = pinned->processIdentity;
        std::optional<std::int64_t> windowID;
        if (pinned->windowIdentity)
            windowID = pinned->windowIdentity->windowID;
        return {Evidence(process.processIdentifier, process, windowID, pinned->windowIdentity, pinned->windowBounds,
                         std::nullopt)};
    }
    std::vector<Evidence> evidence = targetEvidence(result.target.app());
    append(evidence, targetEvidence(result.target.detectionContext()));
    const auto& metadata = result.capture.metadata;
    append(evidence, targetEvidence(metadata.applicationInfo()));
    if (const auto& window = metadata.windowInfo(); window && window->mutationIdentity)
        evidence.push_back(Adapter::evidence(*window->mutationIdentity, window->bounds, std::nullopt));
    if (result.elements)
        append(evidence, targetEvidence(result.elements->metadata.windowContext));
    return evidence;
}

DesktopActionFailure targetFailure(const std::optional<DesktopActionOutcome>& outcome, const std::string& operation,
                                   const std::exception_ptr& cause) {
    auto message = operation + " returned contradictory or missing stable target evidence.";
    auto causeDescription = platform::localizedDescriptionOf(cause);
    if (!outcome || !outcome->dispatchState().mutationDispatched()) {
        return DesktopActionFailure::preDispatchRefusal(outcome ? outcome->route() : Outcome::Route::local,
                                                        Outcome::RefusalReason::targetUnavailable, std::move(message),
                                                        "Refresh the target before retrying and update the runtime host.",
                                                        std::move(causeDescription), std::nullopt);
    }
    return DesktopActionFailure::indeterminate(outcome->route(), outcome->delivery(),
                                               Outcome::IndeterminateEvidence::completionUnknown,
                                               outcome->dispatchState().unitCount(), std::move(message),
                                               "Observe the intended target before retrying and update the runtime host.",
                                               std::move(causeDescription));
}

} // namespace tovik::automation::ObservationActionResultSemantics
