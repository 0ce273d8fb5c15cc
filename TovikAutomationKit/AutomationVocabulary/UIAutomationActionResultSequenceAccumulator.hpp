#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionMutationDisposition.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::automation {

// Folds the phases of one multi-phase operation into one reply: one outcome, the target every
// contributing phase agrees on, the target of the phases that (may have) mutated, and the
// selected-leaf evidence that still lies inside that target. It never claims a target the phases
// disagree on, and a failure after a dispatched phase keeps that dispatch.
class UIAutomationActionResultSequenceAccumulator {
public:
#define TOVIK_TARGET_PROJECTION_POLICY_CASES(X) X(commonScope, "commonScope") X(coalescedIdentity, "coalescedIdentity")
    PLATFORM_NESTED_ENUM(TargetProjectionPolicy, TOVIK_TARGET_PROJECTION_POLICY_CASES)
#undef TOVIK_TARGET_PROJECTION_POLICY_CASES

#define TOVIK_PHASE_ATTRIBUTION_RULE_CASES(X)                                                                \
    X(mutationTarget, "mutationTarget")                                                                      \
    X(operationTarget, "operationTarget")                                                                    \
    X(sequenceTarget, "sequenceTarget")                                                                      \
    X(requiredTarget, "requiredTarget")                                                                      \
    X(targetless, "targetless")
    PLATFORM_NESTED_ENUM(PhaseAttributionRule, TOVIK_PHASE_ATTRIBUTION_RULE_CASES)
#undef TOVIK_PHASE_ATTRIBUTION_RULE_CASES

    struct Resolution {
        std::optional<DesktopActionOutcome> outcome;
        DesktopActionMutationDisposition mutationDisposition;
        std::optional<DesktopTargetIdentity> targetIdentity;
        std::optional<DesktopActionTargetReceipt> targetReceipt;
        std::optional<DesktopActionTargetReceipt> mutationTargetReceipt;
        std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence;
        bool hasTargetConflict = false;
        std::optional<DesktopTargetIdentityError> targetConflictError;
        bool hasProhibitedTarget = false;
        bool hasMissingRequiredTarget = false;
        bool hasContradictoryRequiredTarget = false;
        bool hasInvalidSelectedLeafEvidence = false;
    };

    explicit UIAutomationActionResultSequenceAccumulator(TargetProjectionPolicy targetProjectionPolicy)
        : targetProjectionPolicy_(targetProjectionPolicy) {}

    // Folds the step only; no target is recorded.
    void record(const DesktopActionSequenceAccumulator::Step& step);
    void record(const DesktopActionSequenceAccumulator::Step& step,
                const std::optional<DesktopTargetIdentity>& targetIdentity,
                const std::optional<DesktopActionTargetReceipt>& targetReceipt, PhaseAttributionRule attribution);
    void record(const std::optional<DesktopActionOutcome>& outcome,
                const std::optional<DesktopTargetIdentity>& targetIdentity,
                const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence,
                PhaseAttributionRule attribution,
                std::optional<DesktopActionOutcome::DispatchUnitCount> defaultDispatchedUnitCount);
    template <typename Payload>
    void record(const UIAutomationActionResult<Payload>& result, PhaseAttributionRule attribution,
                std::optional<DesktopActionOutcome::DispatchUnitCount> defaultDispatchedUnitCount) {
        record(result.outcome, result.targetIdentity, std::nullopt, result.selectedLeafEvidence, attribution,
               defaultDispatchedUnitCount);
    }

    DesktopActionSequenceAccumulator::Resolution sequenceResolution() const {
        return sequence_.successResolution();
    }
    // Recomputed on every call.
    Resolution resolution() const;

    // The aggregate result of `payload`; throws `DesktopActionFailure` when a check fails.
    template <typename Payload>
    UIAutomationActionResult<Payload> result(Payload payload, const std::optional<DesktopActionOutcome>& fallbackOutcome,
                                             const std::string& operation, bool requiresOutcome, bool requiresTarget,
                                             bool requiresCompatibleTarget,
                                             const std::optional<std::string>& failureMessage,
                                             const std::string& failureHint) const {
        auto checked = checkedResolution(fallbackOutcome, operation, requiresOutcome, requiresTarget,
                                         requiresCompatibleTarget, failureMessage, failureHint);
        return UIAutomationActionResult<Payload>(std::move(payload), std::move(checked.outcome),
                                                 std::move(checked.resolution.targetIdentity),
                                                 std::move(checked.resolution.selectedLeafEvidence));
    }

    // The operation's failure when the phase failed with `combining`; the earlier phases'
    // dispatch is kept.
    DesktopActionFailure failure(const DesktopActionFailure& combining, const std::string& operation,
                                 bool requiresCompatibleOperationTarget, const std::optional<std::string>& message,
                                 const std::optional<std::string>& hint,
                                 const std::optional<std::string>& causeDescription) const;

    // `failure` with its target reconciled with the recorded operation targets.
    DesktopActionFailure reconcilingTarget(const DesktopActionFailure& of) const;

private:
    struct TargetAccumulator {
        std::int64_t contributionCount = 0;
        std::int64_t missingCount = 0;
        bool hasContradiction = false;
        std::optional<DesktopTargetIdentityError> conflictError;
        std::optional<DesktopActionTargetReceipt> mergedReceipt;
        std::optional<DesktopTargetIdentity> mergedIdentity;
        bool hasMissingIdentity = false;

        void record(const std::optional<DesktopTargetIdentity>& identity,
                    const std::optional<DesktopActionTargetReceipt>& receipt);
        std::optional<DesktopTargetIdentity> identity() const;
        std::optional<DesktopActionTargetReceipt> projectedReceipt(TargetProjectionPolicy policy) const;
        std::optional<DesktopTargetIdentity> projectedIdentity(TargetProjectionPolicy policy) const;

    private:
        void contradiction(const DesktopTargetIdentityError& reason);
    };

    struct CheckedResolution {
        Resolution resolution;
        std::optional<DesktopActionOutcome> outcome;
    };

    CheckedResolution checkedResolution(const std::optional<DesktopActionOutcome>& fallbackOutcome,
                                        const std::string& operation, bool requiresOutcome, bool requiresTarget,
                                        bool requiresCompatibleTarget, const std::optional<std::string>& failureMessage,
                                        const std::string& failureHint) const;
    void recordTargetMetadata(bool dispatched, const std::optional<DesktopTargetIdentity>& targetIdentity,
                              const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                              PhaseAttributionRule attribution);
    std::optional<DesktopActionTargetReceipt>
    operationTargetReceipt(const std::optional<DesktopActionTargetReceipt>& combining) const;
    std::optional<DesktopActionTargetReceipt> failureTargetReceipt(const DesktopActionFailure& failure) const;
    std::optional<std::vector<DesktopSelectedLeafEvidence>>
    combinedSelectedLeafEvidence(const DesktopActionFailure& failure,
                                 const std::optional<DesktopActionTargetReceipt>& targetReceipt) const;

    DesktopActionSequenceAccumulator sequence_;
    TargetAccumulator operationTargets_;
    TargetAccumulator mutationTargets_;
    std::vector<DesktopSelectedLeafEvidence> selectedLeaves_;
    bool forcesTargetlessResult_ = false;
    bool targetlessPhaseReturnedTarget_ = false;
    bool missingRequiredTarget_ = false;
    bool contradictoryRequiredTarget_ = false;
    bool invalidSelectedLeafEvidence_ = false;
    TargetProjectionPolicy targetProjectionPolicy_;
};

} // namespace tovik::automation
