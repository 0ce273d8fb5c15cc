#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik {

using Outcome = DesktopActionOutcome;

Outcome Outcome::confirmingDispatchedOutcome(std::optional<bool> observedChange) const {
    if (state_ != State::dispatchedUnverified || !observedChange || !delivery_) return *this;
    if (*observedChange) return confirmedChange(route_, *delivery_, dispatchState_.unitCount());
    return confirmedNoChange(route_);
}

Outcome Outcome::reprojectingDelivery(Delivery delivery) const {
    const std::optional<DispatchUnitCount> count = dispatchState_.unitCount();
    switch (state_) {
    case State::confirmedChange:
        return confirmedChange(route_, delivery, count);
    case State::confirmedNoChange:
    case State::refused:
        return *this;
    case State::partial:
        return partial(route_, delivery, count);
    case State::dispatchedUnverified: {
        const auto evidence = platform::fromRawValue<DispatchedUnverifiedEvidence>(platform::rawValue(evidence_));
        return dispatchedUnverified(route_, delivery, *evidence, count);
    }
    case State::suspectedNoop:
        return suspectedNoop(route_, delivery, count);
    case State::indeterminate: {
        if (!delivery_) return *this;
        const auto evidence = platform::fromRawValue<IndeterminateEvidence>(platform::rawValue(evidence_));
        return indeterminate(route_, delivery, *evidence, count);
    }
    }
    return *this;
}

Outcome Outcome::fillingSuccessfulDispatchUnitCount(DispatchUnitCount unitCount) const {
    if (!delivery_ || dispatchState_.unitCount()) return *this;
    switch (state_) {
    case State::confirmedChange:
        return confirmedChange(route_, *delivery_, unitCount);
    case State::dispatchedUnverified: {
        const auto evidence = platform::fromRawValue<DispatchedUnverifiedEvidence>(platform::rawValue(evidence_));
        return dispatchedUnverified(route_, *delivery_, *evidence, unitCount);
    }
    case State::suspectedNoop:
        return suspectedNoop(route_, *delivery_, unitCount);
    case State::confirmedNoChange:
    case State::partial:
    case State::refused:
    case State::indeterminate:
        return *this;
    }
    return *this;
}

} // namespace tovik
