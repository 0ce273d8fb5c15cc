/*
 * Folds what the steps of a desktop action report into running facts, then derives one outcome,
 * failure or batch result from them. record sends a step to one of two fold methods, which update
 * the joint disposition, the shared route and delivery, and a set of flags that move in one
 * direction only. The resolution methods are const and read those facts; failure first folds the
 * failing step into a copy. The batch functions are static: they fold the items into a new
 * accumulator, resolve it, and then narrow the answer with the counts the caller passes.
 */
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik {

namespace {

using Outcome = DesktopActionOutcome;
using Disposition = DesktopActionMutationDisposition;
using State = Outcome::State;
using Accumulator = DesktopActionSequenceAccumulator;

// The joint dispatch fact of two groups of steps. A count survives only when both are known
// and their sum is a count; otherwise it is unknown rather than wrong.
Disposition combined(const Disposition& a, const Disposition& b) {
    // A step that sent nothing is neutral: none with definite 2 stays definite 2.
    if (a.is<Disposition::None>()) return b;
    if (b.is<Disposition::None>()) return a;
    std::optional<Outcome::DispatchUnitCount> count;
    if (const auto left = a.unitCount(), right = b.unitCount(); left && right) {
        // Known counts of 2 and 3 give 5. If the checked addition overflows, count stays empty and
        // the disposition survives without a number.
        if (const auto sum = platform::checkedAdd(left->rawValue(), right->rawValue())) {
            count = Outcome::DispatchUnitCount::make(*sum);
        }
    }
    // One possible side makes the whole possible: definite 1 with possible 1 gives possible 2. A
    // later certain step therefore can't hide an earlier doubtful one.
    if (a.is<Disposition::Definite>() && b.is<Disposition::Definite>()) return Disposition::definite(count);
    return Disposition::possible(count);
}

bool hasState(const std::vector<Outcome>& outcomes, State state) {
    return std::any_of(outcomes.begin(), outcomes.end(), [&](const Outcome& o) { return o.state() == state; });
}

} // namespace

// Resolution

Outcome::RetrySafety Accumulator::Resolution::retrySafety() const {
    // An outcome answers for itself, and the answer can be a third value: a confirmed change
    // reports notApplicable.
    if (outcome) return outcome->retrySafety();
    return mutationDisposition.mutationDispatched() ? Outcome::RetrySafety::unsafe : Outcome::RetrySafety::safe;
}

bool Accumulator::Resolution::requiresFreshObservation() const {
    // Both conditions are needed, since a confirmed change was dispatched too but asks for no
    // observation.
    if (outcome) {
        return outcome->dispatchState().mutationDispatched() &&
               outcome->escalation() == Outcome::Escalation::observeBeforeRetry;
    }
    return mutationDispatched();
}

// Folding

void Accumulator::CompatibleDeliveryValue::record(const std::optional<Delivery>& next) {
    // Once lost, the delivery stays lost. The flag is needed because an empty value alone also
    // means that nothing was recorded yet.
    if (!isAvailable) return;
    if (!next) {
        value.reset();
        isAvailable = false;
        return;
    }
    if (!value) {
        value = next;
        return;
    }
    // Composite differs from a single mechanism, so once set it stays through later steps.
    // Foreground mode is kept in the same way; a later background step doesn't undo it.
    if (value->mechanism != next->mechanism) value->mechanism = Delivery::Mechanism::composite;
    if (next->mode == Delivery::Mode::foreground) value->mode = Delivery::Mode::foreground;
}

void Accumulator::record(const Step& step) {
    // Counted before folding, because foldReportedOutcome compares the count with 1 to recognise
    // the first step. Counting afterwards would make it take the second step for the first.
    completedStepCount_ += 1;
    step.visit(platform::Overloaded{
        [&](const Step::Outcome& reported) { foldReportedOutcome(reported.outcome, std::nullopt); },
        [&](const Step::ReportedOutcome& reported) {
            foldReportedOutcome(reported.outcome, reported.defaultDispatchedUnitCount);
        },
        [&](const Step::Dispatched& dispatched) {
            foldReceiptlessMutation(Disposition::definite(dispatched.unitCount), dispatched.route, dispatched.delivery);
        },
        [&](const Step::MayHaveDispatched& possible) {
            foldReceiptlessMutation(Disposition::possible(possible.unitCount), possible.route, possible.delivery);
        },
    });
}

void Accumulator::foldReportedOutcome(const Outcome& outcome, std::optional<DispatchUnitCount> defaultUnitCount) {
    // Kept so that a one-step sequence can return its outcome untouched. A second step of either
    // kind clears it.
    if (completedStepCount_ == 1) {
        singleReportedOutcome_ = outcome;
    } else {
        singleReportedOutcome_.reset();
    }
    // These flags start true and are joined with and, so one differing step settles them for good.
    // They also hold for an empty accumulator, so they prove nothing on their own.
    allReportedOutcomesAreConfirmed_ = allReportedOutcomesAreConfirmed_ && outcome.isConfirmed();
    allReportedOutcomesAreSuspectedNoop_ = allReportedOutcomesAreSuspectedNoop_ && outcome.state() == State::suspectedNoop;
    allReportedOutcomesAreConfirmedNoChange_ =
        allReportedOutcomesAreConfirmedNoChange_ && outcome.state() == State::confirmedNoChange;
    if (outcome.evidence() == Outcome::Evidence::responseLost) hasReportedResponseLoss_ = true;

    const Outcome::DispatchState& dispatchState = outcome.dispatchState();
    // Steps that sent nothing keep a route of their own. A refusal on the bridge route thus
    // doesn't spoil a local route shared by the steps that did send something.
    if (dispatchState.is<Outcome::DispatchState::None>()) {
        noDispatchRoute_.record(outcome.route());
        return;
    }
    dispatchedRoute_.record(outcome.route());
    dispatchedDelivery_.record(outcome.delivery());
    if (const auto* possible = dispatchState.as<Outcome::DispatchState::MayHaveDispatched>()) {
        // A possible dispatch stays uncounted: the default describes what a completed step sent.
        mutationDisposition_ = combined(mutationDisposition_, Disposition::possible(possible->unitCount));
    } else {
        // The step's own count wins and the default only fills a gap: 2 with default 1 counts 2,
        // no count with default 1 counts 1. With neither, the running count becomes unknown.
        const auto count = dispatchState.unitCount();
        mutationDisposition_ = combined(mutationDisposition_, Disposition::definite(count ? count : defaultUnitCount));
    }
}

void Accumulator::foldReceiptlessMutation(const Disposition& disposition, std::optional<Route> route,
                                          std::optional<Delivery> delivery) {
    // Without an outcome nothing vouches for the step, so the flags that could lead to a confirmed
    // or no-op result go down. The response-loss flag is left alone, since an earlier loss still
    // matters.
    singleReportedOutcome_.reset();
    allStepsReported_ = false;
    allReportedOutcomesAreConfirmedNoChange_ = false;
    allReportedOutcomesAreConfirmed_ = false;
    allReportedOutcomesAreSuspectedNoop_ = false;
    dispatchedRoute_.record(route);
    dispatchedDelivery_.record(delivery);
    mutationDisposition_ = combined(mutationDisposition_, disposition);
}

// Resolutions

Accumulator::Resolution Accumulator::successResolution() const {
    Resolution resolution{std::nullopt, mutationDisposition_};
    // Returned as reported, not rebuilt from the fold. A confirmed change without a count,
    // recorded with default 1, keeps its missing count in the outcome while the disposition says
    // definite 1.
    if (completedStepCount_ == 1 && singleReportedOutcome_ && singleReportedOutcome_->isConfirmed()) {
        resolution.outcome = singleReportedOutcome_;
        return resolution;
    }
    const std::optional<Route>& route = dispatchedRoute_.value;
    const std::optional<Delivery>& delivery = dispatchedDelivery_.value;
    const std::optional<DispatchUnitCount> count = mutationDisposition_.unitCount();
    mutationDisposition_.visit(platform::Overloaded{
        [&](const Disposition::Definite&) {
            // These outcomes need both values. Two definite single-unit steps on different routes
            // give no outcome, only a disposition of definite 2.
            if (!route || !delivery) return;
            if (allStepsReported_ && allReportedOutcomesAreConfirmed_) {
                resolution.outcome = Outcome::confirmedChange(*route, *delivery, count);
            } else if (allStepsReported_ && allReportedOutcomesAreSuspectedNoop_) {
                resolution.outcome = Outcome::suspectedNoop(*route, *delivery, count);
            } else {
                // Mixed reports land here, such as a suspected no-op beside a confirmed change,
                // and so do steps without an outcome.
                resolution.outcome = Outcome::dispatchedUnverified(
                    *route, *delivery, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, count);
            }
        },
        [&](const Disposition::Possible&) {
            // Only the route is required in this case; an absent delivery is passed on as it is.
            if (!route) return;
            resolution.outcome = Outcome::indeterminate(*route, delivery,
                                                        hasReportedResponseLoss_
                                                            ? Outcome::IndeterminateEvidence::responseLost
                                                            : Outcome::IndeterminateEvidence::completionUnknown,
                                                        count);
        },
        [&](const Disposition::None&) {
            // The step count keeps a new accumulator, whose no-change flag is still true, from
            // reading as confirmed. Refusals send nothing either, but they lower that flag and so
            // give no outcome.
            if (completedStepCount_ >= 1 && allStepsReported_ && allReportedOutcomesAreConfirmedNoChange_ &&
                noDispatchRoute_.value) {
                resolution.outcome = Outcome::confirmedNoChange(*noDispatchRoute_.value);
            }
        },
    });
    return resolution;
}

DesktopActionFailure Accumulator::failure(const DesktopActionFailure& combining, std::string message,
                                          std::optional<std::string> hint,
                                          std::optional<std::string> causeDescription) const {
    // With nothing sent, the later failure is the whole story, and the message, hint and cause
    // passed in are not used.
    if (!mutationDisposition_.mutationDispatched()) return combining;

    Accumulator copy = *this;
    copy.completedStepCount_ += 1;
    // A failed step gets no default count: if it may have sent input without giving a count, the
    // combined count becomes unknown. A refusal sends nothing and leaves the earlier count as it
    // was.
    copy.foldReportedOutcome(combining.outcome(), std::nullopt);
    // The failure's own route stands in when the dispatches share none. The delivery is then
    // dropped as well, because it wasn't recorded for that route.
    const Route route = copy.dispatchedRoute_.value.value_or(combining.outcome().route());
    const std::optional<Delivery> delivery =
        copy.dispatchedRoute_.value ? copy.dispatchedDelivery_.value : std::optional<Delivery>();
    const std::optional<DispatchUnitCount> count = copy.mutationDisposition_.unitCount();

    // Definite 2 followed by a partial failure of 1 gives partial 3. With possible 1 before the
    // same failure, the result is indeterminate with 2.
    const bool partial = combining.outcome().state() == State::partial &&
                         copy.mutationDisposition_.is<Disposition::Definite>() && copy.dispatchedRoute_.value &&
                         copy.dispatchedDelivery_.value;
    const Outcome outcome = partial ? Outcome::partial(route, *copy.dispatchedDelivery_.value, count)
                                    : Outcome::indeterminate(route, delivery,
                                                             copy.hasReportedResponseLoss_
                                                                 ? Outcome::IndeterminateEvidence::responseLost
                                                                 : Outcome::IndeterminateEvidence::completionUnknown,
                                                             count);

    // Falls back to the failure's own cause and then to its message, so the underlying error text
    // is kept when the caller gives only a new message.
    std::string cause = causeDescription ? std::move(*causeDescription)
                                         : combining.causeDescription().value_or(combining.message());
    std::optional<DesktopActionFailure> result =
        DesktopActionFailure::make(outcome, std::move(message), hint ? std::move(hint) : combining.hint(),
                                   std::move(cause));
    PLATFORM_PRECONDITION(result.has_value(), "a combined failure is never confirmed");
    // The leaf evidence has to be attached separately, as make wasn't given it. The failing step's
    // standard error code and target receipt are not carried over.
    return result->selectingLeaves(combining.selectedLeafEvidence());
}

std::optional<DesktopActionFailure> Accumulator::cancellationFailure(Route fallbackRoute, std::string message,
                                                                     std::string hint,
                                                                     std::string causeDescription) const {
    if (!mutationDisposition_.mutationDispatched()) return std::nullopt;
    const Route route = dispatchedRoute_.value.value_or(fallbackRoute);
    const std::optional<Delivery> delivery = dispatchedRoute_.value ? dispatchedDelivery_.value : std::optional<Delivery>();
    // The evidence is completionUnknown even when a step reported a lost response, unlike in
    // failure.
    return DesktopActionFailure::indeterminate(route, delivery, Outcome::IndeterminateEvidence::completionUnknown,
                                               mutationDisposition_.unitCount(), std::move(message), std::move(hint),
                                               std::move(causeDescription));
}

// Batches

Accumulator Accumulator::foldBatch(const std::vector<std::optional<Outcome>>& outcomes) {
    Accumulator fold;
    for (const std::optional<Outcome>& outcome : outcomes) {
        if (outcome) {
            fold.record(Step::reportedOutcome(*outcome, DispatchUnitCount::one()));
        } else {
            // Passing no route or delivery makes both unavailable for the whole fold.
            // successResolution then finds no outcome, and completedBatch builds an indeterminate
            // one itself.
            fold.record(Step::mayHaveDispatched(std::nullopt, std::nullopt, DispatchUnitCount::one()));
        }
    }
    return fold;
}

std::optional<Outcome> Accumulator::completedBatch(const std::vector<std::optional<Outcome>>& outcomes,
                                                   std::int64_t succeededCount, std::int64_t attempted,
                                                   Route fallbackRoute) {
    // A negative attempted can't pass either, since succeededCount would have to be both at least
    // 0 and no greater than it.
    if (succeededCount < 0 || succeededCount > attempted || attempted == 0) return std::nullopt;
    if (std::cmp_not_equal(outcomes.size(), attempted)) return std::nullopt;
    // A single reported item skips the fold, so its missing count isn't filled with the default of
    // one.
    if (attempted == 1 && outcomes.front()) return outcomes.front();

    std::vector<Outcome> reported;
    for (const auto& outcome : outcomes) {
        if (outcome) reported.push_back(*outcome);
    }
    if (reported.empty()) return std::nullopt;
    const bool everyItemReported = std::cmp_equal(reported.size(), attempted);

    // A batch refused as a whole, for one reason on one route, is that refusal.
    const Outcome& first = reported.front();
    // This needs its own path, because refusals send nothing and successResolution gives no
    // outcome for them. Refusals that differ in route or reason go on and end without an outcome.
    if (succeededCount == 0 && everyItemReported && first.state() == State::refused && first.refusalReason()) {
        const bool uniform = std::all_of(reported.begin(), reported.end(), [&](const Outcome& o) {
            return o.state() == State::refused && o.route() == first.route() && o.refusalReason() == first.refusalReason();
        });
        if (uniform) return Outcome::refused(first.route(), *first.refusalReason());
    }

    const Accumulator fold = foldBatch(outcomes);
    std::optional<Outcome> candidate = fold.successResolution().outcome;
    // The fold calls receiptless or mixed dispatches unverified; only keep that when an item
    // actually reported it.
    if (candidate && candidate->state() == State::dispatchedUnverified && !hasState(reported, State::dispatchedUnverified)) {
        candidate.reset();
    }
    const std::optional<DispatchUnitCount> count = fold.mutationDisposition_.unitCount();

    if (everyItemReported) {
        // After all-or-nothing success the candidate stands, even if empty. A partial item forces
        // the checks below although every item may have succeeded.
        if (!hasState(reported, State::partial) && (succeededCount == 0 || succeededCount == attempted)) return candidate;
        if (hasState(reported, State::dispatchedUnverified) || hasState(reported, State::indeterminate)) return candidate;
        std::vector<Outcome> dispatching;
        for (const Outcome& o : reported) {
            if (o.dispatchState().mutationDispatched()) dispatching.push_back(o);
        }
        const bool allDefinite = std::all_of(dispatching.begin(), dispatching.end(), [](const Outcome& o) {
            return o.dispatchState().is<Outcome::DispatchState::Dispatched>();
        });
        // A change of 1 unit beside a refusal gives partial 1 here. An unchanged item beside a
        // refusal leaves dispatching empty, so the empty candidate is returned.
        if (!dispatching.empty() && allDefinite && fold.dispatchedRoute_.value && fold.dispatchedDelivery_.value) {
            return Outcome::partial(*fold.dispatchedRoute_.value, *fold.dispatchedDelivery_.value, count);
        }
        return candidate;
    }

    // Some item reported nothing: it may have dispatched.
    const auto responseLost = std::find_if(reported.begin(), reported.end(), [](const Outcome& o) {
        return o.evidence() == Outcome::Evidence::responseLost;
    });
    // A lost response takes precedence over other doubt, and the first such item supplies route
    // and delivery. The count still covers the batch: 1 from that item and 1 for an unreported one
    // give 2.
    if (responseLost != reported.end()) {
        return Outcome::indeterminate(responseLost->route(), responseLost->delivery(),
                                      Outcome::IndeterminateEvidence::responseLost, count);
    }
    const auto indeterminate = std::find_if(reported.begin(), reported.end(),
                                            [](const Outcome& o) { return o.state() == State::indeterminate; });
    if (indeterminate != reported.end()) {
        return Outcome::indeterminate(indeterminate->route(), indeterminate->delivery(),
                                      Outcome::IndeterminateEvidence::completionUnknown, count);
    }
    // Items that sent nothing count here as well, so a refusal on another route is enough to
    // switch to the fallback.
    const bool sharedRoute = std::all_of(reported.begin(), reported.end(),
                                         [&](const Outcome& o) { return o.route() == first.route(); });
    return Outcome::indeterminate(sharedRoute ? first.route() : fallbackRoute, std::nullopt,
                                  Outcome::IndeterminateEvidence::completionUnknown, count);
}

std::optional<Outcome> Accumulator::completedBatch(const std::vector<Outcome>& outcomes, std::int64_t succeededCount,
                                                   std::int64_t attempted) {
    const std::vector<std::optional<Outcome>> present(outcomes.begin(), outcomes.end());
    // Route::local can't reach the result: the fallback is read only when an item is absent, and
    // here all are present.
    return completedBatch(present, succeededCount, attempted, Route::local);
}

std::optional<Accumulator::InterruptedBatchResult>
Accumulator::interruptedBatch(const std::vector<std::optional<Outcome>>& completedOutcomes, std::int64_t succeededCount,
                              std::int64_t attempted, std::int64_t planned, bool inFlightAttemptMayHaveDispatched,
                              Route fallbackRoute) {
    if (succeededCount < 0 || succeededCount > attempted || attempted >= planned) return std::nullopt;
    if (std::cmp_not_equal(completedOutcomes.size(), attempted)) return std::nullopt;

    // An empty value isn't an error at this point: it stands for zero attempts or for items
    // without a common outcome, which are sorted out below.
    const std::optional<Outcome> batch = completedBatch(completedOutcomes, succeededCount, attempted, fallbackRoute);

    // Doubt about the running item outweighs what the finished ones confirmed. A finished change
    // of 2 units plus this item gives indeterminate with 3.
    if (inFlightAttemptMayHaveDispatched) {
        Accumulator fold = foldBatch(completedOutcomes);
        fold.record(Step::mayHaveDispatched(std::nullopt, std::nullopt, DispatchUnitCount::one()));
        return InterruptedBatchResult{
            Outcome::indeterminate(batch ? batch->route() : fallbackRoute, std::nullopt,
                                   Outcome::IndeterminateEvidence::completionUnknown, fold.mutationDisposition_.unitCount()),
            Outcome::Effect::unverifiable};
    }

    if (batch) {
        switch (batch->state()) {
        case State::confirmedChange:
        case State::suspectedNoop:
            // Some of the plan never ran, so a change (or a no-op) of the completed part is only part of it.
            if (!batch->delivery()) return std::nullopt;
            return InterruptedBatchResult{
                Outcome::partial(batch->route(), *batch->delivery(), batch->dispatchState().unitCount()),
                Outcome::Effect::partial};
        // Unchanged items can't confirm a plan that didn't finish, so only the effect is given.
        case State::confirmedNoChange:
            return InterruptedBatchResult{std::nullopt, Outcome::Effect::suspectedNoop};
        case State::refused:
            return InterruptedBatchResult{batch, Outcome::Effect::refused};
        case State::partial:
        case State::dispatchedUnverified:
        case State::indeterminate:
            return InterruptedBatchResult{batch, batch->effect()};
        }
    }

    if (attempted == 0) return InterruptedBatchResult{std::nullopt, Outcome::Effect::suspectedNoop};
    std::vector<Outcome> reported;
    for (const auto& outcome : completedOutcomes) {
        if (outcome) reported.push_back(*outcome);
    }
    const bool everyItemReported = std::cmp_equal(reported.size(), attempted);
    const bool nothingDispatched = std::none_of(reported.begin(), reported.end(), [](const Outcome& o) {
        return o.dispatchState().mutationDispatched();
    });
    // One refusal among unchanged items is enough for the refused effect.
    if (everyItemReported && nothingDispatched) {
        return InterruptedBatchResult{std::nullopt, hasState(reported, State::refused) ? Outcome::Effect::refused
                                                                                        : Outcome::Effect::suspectedNoop};
    }
    if (hasState(reported, State::dispatchedUnverified) || hasState(reported, State::indeterminate)) {
        return InterruptedBatchResult{std::nullopt, Outcome::Effect::unverifiable};
    }
    // Confirmed changes on two routes end here: something changed, but no shared route could carry
    // an outcome.
    return InterruptedBatchResult{std::nullopt, Outcome::Effect::partial};
}

} // namespace tovik
