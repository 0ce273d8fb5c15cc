#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSequenceAccumulator.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"

namespace tovik::automation {

namespace {

using Step = DesktopActionSequenceAccumulator::Step;

bool sameGeneration(const DesktopActionTargetReceipt& a, const DesktopActionTargetReceipt& b) {
    return a.processIdentifier == b.processIdentifier && a.processStartIdentity == b.processStartIdentity;
}

// An identity and a receipt name the same generation, and the same window or none.
bool agree(const DesktopTargetIdentity& identity, const DesktopActionTargetReceipt& receipt) {
    return actionTargetReceipt(identity) == receipt;
}

// A process-wide receipt matches any window of its generation.
bool matches(const DesktopSelectedLeafEvidence& item, const DesktopActionTargetReceipt& receipt) {
    const auto& selected = item.selectedTargetReceipt();
    if (!sameGeneration(selected, receipt)) return false;
    return !receipt.windowID || selected.windowID == receipt.windowID;
}

bool allMatch(const std::vector<DesktopSelectedLeafEvidence>& items, const DesktopActionTargetReceipt& receipt) {
    return std::all_of(items.begin(), items.end(), [&](const auto& item) { return matches(item, receipt); });
}

// The phase's own target: nothing when identity and receipt disagree or neither is given.
std::optional<DesktopActionTargetReceipt> phaseTarget(const std::optional<DesktopTargetIdentity>& identity,
                                                      const std::optional<DesktopActionTargetReceipt>& receipt) {
    if (identity && receipt) {
        if (agree(*identity, *receipt)) return receipt;
        return std::nullopt;
    }
    if (identity) return actionTargetReceipt(*identity);
    return receipt;
}

bool stepDispatched(const Step& step) {
    if (const auto* outcome = step.as<Step::Outcome>()) return outcome->outcome.dispatchState().mutationDispatched();
    if (const auto* reported = step.as<Step::ReportedOutcome>()) return reported->outcome.dispatchState().mutationDispatched();
    return true;
}

// Both receipts of one generation: the same window is kept, differing windows give nothing,
// and a receipt without a window widens the result to the process.
std::optional<DesktopActionTargetReceipt> reconcile(const DesktopActionTargetReceipt& a,
                                                    const DesktopActionTargetReceipt& b) {
    if (!sameGeneration(a, b)) return std::nullopt;
    if (a.windowID && b.windowID) {
        if (*a.windowID == *b.windowID) return a;
        return std::nullopt;
    }
    auto widened = a;
    widened.windowID.reset();
    return widened;
}

std::optional<DesktopActionOutcome::DispatchUnitCount>
failureUnitCount(const std::optional<DesktopActionOutcome>& outcome, const DesktopActionMutationDisposition& disposition) {
    if (outcome) {
        if (auto count = outcome->dispatchState().unitCount()) return count;
    }
    return disposition.unitCount();
}

std::string describe(const DesktopTargetIdentityError& error) { return error.localizedDescription(); }

} // namespace

void UIAutomationActionResultSequenceAccumulator::TargetAccumulator::contradiction(
    const DesktopTargetIdentityError& reason) {
    hasContradiction = true;
    if (!conflictError) conflictError = reason;
    mergedReceipt.reset();
    mergedIdentity.reset();
}

void UIAutomationActionResultSequenceAccumulator::TargetAccumulator::record(
    const std::optional<DesktopTargetIdentity>& identity, const std::optional<DesktopActionTargetReceipt>& receipt) {
    ++contributionCount;
    if (!identity && !receipt) {
        ++missingCount;
        hasMissingIdentity = true;
        return;
    }
    if (identity && receipt && !agree(*identity, *receipt)) {
        contradiction(DesktopTargetIdentityError::contradictoryWindowIdentity());
        return;
    }
    const auto candidate = receipt ? *receipt : actionTargetReceipt(*identity);
    if (!mergedReceipt) {
        mergedReceipt = candidate;
    } else if (mergedReceipt->processIdentifier != candidate.processIdentifier) {
        contradiction(DesktopTargetIdentityError::contradictoryProcessIdentifier());
        return;
    } else if (mergedReceipt->processStartIdentity != candidate.processStartIdentity) {
        contradiction(DesktopTargetIdentityError::contradictoryProcessGeneration());
        return;
    } else if (mergedReceipt->windowID && candidate.windowID) {
        if (*mergedReceipt->windowID != *candidate.windowID) {
            contradiction(DesktopTargetIdentityError::contradictoryWindowIdentifier());
            return;
        }
    } else {
        mergedReceipt->windowID.reset();
    }

    if (!identity) {
        hasMissingIdentity = true;
        return;
    }
    if (!mergedIdentity) {
        mergedIdentity = identity;
        return;
    }
    try {
        mergedIdentity = DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve(
            {DesktopTargetIdentity::Evidence(*mergedIdentity), DesktopTargetIdentity::Evidence(*identity)});
    } catch (const DesktopTargetIdentityError& error) {
        contradiction(error);
    } catch (...) {
        contradiction(DesktopTargetIdentityError::contradictoryWindowIdentity());
    }
}

std::optional<DesktopTargetIdentity> UIAutomationActionResultSequenceAccumulator::TargetAccumulator::identity() const {
    if (hasContradiction || missingCount > 0 || hasMissingIdentity || !mergedReceipt) return std::nullopt;
    if (mergedReceipt->windowID) {
        if (mergedIdentity && mergedIdentity->exactWindow() && actionTargetReceipt(*mergedIdentity) == *mergedReceipt)
            return mergedIdentity;
        return std::nullopt;
    }
    if (mergedReceipt->processIdentifier < 1) return std::nullopt;
    return DesktopTargetIdentity(
        ApplicationProcessIdentity{mergedReceipt->processIdentifier, mergedReceipt->processStartIdentity});
}

std::optional<DesktopActionTargetReceipt>
UIAutomationActionResultSequenceAccumulator::TargetAccumulator::projectedReceipt(TargetProjectionPolicy policy) const {
    if (hasContradiction || missingCount > 0) return std::nullopt;
    switch (policy) {
    case TargetProjectionPolicy::commonScope:
        return mergedReceipt;
    case TargetProjectionPolicy::coalescedIdentity:
        if (hasMissingIdentity || !mergedIdentity) return std::nullopt;
        return actionTargetReceipt(*mergedIdentity);
    }
    return std::nullopt;
}

std::optional<DesktopTargetIdentity>
UIAutomationActionResultSequenceAccumulator::TargetAccumulator::projectedIdentity(TargetProjectionPolicy policy) const {
    switch (policy) {
    case TargetProjectionPolicy::commonScope:
        return identity();
    case TargetProjectionPolicy::coalescedIdentity:
        if (hasContradiction || missingCount > 0 || hasMissingIdentity) return std::nullopt;
        return mergedIdentity;
    }
    return std::nullopt;
}

void UIAutomationActionResultSequenceAccumulator::record(const Step& step) { sequence_.record(step); }

void UIAutomationActionResultSequenceAccumulator::record(const Step& step,
                                                         const std::optional<DesktopTargetIdentity>& targetIdentity,
                                                         const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                                                         PhaseAttributionRule attribution) {
    sequence_.record(step);
    recordTargetMetadata(stepDispatched(step), targetIdentity, targetReceipt, attribution);
}

void UIAutomationActionResultSequenceAccumulator::record(
    const std::optional<DesktopActionOutcome>& outcome, const std::optional<DesktopTargetIdentity>& targetIdentity,
    const std::optional<DesktopActionTargetReceipt>& targetReceipt,
    const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence,
    PhaseAttributionRule attribution, std::optional<DesktopActionOutcome::DispatchUnitCount> defaultDispatchedUnitCount) {
    bool dispatched = false;
    if (outcome) {
        sequence_.record(defaultDispatchedUnitCount ? Step::reportedOutcome(*outcome, *defaultDispatchedUnitCount)
                                                    : Step::outcome(*outcome));
        dispatched = outcome->dispatchState().mutationDispatched();
    }
    recordTargetMetadata(dispatched, targetIdentity, targetReceipt, attribution);

    if (!selectedLeafEvidence || selectedLeafEvidence->empty()) return;
    const auto own = phaseTarget(targetIdentity, targetReceipt);
    const bool accepted =
        dispatched && own &&
        std::all_of(selectedLeafEvidence->begin(), selectedLeafEvidence->end(),
                    [&](const auto& item) { return item.isCanonical() && matches(item, *own); });
    if (!accepted) {
        invalidSelectedLeafEvidence_ = true;
        return;
    }
    selectedLeaves_.insert(selectedLeaves_.end(), selectedLeafEvidence->begin(), selectedLeafEvidence->end());
}

void UIAutomationActionResultSequenceAccumulator::recordTargetMetadata(
    bool dispatched, const std::optional<DesktopTargetIdentity>& targetIdentity,
    const std::optional<DesktopActionTargetReceipt>& targetReceipt, PhaseAttributionRule attribution) {
    const auto recordInto = [&](TargetAccumulator& targets) { targets.record(targetIdentity, targetReceipt); };
    switch (attribution) {
    case PhaseAttributionRule::mutationTarget:
        if (dispatched) {
            recordInto(operationTargets_);
            recordInto(mutationTargets_);
        }
        return;
    case PhaseAttributionRule::requiredTarget:
        if (!targetIdentity && !targetReceipt) missingRequiredTarget_ = true;
        if (targetIdentity && targetReceipt && !agree(*targetIdentity, *targetReceipt))
            contradictoryRequiredTarget_ = true;
        [[fallthrough]];
    case PhaseAttributionRule::operationTarget:
        recordInto(operationTargets_);
        if (dispatched) recordInto(mutationTargets_);
        return;
    case PhaseAttributionRule::sequenceTarget:
        recordInto(operationTargets_);
        recordInto(mutationTargets_);
        return;
    case PhaseAttributionRule::targetless:
        forcesTargetlessResult_ = true;
        if (targetIdentity || targetReceipt) targetlessPhaseReturnedTarget_ = true;
        return;
    }
}

UIAutomationActionResultSequenceAccumulator::Resolution UIAutomationActionResultSequenceAccumulator::resolution() const {
    const auto sequenceResolution = sequence_.successResolution();
    Resolution resolution{.outcome = sequenceResolution.outcome,
                          .mutationDisposition = sequenceResolution.mutationDisposition,
                          .targetIdentity = std::nullopt,
                          .targetReceipt = std::nullopt,
                          .mutationTargetReceipt = std::nullopt,
                          .selectedLeafEvidence = std::nullopt,
                          .hasTargetConflict = false,
                          .targetConflictError = std::nullopt};
    // A single phase without any target is no conflict; several phases with one missing are.
    resolution.hasTargetConflict =
        targetlessPhaseReturnedTarget_ || operationTargets_.hasContradiction ||
        (operationTargets_.contributionCount > 1 && operationTargets_.missingCount > 0);
    if (!forcesTargetlessResult_) {
        resolution.targetReceipt = operationTargets_.projectedReceipt(targetProjectionPolicy_);
        if (resolution.targetReceipt && !selectedLeaves_.empty() && allMatch(selectedLeaves_, *resolution.targetReceipt))
            resolution.selectedLeafEvidence = selectedLeaves_;
        resolution.targetIdentity = operationTargets_.projectedIdentity(targetProjectionPolicy_);
        resolution.mutationTargetReceipt = mutationTargets_.projectedReceipt(targetProjectionPolicy_);
    }
    resolution.targetConflictError = operationTargets_.conflictError;
    resolution.hasProhibitedTarget = targetlessPhaseReturnedTarget_;
    resolution.hasMissingRequiredTarget = missingRequiredTarget_;
    resolution.hasContradictoryRequiredTarget = contradictoryRequiredTarget_;
    resolution.hasInvalidSelectedLeafEvidence = invalidSelectedLeafEvidence_;
    return resolution;
}

UIAutomationActionResultSequenceAccumulator::CheckedResolution UIAutomationActionResultSequenceAccumulator::checkedResolution(
    const std::optional<DesktopActionOutcome>& fallbackOutcome, const std::string& operation, bool requiresOutcome,
    bool requiresTarget, bool requiresCompatibleTarget, const std::optional<std::string>& failureMessage,
    const std::string& failureHint) const {
    auto resolution = this->resolution();
    const auto outcome = resolution.outcome ? resolution.outcome : fallbackOutcome;
    const auto message = [&](const char* suffix) { return failureMessage ? *failureMessage : operation + suffix; };
    const auto finish = [&](const DesktopActionFailure& failure) {
        return failure.attributed(resolution.targetReceipt).selectingLeaves(resolution.selectedLeafEvidence);
    };
    const auto fail = [&](std::string text, std::string cause) {
        std::optional<DesktopActionFailure> failure;
        if (outcome) failure = DesktopActionFailure::make(*outcome, text, failureHint, cause);
        if (!failure) {
            failure = DesktopActionFailure::indeterminate(
                outcome ? outcome->route() : DesktopActionOutcome::Route::local,
                outcome ? outcome->delivery() : std::nullopt,
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                failureUnitCount(outcome, resolution.mutationDisposition), text, failureHint, cause);
        }
        throw finish(*failure);
    };

    if (resolution.hasInvalidSelectedLeafEvidence)
        fail(message(" returned invalid selected-leaf evidence."),
             "Selected-leaf evidence requires a dispatched mutation and canonical fields.");
    if (resolution.hasMissingRequiredTarget)
        fail(message(" returned without its required phase target."),
             describe(DesktopTargetIdentityError::missingProcessGeneration()));
    if (resolution.hasContradictoryRequiredTarget)
        fail(message(" returned contradictory identity and receipt for a required phase target."),
             describe(DesktopTargetIdentityError::contradictoryWindowIdentity()));
    if (resolution.hasProhibitedTarget)
        fail(message(" returned a target for a targetless phase."),
             "A globally delivered phase cannot claim exact target attribution.");
    if (requiresCompatibleTarget && resolution.hasTargetConflict)
        fail(message(" returned contradictory phase targets."),
             describe(resolution.targetConflictError.value_or(DesktopTargetIdentityError::contradictoryWindowIdentity())));
    if (requiresTarget && !resolution.targetIdentity)
        fail(message(" returned without its required aggregate target."),
             describe(DesktopTargetIdentityError::missingProcessGeneration()));
    if (requiresOutcome && !outcome) {
        throw finish(DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, std::nullopt,
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, resolution.mutationDisposition.unitCount(),
            message(" returned without a canonical aggregate outcome."), failureHint, std::nullopt));
    }
    return CheckedResolution{std::move(resolution), outcome};
}

DesktopActionFailure UIAutomationActionResultSequenceAccumulator::failure(
    const DesktopActionFailure& combining, const std::string& /*operation*/, bool requiresCompatibleOperationTarget,
    const std::optional<std::string>& message, const std::optional<std::string>& hint,
    const std::optional<std::string>& causeDescription) const {
    const auto combined = sequence_.failure(combining, message.value_or(combining.message()),
                                            hint ? hint : combining.hint(),
                                            causeDescription ? causeDescription : combining.causeDescription());
    const auto receipt = requiresCompatibleOperationTarget ? operationTargetReceipt(combining.targetReceipt())
                                                           : failureTargetReceipt(combining);
    const auto evidence = combinedSelectedLeafEvidence(combining, receipt);
    auto made = DesktopActionFailure::make(combined.outcome(), combined.message(), combined.hint(),
                                           combined.causeDescription(), combining.standardErrorCode(), receipt,
                                           evidence, combining.screenCaptureKitOwnershipDiagnostic());
    PLATFORM_PRECONDITION(made.has_value(), "a combined failure is never confirmed and carries only valid evidence");
    return std::move(*made);
}

DesktopActionFailure UIAutomationActionResultSequenceAccumulator::reconcilingTarget(const DesktopActionFailure& of) const {
    const auto receipt = operationTargetReceipt(of.targetReceipt());
    if (receipt || !of.targetReceipt()) return of.attributed(receipt);
    auto made = DesktopActionFailure::make(of.outcome(), of.message(), of.hint(), of.causeDescription(),
                                           of.standardErrorCode(), std::nullopt, std::nullopt,
                                           of.screenCaptureKitOwnershipDiagnostic());
    PLATFORM_PRECONDITION(made.has_value(), "a failure's outcome is never confirmed");
    return std::move(*made);
}

std::optional<DesktopActionTargetReceipt> UIAutomationActionResultSequenceAccumulator::operationTargetReceipt(
    const std::optional<DesktopActionTargetReceipt>& combining) const {
    if (forcesTargetlessResult_) return std::nullopt;
    auto targets = operationTargets_;
    if (combining) targets.record(std::nullopt, combining);
    return targets.projectedReceipt(targetProjectionPolicy_);
}

std::optional<DesktopActionTargetReceipt>
UIAutomationActionResultSequenceAccumulator::failureTargetReceipt(const DesktopActionFailure& failure) const {
    if (forcesTargetlessResult_) return std::nullopt;
    const auto resolution = this->resolution();
    const auto& a = resolution.targetReceipt;
    const auto& b = failure.targetReceipt();
    const bool failingDispatched = failure.outcome().dispatchState().mutationDispatched();
    if (!resolution.mutationDisposition.mutationDispatched()) {
        if (failingDispatched) return b;
        if (resolution.hasTargetConflict) return std::nullopt;
        if (!a) return b;
        if (!b) return a;
        return reconcile(*a, *b);
    }
    if (!failingDispatched) return a;
    if (!a || !b) return std::nullopt;
    return reconcile(*a, *b);
}

std::optional<std::vector<DesktopSelectedLeafEvidence>>
UIAutomationActionResultSequenceAccumulator::combinedSelectedLeafEvidence(
    const DesktopActionFailure& failure, const std::optional<DesktopActionTargetReceipt>& targetReceipt) const {
    auto items = selectedLeaves_;
    const auto& own = failure.selectedLeafEvidence();
    if (own) items.insert(items.end(), own->begin(), own->end());
    if (items.empty() || !targetReceipt) return std::nullopt;
    const bool valid = std::all_of(items.begin(), items.end(), [&](const auto& item) {
        return item.isCanonical() && matches(item, *targetReceipt);
    });
    if (!valid) return std::nullopt;
    if (own && !own->empty()) {
        if (!failure.outcome().dispatchState().mutationDispatched() || !failure.targetReceipt() ||
            !allMatch(*own, *failure.targetReceipt()))
            return std::nullopt;
    }
    return items;
}

} // namespace tovik::automation
