#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik {

using Policy = DesktopActionOutcome::SuccessPolicy;

Policy::SuccessPolicy(bool acceptsConfirmedChange, bool acceptsConfirmedNoChange, bool acceptsDispatchedUnverified,
                      bool acceptsSuspectedNoop, std::optional<Delivery::Mode> requiredDeliveryMode,
                      std::optional<Delivery> requiredDelivery,
                      std::optional<DispatchedUnitCountRequirement> dispatchedUnitCountRequirement)
    : acceptsDispatchedUnverified_(acceptsDispatchedUnverified),
      acceptsSuspectedNoop_(acceptsSuspectedNoop),
      requiredDeliveryMode_(requiredDeliveryMode),
      acceptsConfirmedChange_(acceptsConfirmedChange),
      acceptsConfirmedNoChange_(acceptsConfirmedNoChange),
      requiredDelivery_(requiredDelivery),
      dispatchedUnitCountRequirement_(std::move(dispatchedUnitCountRequirement)) {}

Policy::SuccessPolicy(bool acceptsDispatchedUnverified, bool acceptsSuspectedNoop,
                      std::optional<Delivery::Mode> requiredDeliveryMode)
    : SuccessPolicy(true, true, acceptsDispatchedUnverified, acceptsSuspectedNoop, requiredDeliveryMode, std::nullopt,
                    std::nullopt) {}

Policy Policy::confirmed() { return SuccessPolicy(false, false, std::nullopt); }
Policy Policy::confirmedOrDispatched() { return SuccessPolicy(true, false, std::nullopt); }
Policy Policy::observation() { return SuccessPolicy(true, true, std::nullopt); }
Policy Policy::confirmed(Delivery::Mode requiring) { return SuccessPolicy(false, false, requiring); }
Policy Policy::confirmedOrDispatched(Delivery::Mode requiring) { return SuccessPolicy(true, false, requiring); }
Policy Policy::observation(Delivery::Mode requiring) { return SuccessPolicy(true, true, requiring); }

Policy Policy::confirmedNoChangeOrDispatched(Delivery requiring,
                                             std::optional<DispatchedUnitCountRequirement> unitCount) {
    return SuccessPolicy(false, true, true, false, std::nullopt, requiring, std::move(unitCount));
}

bool Policy::accepts(const DesktopActionOutcome& outcome) const {
    using State = DesktopActionOutcome::State;
    switch (outcome.state()) {
    case State::confirmedChange:
        if (!acceptsConfirmedChange_) return false;
        break;
    case State::confirmedNoChange:
        // Nothing was delivered, so the delivery and count requirements have nothing to test.
        if (!acceptsConfirmedNoChange_) return false;
        return !outcome.delivery() && !outcome.dispatchState().mutationDispatched();
    case State::dispatchedUnverified:
        if (!acceptsDispatchedUnverified_) return false;
        break;
    case State::suspectedNoop:
        if (!acceptsSuspectedNoop_) return false;
        break;
    case State::partial:
    case State::refused:
    case State::indeterminate:
        return false;
    }

    const std::optional<Delivery>& delivery = outcome.delivery();
    if (requiredDelivery_ && (!delivery || *delivery != *requiredDelivery_)) return false;
    if (requiredDeliveryMode_ && (!delivery || delivery->mode != *requiredDeliveryMode_)) return false;

    if (outcome.state() != State::dispatchedUnverified || !dispatchedUnitCountRequirement_) return true;
    const std::optional<DispatchUnitCount> count = outcome.dispatchState().unitCount();
    return dispatchedUnitCountRequirement_->visit(platform::Overloaded{
        [&](const DispatchedUnitCountRequirement::Exact& exact) { return count == exact.count; },
        [&](const DispatchedUnitCountRequirement::Required&) { return count.has_value(); },
    });
}

bool DesktopActionOutcome::isAccepted(const SuccessPolicy& policy) const { return policy.accepts(*this); }

} // namespace tovik
