#include "TovikAutomationKit/DialogPreparedActions/DialogExactResultEvidence.hpp"

namespace tovik::automation {

bool DialogExactResultEvidence::receiptMatches(const DialogActionResult& result,
                                               const DialogTargetSelector& target) {
    if (!result.targetReceipt)
        return false;
    if (target.processIdentifier() && result.targetReceipt->processIdentifier != *target.processIdentifier())
        return false;
    if (target.windowID() && result.targetReceipt->windowID != target.windowID())
        return false;
    return true;
}

bool DialogExactResultEvidence::isOneForegroundEscape(const DesktopActionOutcome& outcome) {
    using Delivery = DesktopActionOutcome::Delivery;
    using DispatchState = DesktopActionOutcome::DispatchState;
    const DispatchState& dispatch = outcome.dispatchState();
    return outcome.state() == DesktopActionOutcome::State::dispatchedUnverified &&
           outcome.delivery() ==
               std::optional(Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}) &&
           (dispatch.is<DispatchState::Dispatched>() || dispatch.is<DispatchState::MayHaveDispatched>()) &&
           dispatch.unitCount() == std::optional(DesktopActionOutcome::DispatchUnitCount::one());
}

} // namespace tovik::automation
