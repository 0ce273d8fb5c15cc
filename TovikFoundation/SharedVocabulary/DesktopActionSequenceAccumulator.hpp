#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionMutationDisposition.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik {

// Folds the steps of one request (or the items of a batch) into one outcome. Conservative by
// construction: a fact that is missing or mixed across steps never becomes a confirmed one.
class DesktopActionSequenceAccumulator {
public:
    using Route = DesktopActionOutcome::Route;
    using Delivery = DesktopActionOutcome::Delivery;
    using DispatchUnitCount = DesktopActionOutcome::DispatchUnitCount;

    // What one step reports.
    class Step {
    public:
        // A canonical outcome.
        struct Outcome {
            DesktopActionOutcome outcome;
            friend bool operator==(const Outcome&, const Outcome&) = default;
        };
        // A canonical outcome whose "dispatched" state without a count counts the default.
        struct ReportedOutcome {
            DesktopActionOutcome outcome;
            DispatchUnitCount defaultDispatchedUnitCount;
            friend bool operator==(const ReportedOutcome&, const ReportedOutcome&) = default;
        };
        // Input was dispatched, but the step has no outcome.
        struct Dispatched {
            std::optional<Route> route;
            std::optional<Delivery> delivery;
            std::optional<DispatchUnitCount> unitCount;
            friend bool operator==(const Dispatched&, const Dispatched&) = default;
        };
        // Input may have been dispatched, and the step has no outcome.
        struct MayHaveDispatched {
            std::optional<Route> route;
            std::optional<Delivery> delivery;
            std::optional<DispatchUnitCount> unitCount;
            friend bool operator==(const MayHaveDispatched&, const MayHaveDispatched&) = default;
        };

        static Step outcome(DesktopActionOutcome outcome) { return Step(Outcome{std::move(outcome)}); }
        static Step reportedOutcome(DesktopActionOutcome outcome, DispatchUnitCount defaultDispatchedUnitCount) {
            return Step(ReportedOutcome{std::move(outcome), defaultDispatchedUnitCount});
        }
        static Step dispatched(std::optional<Route> route, std::optional<Delivery> delivery,
                               std::optional<DispatchUnitCount> unitCount) {
            return Step(Dispatched{route, delivery, unitCount});
        }
        static Step mayHaveDispatched(std::optional<Route> route, std::optional<Delivery> delivery,
                                      std::optional<DispatchUnitCount> unitCount) {
            return Step(MayHaveDispatched{route, delivery, unitCount});
        }

        PLATFORM_PAYLOAD_ACCESSORS(Step, Outcome, ReportedOutcome, Dispatched, MayHaveDispatched)
    };

    struct Resolution {
        std::optional<DesktopActionOutcome> outcome;
        DesktopActionMutationDisposition mutationDisposition;

        bool mutationDispatched() const { return mutationDisposition.mutationDispatched(); }
        // Without an outcome, unsafe whenever something was or may have been dispatched.
        DesktopActionOutcome::RetrySafety retrySafety() const;
        bool retrySafe() const { return retrySafety() == DesktopActionOutcome::RetrySafety::safe; }
        bool requiresFreshObservation() const;
    };

    struct InterruptedBatchResult {
        std::optional<DesktopActionOutcome> outcome;
        DesktopActionOutcome::Effect effect;
    };

    DesktopActionSequenceAccumulator() = default;

    std::int64_t completedStepCount() const { return completedStepCount_; }
    const DesktopActionMutationDisposition& mutationDisposition() const { return mutationDisposition_; }

    // Folds one step; callers record steps in the order they ran.
    void record(const Step& step);

    // The outcome when every step succeeded.
    Resolution successResolution() const;

    // The failure to throw when a later step failed with `failure`; the accumulator is unchanged.
    DesktopActionFailure failure(const DesktopActionFailure& combining, std::string message,
                                 std::optional<std::string> hint, std::optional<std::string> causeDescription) const;

    // The failure to throw when the request was cancelled mid-sequence; nothing when nothing
    // was dispatched yet.
    std::optional<DesktopActionFailure> cancellationFailure(Route fallbackRoute, std::string message, std::string hint,
                                                            std::string causeDescription) const;

    // One outcome for a batch of independent items; `outcomes` has one entry per attempted item,
    // absent when the item reported none.
    static std::optional<DesktopActionOutcome> completedBatch(const std::vector<std::optional<DesktopActionOutcome>>& outcomes,
                                                              std::int64_t succeededCount, std::int64_t attempted,
                                                              Route fallbackRoute);
    static std::optional<DesktopActionOutcome> completedBatch(const std::vector<DesktopActionOutcome>& outcomes,
                                                              std::int64_t succeededCount, std::int64_t attempted);

    // The effect of a batch that stopped after `attempted` of `planned` items.
    static std::optional<InterruptedBatchResult>
    interruptedBatch(const std::vector<std::optional<DesktopActionOutcome>>& completedOutcomes,
                     std::int64_t succeededCount, std::int64_t attempted, std::int64_t planned,
                     bool inFlightAttemptMayHaveDispatched, Route fallbackRoute);

private:
    // One value shared by every recording; a mismatch or an absent value loses it for good.
    template <typename Value>
    struct HomogeneousValue {
        std::optional<Value> value;
        bool isAvailable = true;

        void record(const std::optional<Value>& next) {
            if (!isAvailable) return;
            if (!next || (value && *value != *next)) {
                value.reset();
                isAvailable = false;
                return;
            }
            value = next;
        }
    };

    // Deliveries merged over the steps: mixed mechanisms become composite, and any foreground
    // delivery makes the whole foreground.
    struct CompatibleDeliveryValue {
        std::optional<Delivery> value;
        bool isAvailable = true;

        void record(const std::optional<Delivery>& next);
    };

    void foldReportedOutcome(const DesktopActionOutcome& outcome, std::optional<DispatchUnitCount> defaultUnitCount);
    void foldReceiptlessMutation(const DesktopActionMutationDisposition& disposition, std::optional<Route> route,
                                 std::optional<Delivery> delivery);

    // The batch items folded in order, each absent item as a possible single-unit dispatch.
    static DesktopActionSequenceAccumulator foldBatch(const std::vector<std::optional<DesktopActionOutcome>>& outcomes);

    std::int64_t completedStepCount_ = 0;
    DesktopActionMutationDisposition mutationDisposition_ = DesktopActionMutationDisposition::none();
    bool allStepsReported_ = true;
    bool allReportedOutcomesAreConfirmedNoChange_ = true;
    bool allReportedOutcomesAreConfirmed_ = true;
    bool allReportedOutcomesAreSuspectedNoop_ = true;
    bool hasReportedResponseLoss_ = false;
    std::optional<DesktopActionOutcome> singleReportedOutcome_;
    HomogeneousValue<Route> dispatchedRoute_;
    CompatibleDeliveryValue dispatchedDelivery_;
    HomogeneousValue<Route> noDispatchRoute_;
};

} // namespace tovik
