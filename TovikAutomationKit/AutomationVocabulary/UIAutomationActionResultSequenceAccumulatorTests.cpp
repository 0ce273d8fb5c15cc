#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSequenceAccumulator.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Accumulator = UIAutomationActionResultSequenceAccumulator;
using Policy = Accumulator::TargetProjectionPolicy;
using Rule = Accumulator::PhaseAttributionRule;
using Outcome = DesktopActionOutcome;
using Route = Outcome::Route;
using Delivery = Outcome::Delivery;
using Count = Outcome::DispatchUnitCount;
using Receipt = DesktopActionTargetReceipt;
using MaybeIdentity = std::optional<DesktopTargetIdentity>;
using MaybeReceipt = std::optional<Receipt>;
using Leaves = std::vector<DesktopSelectedLeafEvidence>;

const Delivery kWindowEvents{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background};
const Receipt kWindowReceipt{kPid, kStart, kWindowID};
const Receipt kProcessReceipt{kPid, kStart, std::nullopt};
const Receipt kOtherProcessReceipt{kPid + 1, kStart, std::nullopt};
const Outcome kChange = Outcome::confirmedChange(Route::bridge, kWindowEvents, Count::make(2));
const Outcome kNoChange = Outcome::confirmedNoChange(Route::local);
const Outcome kRefused = Outcome::refused(Route::local, Outcome::RefusalReason::targetUnavailable);
const Outcome kUnverified = Outcome::dispatchedUnverified(
    Route::bridge, kWindowEvents, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::make(1));

DesktopSelectedLeafEvidence leaf(Receipt receipt = kWindowReceipt) {
    return DesktopSelectedLeafEvidence(DesktopSelectedLeafEvidence::Kind::menuBarItem, "clock",
                                       DesktopSelectedLeafEvidence::MatchKind::exact, receipt, 0, "Clock",
                                       std::nullopt, "AXMenuBarItem", std::nullopt, platform::Rect(10, 0, 40, 22),
                                       DesktopSelectedLeafEvidence::digestCandidateSet({"Clock"}), 1, 1, false);
}

std::string describeError(const DesktopTargetIdentityError& error) { return error.localizedDescription(); }

struct Phase {
    std::optional<Outcome> outcome = kNoChange;
    MaybeIdentity identity = std::nullopt;
    MaybeReceipt receipt = std::nullopt;
    Rule rule = Rule::sequenceTarget;
    std::optional<Leaves> leaves = std::nullopt;
};

Accumulator accumulate(Policy policy, const std::vector<Phase>& phases) {
    Accumulator accumulator(policy);
    for (const auto& phase : phases)
        accumulator.record(phase.outcome, phase.identity, phase.receipt, phase.leaves, phase.rule, std::nullopt);
    return accumulator;
}

TEST(UIAutomationActionResultSequenceAccumulator, ProjectsOnlyTargetsThePhasesAgreeOn) {
    using Error = DesktopTargetIdentityError;
    struct Case {
        std::string name;
        Policy policy;
        std::vector<Phase> phases;
        MaybeReceipt receipt;
        MaybeIdentity identity;
        bool conflict;
        std::optional<Error> conflictError;
    };
    const std::vector<Case> cases = {
        {"nothing recorded", Policy::commonScope, {}, std::nullopt, std::nullopt, false, std::nullopt},
        {"window with its receipt, common scope", Policy::commonScope,
         {{.identity = windowTarget(), .receipt = kWindowReceipt}}, kWindowReceipt, windowTarget(), false, std::nullopt},
        {"window with its receipt, coalesced", Policy::coalescedIdentity,
         {{.identity = windowTarget(), .receipt = kWindowReceipt}}, kWindowReceipt, windowTarget(), false, std::nullopt},
        {"window then a process receipt, common scope", Policy::commonScope,
         {{.identity = windowTarget()}, {.receipt = kProcessReceipt}}, kProcessReceipt, std::nullopt, false,
         std::nullopt},
        {"window then a process receipt, coalesced", Policy::coalescedIdentity,
         {{.identity = windowTarget()}, {.receipt = kProcessReceipt}}, std::nullopt, std::nullopt, false,
         std::nullopt},
        {"process then window narrows to a new process identity", Policy::commonScope,
         {{.identity = processTarget()}, {.identity = windowTarget()}}, kProcessReceipt, processTarget(), false,
         std::nullopt},
        {"two processes", Policy::commonScope,
         {{.identity = processTarget()}, {.identity = processTarget(kPid + 1)}}, std::nullopt, std::nullopt, true,
         Error::contradictoryProcessIdentifier()},
        {"two generations", Policy::commonScope,
         {{.identity = processTarget()}, {.receipt = Receipt{kPid, kStart + 1, std::nullopt}}}, std::nullopt,
         std::nullopt, true, Error::contradictoryProcessGeneration()},
        {"two windows", Policy::commonScope,
         {{.receipt = kWindowReceipt}, {.receipt = Receipt{kPid, kStart, kWindowID + 1}}}, std::nullopt, std::nullopt,
         true, Error::contradictoryWindowIdentifier()},
        {"the first reason wins and nothing is projected again", Policy::commonScope,
         {{.identity = processTarget()}, {.identity = processTarget(kPid + 1)}, {.receipt = kWindowReceipt},
          {.receipt = Receipt{kPid, kStart + 1, std::nullopt}}},
         std::nullopt, std::nullopt, true, Error::contradictoryProcessIdentifier()},
        {"a phase with no target beside a targeted one", Policy::commonScope,
         {{.identity = windowTarget()}, {}}, std::nullopt, std::nullopt, true, std::nullopt},
        {"a single phase with no target", Policy::commonScope, {{}}, std::nullopt, std::nullopt, false, std::nullopt},
        {"process identity with a window receipt", Policy::commonScope,
         {{.identity = processTarget(), .receipt = kWindowReceipt}}, std::nullopt, std::nullopt, true,
         Error::contradictoryWindowIdentity()},
        {"undispatched mutation phase is not recorded", Policy::commonScope,
         {{.identity = windowTarget()}, {.identity = processTarget(kPid + 1), .rule = Rule::mutationTarget}},
         kWindowReceipt, windowTarget(), false, std::nullopt},
        {"targetless phase removes the target", Policy::commonScope,
         {{.identity = windowTarget()}, {.rule = Rule::targetless}}, std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolution = accumulate(c.policy, c.phases).resolution();
        EXPECT_EQ(resolution.targetReceipt, c.receipt);
        EXPECT_EQ(resolution.targetIdentity, c.identity);
        EXPECT_EQ(resolution.hasTargetConflict, c.conflict);
        EXPECT_EQ(resolution.targetConflictError, c.conflictError);
    }
}

TEST(UIAutomationActionResultSequenceAccumulator, MutationTargetFollowsDispatchedPhases) {
    auto accumulator = accumulate(Policy::commonScope, {{.outcome = kRefused, .identity = processTarget(kPid + 1),
                                                         .rule = Rule::operationTarget},
                                                        {.outcome = kChange, .identity = windowTarget(),
                                                         .rule = Rule::operationTarget}});
    auto resolution = accumulator.resolution();
    EXPECT_EQ(resolution.mutationTargetReceipt, kWindowReceipt);
    EXPECT_EQ(resolution.targetReceipt, std::nullopt);
    EXPECT_TRUE(resolution.mutationDisposition.mutationDispatched());
}

TEST(UIAutomationActionResultSequenceAccumulator, EvidenceIsKeptOnlyFromDispatchedPhasesInsideTheTarget) {
    const Leaves leaves{leaf()};
    // Narrowing to the process keeps evidence of the same generation.
    auto narrowed = accumulate(Policy::commonScope, {{.outcome = kChange, .identity = windowTarget(), .leaves = leaves},
                                                     {.receipt = kProcessReceipt}})
                        .resolution();
    EXPECT_EQ(narrowed.selectedLeafEvidence, leaves);
    EXPECT_FALSE(narrowed.hasInvalidSelectedLeafEvidence);

    const std::vector<std::pair<std::string, Phase>> invalid = {
        {"not dispatched", {.outcome = kNoChange, .identity = windowTarget(), .leaves = leaves}},
        {"no own target", {.outcome = kChange, .leaves = leaves}},
        {"identity and receipt disagree",
         {.outcome = kChange, .identity = processTarget(), .receipt = kWindowReceipt, .leaves = leaves}},
        {"another window", {.outcome = kChange, .receipt = Receipt{kPid, kStart, kWindowID + 1}, .leaves = leaves}},
        {"undispatched mutation phase", {.outcome = kNoChange, .identity = windowTarget(), .rule = Rule::mutationTarget,
                                         .leaves = leaves}},
    };
    for (const auto& [name, phase] : invalid) {
        SCOPED_TRACE(name);
        const auto resolution = accumulate(Policy::commonScope, {phase}).resolution();
        EXPECT_TRUE(resolution.hasInvalidSelectedLeafEvidence);
        EXPECT_EQ(resolution.selectedLeafEvidence, std::nullopt);
    }
}

TEST(UIAutomationActionResultSequenceAccumulator, ResultChecksRunInOrderWithExactTexts) {
    struct Case {
        std::string name;
        std::vector<Phase> phases;
        bool requiresOutcome, requiresTarget, requiresCompatibleTarget;
        std::optional<std::string> failureMessage;
        std::string message;
        std::optional<std::string> cause;
    };
    const auto missing = describeError(DesktopTargetIdentityError::missingProcessGeneration());
    const auto contradictory = describeError(DesktopTargetIdentityError::contradictoryWindowIdentity());
    const std::vector<Case> cases = {
        {"invalid evidence before everything",
         {{.outcome = kNoChange, .identity = windowTarget(), .rule = Rule::targetless, .leaves = Leaves{leaf()}}},
         true, true, true, std::nullopt, "Click returned invalid selected-leaf evidence.",
         "Selected-leaf evidence requires a dispatched mutation and canonical fields."},
        {"missing required target", {{.rule = Rule::requiredTarget}}, false, false, false, std::nullopt,
         "Click returned without its required phase target.", missing},
        {"contradictory required target",
         {{.identity = processTarget(), .receipt = kWindowReceipt, .rule = Rule::requiredTarget}}, false, false, false,
         std::nullopt, "Click returned contradictory identity and receipt for a required phase target.", contradictory},
        {"target of a targetless phase", {{.identity = windowTarget(), .rule = Rule::targetless}}, false, false, false,
         std::nullopt, "Click returned a target for a targetless phase.",
         "A globally delivered phase cannot claim exact target attribution."},
        {"contradictory phase targets", {{.identity = processTarget()}, {.identity = processTarget(kPid + 1)}}, false,
         false, true, std::nullopt, "Click returned contradictory phase targets.",
         describeError(DesktopTargetIdentityError::contradictoryProcessIdentifier())},
        {"conflict of a missing target", {{.identity = processTarget()}, {}}, false, false, true, std::nullopt,
         "Click returned contradictory phase targets.", contradictory},
        {"missing aggregate target", {{.receipt = kProcessReceipt}}, false, true, false, "Custom words.",
         "Custom words.", missing},
        {"missing outcome", {}, true, false, false, std::nullopt,
         "Click returned without a canonical aggregate outcome.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto accumulator = accumulate(Policy::commonScope, c.phases);
        const auto failure = thrown<DesktopActionFailure>([&] {
            (void)accumulator.result(0, std::nullopt, "Click", c.requiresOutcome, c.requiresTarget,
                                     c.requiresCompatibleTarget, c.failureMessage, "Observe first.");
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->causeDescription(), c.cause);
        EXPECT_EQ(failure->hint(), "Observe first.");
        EXPECT_EQ(failure->standardErrorCode(), std::nullopt);
        EXPECT_NE(failure->outcome().state(), Outcome::State::confirmedChange);
        EXPECT_NE(failure->outcome().state(), Outcome::State::confirmedNoChange);
    }
}

TEST(UIAutomationActionResultSequenceAccumulator, FailuresWithoutAConfirmedOutcomeKeepTheDispatch) {
    // Nothing recorded: indeterminate on the local route without delivery, units or receipt.
    const auto empty = thrown<DesktopActionFailure>(
        [] { (void)Accumulator(Policy::commonScope).result(0, std::nullopt, "Type", true, false, false, std::nullopt, "h"); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->outcome(), Outcome::indeterminate(Route::local, std::nullopt,
                                                       Outcome::IndeterminateEvidence::completionUnknown, std::nullopt));
    EXPECT_EQ(empty->targetReceipt(), std::nullopt);

    // A confirmed change cannot ride a failure: indeterminate with its route, delivery and units,
    // attributed to the aggregate receipt.
    auto changed = accumulate(Policy::commonScope, {{.outcome = kChange, .identity = processTarget()}});
    changed.record(std::optional<Outcome>(kChange), processTarget(), std::nullopt, std::nullopt, Rule::targetless,
                   std::nullopt);
    const auto prohibited = thrown<DesktopActionFailure>(
        [&] { (void)changed.result(0, std::nullopt, "Type", false, false, false, std::nullopt, "h"); });
    ASSERT_TRUE(prohibited);
    EXPECT_EQ(prohibited->outcome(),
              Outcome::indeterminate(Route::bridge, kWindowEvents, Outcome::IndeterminateEvidence::completionUnknown,
                                     Count::make(4)));
    EXPECT_EQ(prohibited->targetReceipt(), std::nullopt);

    // Passing checks return the aggregate.
    const auto result = accumulate(Policy::commonScope, {{.outcome = kUnverified, .identity = windowTarget()}})
                            .result(std::string("ok"), std::nullopt, "Type", true, true, true, std::nullopt, "h");
    EXPECT_EQ(result.payload, "ok");
    EXPECT_EQ(result.outcome, kUnverified);
    EXPECT_EQ(result.targetIdentity, windowTarget());
}

DesktopActionFailure phaseFailure(const Outcome& outcome, MaybeReceipt receipt) {
    return *DesktopActionFailure::make(outcome, "Phase failed.", "Phase hint.", "Phase cause.",
                                       StandardErrorCode::captureFailed, receipt);
}

TEST(UIAutomationActionResultSequenceAccumulator, FailureTargetFollowsEarlierAndFailingDispatch) {
    struct Case {
        std::string name;
        std::vector<Phase> phases;
        DesktopActionFailure failing;
        MaybeReceipt receipt;
    };
    const std::vector<Case> cases = {
        {"nothing earlier, failing phase dispatched", {{.identity = processTarget(kPid + 1)}},
         phaseFailure(kUnverified, kWindowReceipt), kWindowReceipt},
        {"nothing earlier, conflict", {{.identity = processTarget()}, {.identity = processTarget(kPid + 1)}},
         phaseFailure(kRefused, kWindowReceipt), std::nullopt},
        {"nothing earlier, no aggregate", {}, phaseFailure(kRefused, kWindowReceipt), kWindowReceipt},
        {"nothing earlier, no failing receipt", {{.identity = windowTarget()}}, phaseFailure(kRefused, std::nullopt),
         kWindowReceipt},
        {"nothing earlier, reconciled to the process", {{.identity = windowTarget()}},
         phaseFailure(kRefused, kProcessReceipt), kProcessReceipt},
        {"earlier dispatch, failing phase did not", {{.outcome = kChange, .identity = windowTarget()}},
         phaseFailure(kRefused, kOtherProcessReceipt), kWindowReceipt},
        {"earlier dispatch, both dispatched on other processes", {{.outcome = kChange, .identity = windowTarget()}},
         phaseFailure(kUnverified, kOtherProcessReceipt),
         std::nullopt},
        {"earlier dispatch, failing phase without receipt", {{.outcome = kChange, .identity = windowTarget()}},
         phaseFailure(kUnverified, std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto accumulator = accumulate(Policy::commonScope, c.phases);
        const auto failure = accumulator.failure(c.failing, "Click", false, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(failure.targetReceipt(), c.receipt);
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::captureFailed);
    }

    // An earlier dispatch survives a failing phase that did nothing, with the given words.
    const auto afterChange = accumulate(Policy::commonScope, {{.outcome = kChange, .identity = windowTarget()}})
                                 .failure(phaseFailure(kRefused, std::nullopt), "Click", true, "Stopped.",
                                          std::nullopt, std::nullopt);
    EXPECT_TRUE(afterChange.outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(afterChange.message(), "Stopped.");
    EXPECT_EQ(afterChange.hint(), "Phase hint.");
    // Nothing earlier dispatched: the phase's own words stay.
    const auto untouched = accumulate(Policy::commonScope, {{.identity = windowTarget()}})
                               .failure(phaseFailure(kRefused, std::nullopt), "Click", true, "Stopped.", "Other.",
                                        std::nullopt);
    EXPECT_EQ(untouched.message(), "Phase failed.");
    EXPECT_EQ(untouched.outcome(), kRefused);

    // Under coalesced identity a failure's receipt is a contribution without identity.
    const auto coalesced = accumulate(Policy::coalescedIdentity, {{.identity = windowTarget()}})
                               .failure(phaseFailure(kRefused, kWindowReceipt), "Click", true, std::nullopt,
                                        std::nullopt, std::nullopt);
    EXPECT_EQ(coalesced.targetReceipt(), std::nullopt);
}

TEST(UIAutomationActionResultSequenceAccumulator, FailureEvidenceMustLieInsideItsTarget) {
    const auto withLeaves = [](MaybeReceipt receipt, const Outcome& outcome) {
        return phaseFailure(outcome, receipt).selectingLeaves(Leaves{leaf()});
    };
    const auto accepted = accumulate(Policy::commonScope, {{.identity = windowTarget()}})
                              .failure(withLeaves(kWindowReceipt, kUnverified), "Click", true, std::nullopt,
                                       std::nullopt, std::nullopt);
    EXPECT_EQ(accepted.selectedLeafEvidence(), Leaves{leaf()});
    const auto foreign = accumulate(Policy::commonScope, {{.identity = processTarget(kPid + 1)}})
                             .failure(withLeaves(kWindowReceipt, kUnverified), "Click", true, std::nullopt,
                                      std::nullopt, std::nullopt);
    EXPECT_EQ(foreign.selectedLeafEvidence(), std::nullopt);
}

TEST(UIAutomationActionResultSequenceAccumulator, ReconcilingTargetDropsAForeignReceiptAndFillsAMissingOne) {
    const auto accumulator = accumulate(Policy::commonScope, {{.identity = windowTarget()}});
    const auto foreign = phaseFailure(kUnverified, kOtherProcessReceipt).selectingLeaves(Leaves{leaf(kOtherProcessReceipt)});
    const auto dropped = accumulator.reconcilingTarget(foreign);
    EXPECT_EQ(dropped.targetReceipt(), std::nullopt);
    EXPECT_EQ(dropped.selectedLeafEvidence(), std::nullopt);
    EXPECT_EQ(dropped.outcome(), kUnverified);
    EXPECT_EQ(dropped.message(), "Phase failed.");
    EXPECT_EQ(dropped.causeDescription(), "Phase cause.");
    EXPECT_EQ(dropped.standardErrorCode(), StandardErrorCode::captureFailed);

    EXPECT_EQ(accumulator.reconcilingTarget(phaseFailure(kRefused, std::nullopt)).targetReceipt(), kWindowReceipt);
    EXPECT_EQ(accumulator.reconcilingTarget(phaseFailure(kRefused, kProcessReceipt)).targetReceipt(), kProcessReceipt);
    EXPECT_EQ(accumulate(Policy::coalescedIdentity, {{.identity = windowTarget()}})
                  .reconcilingTarget(phaseFailure(kRefused, kWindowReceipt))
                  .targetReceipt(),
              std::nullopt);
}

} // namespace
} // namespace tovik::automation
