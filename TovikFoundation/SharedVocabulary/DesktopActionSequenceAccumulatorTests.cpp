/*
 * Checks the folding of steps and batches against fixed inputs and expected values built by hand.
 * The accumulator tests record a list of steps and compare the resolution or failure that comes
 * out, while the batch tests call the static functions directly. The larger rule sets are tables
 * whose rows share one loop, with the row name put into the trace so that a failing row can be
 * found. Smaller tests cover the disposition and result types, the failure texts and the rejected
 * counts. The helpers at the top keep no changing state, so the tests don't depend on their order.
 */
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/SharedVocabularyTesting.hpp"

namespace tovik {
namespace {

using Accumulator = DesktopActionSequenceAccumulator;
using Step = Accumulator::Step;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Count = Outcome::DispatchUnitCount;
using Disposition = DesktopActionMutationDisposition;
using Failure = DesktopActionFailure;
using R = Outcome::Route;
using UE = Outcome::DispatchedUnverifiedEvidence;
using IE = Outcome::IndeterminateEvidence;
using Reason = Outcome::RefusalReason;

// This and the next delivery differ in both mechanism and mode, so merging them exercises both
// rules at once: the result must be composite and foreground.
const Delivery kAxBackground{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
const Delivery kEventsForeground{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::foreground};
// Two steps with this same delivery must keep it as it is and not turn composite.
const Delivery kEventsBackground{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background};

// Dereferences the optional from make without a check, so pass only values that make accepts.
Count count(std::int64_t value) { return *Count::make(value); }

// Records the steps in list order into a new accumulator, so its step count must equal the list
// size.
Accumulator folded(const std::vector<Step>& steps) {
    Accumulator accumulator;
    for (const Step& step : steps) accumulator.record(step);
    return accumulator;
}

// Returns equal evidence on each call, which lets a test put one copy into a failure and compare
// the result with another.
DesktopSelectedLeafEvidence leaf() {
    return DesktopSelectedLeafEvidence(DesktopSelectedLeafEvidence::Kind::menuBarItem, "clock",
                                       DesktopSelectedLeafEvidence::MatchKind::exact,
                                       DesktopActionTargetReceipt{300, 4, std::nullopt}, 0, "Clock", std::nullopt,
                                       "AXMenuBarItem", std::nullopt, platform::Rect(10, 0, 40, 22),
                                       DesktopSelectedLeafEvidence::digestCandidateSet({"Clock"}), 1, 1, false);
}

// Dispositions

TEST(DesktopActionMutationDisposition, FollowsTheDispatchState) {
    using DS = Outcome::DispatchState;
    // A disposition can be built straight from a dispatch state and must keep both its kind and
    // its count.
    EXPECT_EQ(Disposition(DS::dispatched(count(2))), Disposition::definite(count(2)));
    EXPECT_EQ(Disposition(DS::mayHaveDispatched(std::nullopt)), Disposition::possible(std::nullopt));
    EXPECT_EQ(Disposition(DS::none()), Disposition::none());
    // A missing count says nothing about whether something was sent, so a definite dispatch
    // without a number is still a dispatch.
    EXPECT_TRUE(Disposition::definite(std::nullopt).mutationDispatched());
    EXPECT_TRUE(Disposition::possible(count(1)).mutationDispatched());
    EXPECT_FALSE(Disposition::none().mutationDispatched());
    EXPECT_EQ(Disposition::possible(count(3)).unitCount(), count(3));
    EXPECT_EQ(Disposition::none().unitCount(), std::nullopt);
    // Equal counts aren't enough for equality; certainty is part of the value.
    EXPECT_NE(Disposition::definite(count(1)), Disposition::possible(count(1)));
}

TEST(DesktopActionResult, CarriesPayloadAndOutcome) {
    const DesktopActionResult<std::string> result("clicked", Outcome::confirmedNoChange(R::local));
    EXPECT_EQ(result.payload, "clicked");
    EXPECT_EQ(result.outcome, Outcome::confirmedNoChange(R::local));
    // The one-argument constructor is constrained to the monostate payload, so this line also
    // checks that the default template argument meets that constraint.
    const DesktopActionResult<> empty(std::optional<Outcome>{});
    EXPECT_EQ(empty.outcome, std::nullopt);
}

// Success resolution

TEST(SequenceAccumulator, NewAccumulatorResolvesToNothingSafe) {
    // No step was recorded, yet the flags about reported outcomes start out true. The checks below
    // make sure that this state doesn't resolve to a confirmed outcome.
    const Accumulator accumulator;
    EXPECT_EQ(accumulator.completedStepCount(), 0);
    const auto resolution = accumulator.successResolution();
    EXPECT_EQ(resolution.outcome, std::nullopt);
    EXPECT_EQ(resolution.mutationDisposition, Disposition::none());
    EXPECT_FALSE(resolution.mutationDispatched());
    // With no outcome the answer comes from the disposition, and none means that a retry is safe.
    EXPECT_TRUE(resolution.retrySafe());
    EXPECT_FALSE(resolution.requiresFreshObservation());
}

// Outcome and disposition are separate columns because they can differ in detail. The first row
// expects an outcome without a count beside a disposition of definite 1: the default fills the
// folded count, while a single confirmed outcome is returned untouched.
TEST(SequenceAccumulator, ResolutionTable) {
    // Adding 1 to this overflows the checked sum, which must give an unknown count and not a
    // wrapped number.
    const auto maxCount = count(std::numeric_limits<std::int64_t>::max());
    struct Case {
        std::string name;
        std::vector<Step> steps;
        // Empty means that no outcome may be built, which isn't the same as nothing sent: two
        // dispatches on different routes expect no outcome but definite 2.
        std::optional<Outcome> expected;
        Disposition disposition;
    };
    // Several rows show that a lost value stays lost. In the three-step row the routes run local,
    // bridge, local: the second step makes the route unavailable and the third can't restore it,
    // while the units still add up to 3. In the composite row 1 and 2 units give 3, the two
    // mechanisms merge into composite, and foreground wins over background.
    const std::vector<Case> cases = {
        {"one confirmed change is returned as is, without a default count",
         {Step::reportedOutcome(Outcome::confirmedChange(R::bridge, kAxBackground, std::nullopt), count(1))},
         Outcome::confirmedChange(R::bridge, kAxBackground, std::nullopt), Disposition::definite(count(1))},
        {"one confirmed no change", {Step::outcome(Outcome::confirmedNoChange(R::bridge))},
         Outcome::confirmedNoChange(R::bridge), Disposition::none()},
        {"two confirmed changes sum their counts",
         {Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, count(2))),
          Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, count(3)))},
         Outcome::confirmedChange(R::local, kAxBackground, count(5)), Disposition::definite(count(5))},
        {"a missing count makes the sum unknown",
         {Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, count(2))),
          Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, std::nullopt))},
         Outcome::confirmedChange(R::local, kAxBackground, std::nullopt), Disposition::definite(std::nullopt)},
        {"an overflowing sum is unknown",
         {Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, maxCount)),
          Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, count(1)))},
         Outcome::confirmedChange(R::local, kAxBackground, std::nullopt), Disposition::definite(std::nullopt)},
        {"confirmed no change beside a confirmed change",
         {Step::outcome(Outcome::confirmedNoChange(R::local)),
          Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, count(1)))},
         Outcome::confirmedChange(R::local, kAxBackground, count(1)), Disposition::definite(count(1))},
        {"receiptless steps merge into a composite foreground delivery",
         {Step::dispatched(R::local, kAxBackground, count(1)), Step::dispatched(R::local, kEventsForeground, count(2))},
         Outcome::dispatchedUnverified(R::local, Delivery{Delivery::Mechanism::composite, Delivery::Mode::foreground},
                                       UE::deliveryAccepted, count(3)),
         Disposition::definite(count(3))},
        {"same mechanism, background only",
         {Step::dispatched(R::bridge, kEventsBackground, std::nullopt),
          Step::dispatched(R::bridge, kEventsBackground, std::nullopt)},
         Outcome::dispatchedUnverified(R::bridge, kEventsBackground, UE::deliveryAccepted, std::nullopt),
         Disposition::definite(std::nullopt)},
        {"dispatches on two routes have no common route",
         {Step::dispatched(R::local, kAxBackground, count(1)), Step::dispatched(R::bridge, kAxBackground, count(1))},
         std::nullopt, Disposition::definite(count(2))},
        {"a mismatched route stays lost",
         {Step::dispatched(R::local, kAxBackground, count(1)), Step::dispatched(R::bridge, kAxBackground, count(1)),
          Step::dispatched(R::local, kAxBackground, count(1))},
         std::nullopt, Disposition::definite(count(3))},
        {"a step without route loses the route",
         {Step::dispatched(std::nullopt, kAxBackground, count(1))}, std::nullopt, Disposition::definite(count(1))},
        {"a step without delivery loses the delivery",
         {Step::dispatched(R::local, kAxBackground, count(1)), Step::dispatched(R::local, std::nullopt, count(1))},
         std::nullopt, Disposition::definite(count(2))},
        {"a receiptless step blocks confirmation",
         {Step::dispatched(R::local, kAxBackground, count(1)),
          Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, count(1)))},
         Outcome::dispatchedUnverified(R::local, kAxBackground, UE::deliveryAccepted, count(2)),
         Disposition::definite(count(2))},
        {"all suspected no-ops",
         {Step::outcome(Outcome::suspectedNoop(R::bridge, kAxBackground, count(1))),
          Step::outcome(Outcome::suspectedNoop(R::bridge, kAxBackground, count(1)))},
         Outcome::suspectedNoop(R::bridge, kAxBackground, count(2)), Disposition::definite(count(2))},
        {"suspected no-op beside a change is unverified",
         {Step::outcome(Outcome::suspectedNoop(R::bridge, kAxBackground, count(1))),
          Step::outcome(Outcome::confirmedChange(R::bridge, kAxBackground, count(1)))},
         Outcome::dispatchedUnverified(R::bridge, kAxBackground, UE::deliveryAccepted, count(2)),
         Disposition::definite(count(2))},
        {"a possible dispatch after a lost response",
         {Step::outcome(Outcome::indeterminate(R::local, kAxBackground, IE::responseLost, count(1))),
          Step::mayHaveDispatched(R::local, kAxBackground, count(1))},
         Outcome::indeterminate(R::local, kAxBackground, IE::responseLost, count(2)), Disposition::possible(count(2))},
        {"a possible dispatch without delivery keeps the route",
         {Step::dispatched(R::bridge, kAxBackground, count(1)), Step::mayHaveDispatched(R::bridge, std::nullopt, count(1))},
         Outcome::indeterminate(R::bridge, std::nullopt, IE::completionUnknown, count(2)),
         Disposition::possible(count(2))},
        {"a possible dispatch without route",
         {Step::mayHaveDispatched(std::nullopt, kAxBackground, count(1))}, std::nullopt,
         Disposition::possible(count(1))},
        {"confirmed no changes on two routes",
         {Step::outcome(Outcome::confirmedNoChange(R::local)), Step::outcome(Outcome::confirmedNoChange(R::bridge))},
         std::nullopt, Disposition::none()},
        {"a refusal is not a success",
         {Step::outcome(Outcome::confirmedNoChange(R::local)),
          Step::outcome(Outcome::refused(R::local, Reason::invalidRequest))},
         std::nullopt, Disposition::none()},
        {"one refusal alone is not returned",
         {Step::outcome(Outcome::refused(R::local, Reason::invalidRequest))}, std::nullopt, Disposition::none()},
        {"the default counts a reported dispatch without count",
         {Step::reportedOutcome(Outcome::dispatchedUnverified(R::local, kAxBackground, UE::deliveryAccepted, std::nullopt),
                                count(1))},
         Outcome::dispatchedUnverified(R::local, kAxBackground, UE::deliveryAccepted, count(1)),
         Disposition::definite(count(1))},
        {"without a default the count stays unknown for good",
         {Step::outcome(Outcome::dispatchedUnverified(R::local, kAxBackground, UE::deliveryAccepted, std::nullopt)),
          Step::reportedOutcome(Outcome::dispatchedUnverified(R::local, kAxBackground, UE::deliveryAccepted, count(2)),
                                count(1))},
         Outcome::dispatchedUnverified(R::local, kAxBackground, UE::deliveryAccepted, std::nullopt),
         Disposition::definite(std::nullopt)},
        {"the default does not count a possible dispatch",
         {Step::reportedOutcome(Outcome::indeterminate(R::local, kAxBackground, IE::completionUnknown, std::nullopt),
                                count(1))},
         Outcome::indeterminate(R::local, kAxBackground, IE::completionUnknown, std::nullopt),
         Disposition::possible(std::nullopt)},
    };
    // The last rows cover the default count. An unverified step without a count or a default makes
    // the total unknown, and a following step of 2 can't repair it. An indeterminate step keeps
    // its missing count even with a default of 1, because the default applies to definite
    // dispatches only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Accumulator accumulator = folded(c.steps);
        EXPECT_EQ(accumulator.completedStepCount(), static_cast<std::int64_t>(c.steps.size()));
        // Checked here and again through the resolution, which must pass the disposition on even
        // when it has no outcome.
        EXPECT_EQ(accumulator.mutationDisposition(), c.disposition);
        const auto resolution = accumulator.successResolution();
        EXPECT_EQ(resolution.outcome, c.expected);
        EXPECT_EQ(resolution.mutationDisposition, c.disposition);
    }
}

// Covers both sources of the retry answers: the disposition when there is no outcome, and the
// outcome itself when there is one.
TEST(SequenceAccumulator, ResolutionWithoutOutcomeIsUnsafeOnceSomethingWasSent) {
    // Both dispatches are definite, but their routes differ, so there is no outcome although 2
    // units went out.
    const auto noRoute = folded({Step::dispatched(R::local, kAxBackground, count(1)),
                                 Step::dispatched(R::bridge, kAxBackground, count(1))})
                             .successResolution();
    EXPECT_EQ(noRoute.outcome, std::nullopt);
    EXPECT_TRUE(noRoute.mutationDispatched());
    EXPECT_EQ(noRoute.retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_FALSE(noRoute.retrySafe());
    EXPECT_TRUE(noRoute.requiresFreshObservation());

    // A lone refusal isn't returned as a success outcome. It sent nothing, so the disposition
    // alone makes a retry safe.
    const auto refusedOnly = folded({Step::outcome(Outcome::refused(R::local, Reason::invalidRequest))}).successResolution();
    EXPECT_EQ(refusedOnly.retrySafety(), Outcome::RetrySafety::safe);
    EXPECT_FALSE(refusedOnly.requiresFreshObservation());

    const auto confirmed = folded({Step::outcome(Outcome::confirmedChange(R::local, kAxBackground, count(1)))}).successResolution();
    // A confirmed change has nothing to retry, hence the third value. retrySafe would be false
    // here, because it accepts only safe.
    EXPECT_EQ(confirmed.retrySafety(), Outcome::RetrySafety::notApplicable);
    EXPECT_FALSE(confirmed.requiresFreshObservation());

    // This step has a route and a delivery, so the answers come from a dispatchedUnverified
    // outcome and not from the bare disposition.
    const auto unverified = folded({Step::dispatched(R::local, kAxBackground, count(1))}).successResolution();
    EXPECT_TRUE(unverified.requiresFreshObservation());
    EXPECT_FALSE(unverified.retrySafe());
}

// Failures

TEST(SequenceAccumulator, FailureBeforeAnyDispatchIsTheGivenFailure) {
    // Two steps completed but neither sent anything, which shows that dispatch decides the path
    // and not the number of steps.
    const Accumulator accumulator = folded({Step::outcome(Outcome::confirmedNoChange(R::local)),
                                            Step::outcome(Outcome::confirmedNoChange(R::local))});
    const Failure given = Failure::preDispatchRefusal(R::local, Reason::targetUnavailable, "gone", "look again",
                                                      "window closed", StandardErrorCode::windowNotFound);
    // The given failure must come back whole, so the replacement message, hint and cause have to
    // be ignored.
    EXPECT_EQ(accumulator.failure(given, "other", "other hint", "other cause"), given);
}

TEST(SequenceAccumulator, FailureAfterADispatchIsIndeterminate) {
    // One unit is already out, so the refusal that follows can no longer be reported as a plain
    // refusal.
    const Accumulator accumulator = folded({Step::outcome(Outcome::confirmedChange(R::bridge, kAxBackground, count(1)))});
    // Carries an error code and a target receipt so that the checks below can show that neither
    // passes into the combined failure.
    const Failure refusal = *Failure::make(Outcome::refused(R::local, Reason::permissionDenied), "Focus refused",
                                           "Grant access", std::nullopt, StandardErrorCode::accessibilityPermissionDenied,
                                           DesktopActionTargetReceipt{1, 2, 3});
    // The empty hint and cause select the fallbacks: the refusal's hint, and its message as the
    // cause because it has no cause of its own.
    const Failure combined = accumulator.failure(refusal, "Click then focus failed", std::nullopt, std::nullopt);
    // The refusal's local route goes into the separate no-dispatch route, so the bridge route and
    // its delivery remain. It adds no units, so the count stays 1.
    EXPECT_EQ(combined.outcome(), Outcome::indeterminate(R::bridge, kAxBackground, IE::completionUnknown, count(1)));
    EXPECT_EQ(combined.message(), "Click then focus failed");
    EXPECT_EQ(combined.hint(), "Grant access");
    EXPECT_EQ(combined.causeDescription(), "Focus refused");
    EXPECT_EQ(combined.standardErrorCode(), std::nullopt);
    EXPECT_EQ(combined.targetReceipt(), std::nullopt);
    // failure folds the refusal into a copy; a count of 2 here would mean that the accumulator
    // itself had changed.
    EXPECT_EQ(accumulator.completedStepCount(), 1);

    // Texts given by the caller win over those of the failure.
    const Failure explicitWords = accumulator.failure(refusal, "m", "h", "c");
    EXPECT_EQ(explicitWords.hint(), "h");
    EXPECT_EQ(explicitWords.causeDescription(), "c");
    // This failure has a cause of its own, which comes before its message. With no hint on either
    // side, the result has none.
    const Failure withCause = accumulator.failure(
        Failure::refused(R::local, Reason::invalidRequest, "msg", std::nullopt, "its cause"), "m", std::nullopt,
        std::nullopt);
    EXPECT_EQ(withCause.causeDescription(), "its cause");
    EXPECT_EQ(withCause.hint(), std::nullopt);
}

TEST(SequenceAccumulator, FailureOutcomeRules) {
    // A partial failure after definite dispatches with known route and delivery stays partial.
    const Accumulator dispatched = folded({Step::dispatched(R::local, kAxBackground, count(2))});
    // Its delivery differs from that of the completed step in mechanism and mode, so the combined
    // one must be composite and foreground.
    const Failure partial = Failure::partial(R::local, kEventsForeground, count(1), "cleanup failed", std::nullopt,
                                             std::nullopt);
    // Definite 2 plus definite 1 gives 3.
    EXPECT_EQ(dispatched.failure(partial, "m", std::nullopt, std::nullopt).outcome(),
              Outcome::partial(R::local, Delivery{Delivery::Mechanism::composite, Delivery::Mode::foreground}, count(3)));

    // After a possible dispatch it is indeterminate.
    const Accumulator possible = folded({Step::mayHaveDispatched(R::local, kAxBackground, count(1))});
    // Possible 1 plus definite 1 gives possible 2. The sum is known but no longer certain, and
    // that alone rules out partial.
    EXPECT_EQ(possible.failure(partial, "m", std::nullopt, std::nullopt).outcome(),
              Outcome::indeterminate(R::local, Delivery{Delivery::Mechanism::composite, Delivery::Mode::foreground},
                                     IE::completionUnknown, count(2)));

    // A lost response in the failure is kept as the evidence; its other route loses the
    // common route, so the failure's own route is used without a delivery.
    const Failure lost = Failure::indeterminate(R::bridge, std::nullopt, IE::responseLost, std::nullopt, "lost",
                                                std::nullopt, std::nullopt);
    // The failure carries no count and gets no default, so 2 plus unknown is unknown.
    EXPECT_EQ(dispatched.failure(lost, "m", std::nullopt, std::nullopt).outcome(),
              Outcome::indeterminate(R::bridge, std::nullopt, IE::responseLost, std::nullopt));
    // A lost response seen in an earlier step counts too.
    const Accumulator earlierLoss =
        folded({Step::outcome(Outcome::indeterminate(R::local, kAxBackground, IE::responseLost, count(1)))});
    // The partial failure reports no loss itself; the evidence comes from the flag that was copied
    // with the accumulator.
    EXPECT_EQ(earlierLoss.failure(partial, "m", std::nullopt, std::nullopt).outcome(),
              Outcome::indeterminate(R::local, Delivery{Delivery::Mechanism::composite, Delivery::Mode::foreground},
                                     IE::responseLost, count(2)));

    // Without a known route the failure's own route is used, and no delivery.
    const Accumulator noRoute = folded({Step::dispatched(std::nullopt, kAxBackground, count(1))});
    // A refusal sends nothing, so it can't supply a dispatched route to the fold. Its route is
    // used only as the fallback.
    const Failure refusal = Failure::refused(R::bridge, Reason::invalidRequest, "m", std::nullopt, std::nullopt);
    // The step's delivery was recorded, but it is left out once its route is unknown. The count of
    // 1 remains.
    EXPECT_EQ(noRoute.failure(refusal, "m", std::nullopt, std::nullopt).outcome(),
              Outcome::indeterminate(R::bridge, std::nullopt, IE::completionUnknown, count(1)));
}

TEST(SequenceAccumulator, FailureCarriesValidLeafEvidence) {
    // The dispatched unit forces the failure to be rebuilt. Without it the given failure would be
    // returned whole and the test would prove nothing about carrying leaves over.
    const Accumulator accumulator = folded({Step::dispatched(R::local, kAxBackground, count(1))});
    const Failure withLeaf = *Failure::make(
        Outcome::dispatchedUnverified(R::local, kAxBackground, UE::deliveryAccepted, count(1)), "m", std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::vector{leaf()});
    EXPECT_EQ(accumulator.failure(withLeaf, "m", std::nullopt, std::nullopt).selectedLeafEvidence(), std::vector{leaf()});
}

TEST(SequenceAccumulator, CancellationFailure) {
    // Neither an unused accumulator nor one with an unchanged step has sent anything, so a
    // cancellation at that point gives no failure.
    EXPECT_EQ(Accumulator().cancellationFailure(R::local, "m", "h", "c"), std::nullopt);
    EXPECT_EQ(folded({Step::outcome(Outcome::confirmedNoChange(R::local))}).cancellationFailure(R::local, "m", "h", "c"),
              std::nullopt);

    // The step reports a lost response on the bridge route, while the call below offers local as
    // the fallback.
    const Accumulator lost = folded({Step::outcome(Outcome::indeterminate(R::bridge, kAxBackground, IE::responseLost, count(1)))});
    const auto failure = lost.cancellationFailure(R::local, "Cancelled", "Observe first", "User cancelled");
    ASSERT_TRUE(failure);
    // The recorded route wins over the fallback, and the evidence is completionUnknown because
    // this path doesn't look at the response-loss flag.
    EXPECT_EQ(failure->outcome(), Outcome::indeterminate(R::bridge, kAxBackground, IE::completionUnknown, count(1)));
    EXPECT_EQ(failure->message(), "Cancelled");
    EXPECT_EQ(failure->hint(), "Observe first");
    EXPECT_EQ(failure->causeDescription(), "User cancelled");
    EXPECT_EQ(failure->standardErrorCode(), std::nullopt);

    // A step without a route makes the route unavailable, so the fallback applies and the known
    // delivery is dropped.
    const auto fallback = folded({Step::dispatched(std::nullopt, kAxBackground, std::nullopt)})
                              .cancellationFailure(R::bridge, "m", "h", "c");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->outcome(), Outcome::indeterminate(R::bridge, std::nullopt, IE::completionUnknown, std::nullopt));
}

// Batches

TEST(CompletedBatch, InvalidCountsGiveNothing) {
    const Outcome ok = Outcome::confirmedChange(R::local, kAxBackground, count(1));
    using V = std::vector<std::optional<Outcome>>;
    // The rejected calls break one rule each: no attempts, more successes than attempts, a
    // negative success count, a list longer than the attempts, and valid counts without a single
    // reported outcome.
    EXPECT_EQ(Accumulator::completedBatch(V{}, 0, 0, R::local), std::nullopt);
    EXPECT_EQ(Accumulator::completedBatch(V{ok}, 2, 1, R::local), std::nullopt);
    EXPECT_EQ(Accumulator::completedBatch(V{ok}, -1, 1, R::local), std::nullopt);
    EXPECT_EQ(Accumulator::completedBatch(V{ok, ok}, 1, 1, R::local), std::nullopt);
    EXPECT_EQ(Accumulator::completedBatch(V{std::nullopt, std::nullopt}, 0, 2, R::local), std::nullopt);
    // A single reported item comes back unchanged, whether it succeeded or, as in the next check,
    // was refused.
    EXPECT_EQ(Accumulator::completedBatch(V{ok}, 1, 1, R::local), ok);
    EXPECT_EQ(Accumulator::completedBatch(V{Outcome::refused(R::bridge, Reason::invalidRequest)}, 0, 1, R::local),
              Outcome::refused(R::bridge, Reason::invalidRequest));
}

// The rows cover uniform refusals, batches in which every item reported, and batches with an
// absent item. The loop passes local as the fallback, so a bridge route in an expected value must
// come from the items.
TEST(CompletedBatch, Table) {
    const Outcome change1 = Outcome::confirmedChange(R::bridge, kAxBackground, count(1));
    // Without a count of its own it is worth one unit in the fold, so together with two changes of
    // 1 the total is 3.
    const Outcome changeNoCount = Outcome::confirmedChange(R::bridge, kAxBackground, std::nullopt);
    const Outcome noChange = Outcome::confirmedNoChange(R::bridge);
    const Outcome noop = Outcome::suspectedNoop(R::bridge, kAxBackground, count(1));
    const Outcome unverified = Outcome::dispatchedUnverified(R::bridge, kAxBackground, UE::deliveryAccepted, count(1));
    // This and the next outcome use the local route, while the other dispatching items use bridge.
    // Mixing them loses the common route, so an expected local route and its delivery must come
    // from the item itself.
    const Outcome lost = Outcome::indeterminate(R::local, kEventsForeground, IE::responseLost, count(1));
    // A possible dispatch isn't given the default count, so a row with this item expects an
    // unknown count or no outcome.
    const Outcome unknown = Outcome::indeterminate(R::local, kEventsBackground, IE::completionUnknown, std::nullopt);
    const Outcome partial = Outcome::partial(R::bridge, kAxBackground, count(1));
    const Outcome deniedBridge = Outcome::refused(R::bridge, Reason::permissionDenied);
    // Same reason as the one before but another route, which lets a row test a route mismatch
    // alone.
    const Outcome deniedLocal = Outcome::refused(R::local, Reason::permissionDenied);
    const std::nullopt_t none = std::nullopt;
    struct Case {
        std::string name;
        std::vector<std::optional<Outcome>> outcomes;
        // Given separately because success isn't derived from the states: two suspected no-ops are
        // listed with 0 successes, a change beside a no-op with 2.
        std::int64_t succeeded;
        std::optional<Outcome> expected;
    };
    // A change of 1 unit beside a refusal has 1 success of 2, so it gives partial 1. With a
    // partial item in place of the refusal both items count as succeeded, yet its state still
    // leads to partial, now with 1 plus 1 units. A change beside a suspected no-op folds to
    // unverified, but neither item reported that, so the candidate is dropped.
    const std::vector<Case> cases = {
        {"uniform refusals", {deniedBridge, deniedBridge, deniedBridge}, 0, deniedBridge},
        {"refusals on two routes", {deniedBridge, deniedLocal, deniedBridge}, 0, std::nullopt},
        {"refusals for two reasons", {deniedBridge, Outcome::refused(R::bridge, Reason::invalidRequest)}, 0, std::nullopt},
        {"all changed, counts default to one", {change1, changeNoCount, change1}, 3,
         Outcome::confirmedChange(R::bridge, kAxBackground, count(3))},
        {"all unchanged", {noChange, noChange}, 2, noChange},
        {"all suspected no-ops", {noop, noop}, 0, Outcome::suspectedNoop(R::bridge, kAxBackground, count(2))},
        {"mixed change and no-op: unverified dropped", {change1, noop}, 2, std::nullopt},
        {"a reported unverified keeps the candidate", {change1, unverified}, 2,
         Outcome::dispatchedUnverified(R::bridge, kAxBackground, UE::deliveryAccepted, count(2))},
        {"some succeeded after a change: partial", {change1, deniedBridge}, 1,
         Outcome::partial(R::bridge, kAxBackground, count(1))},
        {"a partial item makes the batch partial", {change1, partial}, 2,
         Outcome::partial(R::bridge, kAxBackground, count(2))},
        {"some succeeded with an unverified item keeps the candidate", {unverified, deniedBridge}, 1,
         Outcome::dispatchedUnverified(R::bridge, kAxBackground, UE::deliveryAccepted, count(1))},
        {"some succeeded, but a possible dispatch", {change1, unknown, deniedBridge}, 1, std::nullopt},
        {"some succeeded, nothing dispatched", {noChange, deniedBridge}, 1, std::nullopt},
        {"second item unreported", {change1, none}, 1,
         Outcome::indeterminate(R::bridge, std::nullopt, IE::completionUnknown, count(2))},
        {"unreported item with a lost response reported", {noChange, lost, none}, 1,
         Outcome::indeterminate(R::local, kEventsForeground, IE::responseLost, count(2))},
        {"unreported item with an indeterminate reported", {change1, unknown, none}, 1,
         Outcome::indeterminate(R::local, kEventsBackground, IE::completionUnknown, std::nullopt)},
        {"unreported item, reported routes differ", {change1, none, deniedLocal}, 1,
         Outcome::indeterminate(R::local, std::nullopt, IE::completionUnknown, count(2))},
    };
    // In the last rows an absent item adds one possible unit. An unchanged item, a lost response
    // of 1 and an absent item give 2, with route and delivery taken from the lost response.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // attempted comes from the list size, so these rows can't reach the size check; the test
        // for invalid counts does.
        EXPECT_EQ(Accumulator::completedBatch(c.outcomes, c.succeeded, static_cast<std::int64_t>(c.outcomes.size()),
                                              R::local),
                  c.expected);
    }
    // The fallback route is used only when the reported routes differ.
    EXPECT_EQ(Accumulator::completedBatch({change1, none, deniedLocal}, 1, 3, R::bridge),
              Outcome::indeterminate(R::bridge, std::nullopt, IE::completionUnknown, count(2)));
    // Every outcome present, fallback local.
    EXPECT_EQ(Accumulator::completedBatch(std::vector<Outcome>{change1, change1}, 2, 2),
              Outcome::confirmedChange(R::bridge, kAxBackground, count(2)));
}

// Rows with an empty expected outcome still fix the effect, which is then the only thing the
// caller learns about the batch.
TEST(InterruptedBatch, Table) {
    // Two units, so that the in-flight row can tell this count from the one added for the running
    // item: 2 plus 1 gives 3.
    const Outcome change2 = Outcome::confirmedChange(R::bridge, kAxBackground, count(2));
    const Outcome noChange = Outcome::confirmedNoChange(R::bridge);
    const Outcome unverifiedLocal = Outcome::dispatchedUnverified(R::local, kAxBackground, UE::deliveryAccepted, count(1));
    // The same outcome on another route. Folding both loses the common route, so the batch has no
    // outcome although each item has one.
    const Outcome unverifiedBridge = unverifiedLocal.routed(R::bridge);
    const Outcome denied = Outcome::refused(R::bridge, Reason::permissionDenied);
    const Outcome changeLocal = Outcome::confirmedChange(R::local, kAxBackground, count(1));
    // As a single item it skips the fold, so no default fills its missing count and the expected
    // partial outcome has none either.
    const Outcome noop = Outcome::suspectedNoop(R::bridge, kAxBackground, std::nullopt);
    using Effect = Outcome::Effect;
    using Result = std::optional<Outcome>;
    struct Case {
        std::string name;
        std::vector<std::optional<Outcome>> outcomes;
        std::int64_t succeeded;
        bool inFlight;
        Result outcome;
        Effect effect;
    };
    // A completed change turns into partial because the rest of the plan never ran. An unchanged
    // item beside a refusal has no batch outcome, but one refusal is enough for the refused effect
    // when nothing was sent. Changes on two routes give the partial effect, while unverified items
    // on two routes give unverifiable.
    const std::vector<Case> cases = {
        {"nothing attempted", {}, 0, false, std::nullopt, Effect::suspectedNoop},
        {"nothing attempted, one in flight", {}, 0, true,
         Outcome::indeterminate(R::local, std::nullopt, IE::completionUnknown, count(1)), Effect::unverifiable},
        {"in flight after a change", {change2}, 1, true,
         Outcome::indeterminate(R::bridge, std::nullopt, IE::completionUnknown, count(3)), Effect::unverifiable},
        {"completed change is only part of the plan", {change2}, 1, false,
         Outcome::partial(R::bridge, kAxBackground, count(2)), Effect::partial},
        {"completed suspected no-op", {noop}, 1, false, Outcome::partial(R::bridge, kAxBackground, std::nullopt),
         Effect::partial},
        {"completed without change", {noChange}, 1, false, std::nullopt, Effect::suspectedNoop},
        {"completed refusal", {denied, denied}, 0, false, denied, Effect::refused},
        {"completed unverified", {unverifiedLocal}, 0, false, unverifiedLocal, Effect::unverifiable},
        {"no batch outcome, nothing dispatched, one refusal", {noChange, Outcome::refused(R::local, Reason::invalidRequest)},
         1, false, std::nullopt, Effect::refused},
        {"no batch outcome, unverified items on two routes", {unverifiedLocal, unverifiedBridge}, 0, false, std::nullopt,
         Effect::unverifiable},
        {"no batch outcome, changes on two routes", {changeLocal, change2}, 2, false, std::nullopt, Effect::partial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto attempted = static_cast<std::int64_t>(c.outcomes.size());
        // Planning two more than were attempted keeps every row a valid interruption, including
        // the rows without attempts.
        const auto result = Accumulator::interruptedBatch(c.outcomes, c.succeeded, attempted, attempted + 2, c.inFlight,
                                                          R::local);
        // Ends the test when there is no result, because the checks below dereference it.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->effect, c.effect);
    }
}

TEST(InterruptedBatch, InvalidCountsGiveNothing) {
    const Outcome change = Outcome::confirmedChange(R::bridge, kAxBackground, count(1));
    using V = std::vector<std::optional<Outcome>>;
    // One attempt of one planned is a finished batch, so it isn't accepted as interrupted.
    EXPECT_EQ(Accumulator::interruptedBatch(V{change}, 1, 1, 1, false, R::local), std::nullopt);
    // The counts are checked before the in-flight flag, so an item that may have been sent doesn't
    // produce a result here.
    EXPECT_EQ(Accumulator::interruptedBatch(V{change}, 1, 1, 0, true, R::local), std::nullopt);
    // The last three break rules that completedBatch checks as well. interruptedBatch must reject
    // them itself, because it reads an empty batch outcome as a valid case and would go on to
    // return an effect.
    EXPECT_EQ(Accumulator::interruptedBatch(V{change, change}, 1, 1, 3, false, R::local), std::nullopt);
    EXPECT_EQ(Accumulator::interruptedBatch(V{change}, 2, 1, 3, false, R::local), std::nullopt);
    EXPECT_EQ(Accumulator::interruptedBatch(V{change}, -1, 1, 3, false, R::local), std::nullopt);
}

} // namespace
} // namespace tovik
