#include <memory>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycle.hpp"

namespace tovik::automation {

void ExactWindowHeldPointerLifecycle::startWatchdog(const platform::UUID& token) {
    const auto found = holds_.find(token);
    if (found == holds_.end())
        return;
    const std::weak_ptr<ExactWindowHeldPointerLifecycle> weakSelf = weak_from_this();
    found->second.watchdogTask = platform::Task<void>::unstructured([weakSelf, token] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        platform::MainActor::run([&] { self->watch(token); });
    });
}

void ExactWindowHeldPointerLifecycle::watch(const platform::UUID& token) {
    for (;;) {
        if (platform::isCancelled())
            return;
        try {
            watchdogSleeper_();
        } catch (...) {
            return;
        }
        const auto found = holds_.find(token);
        if (found == holds_.end())
            return;
        const HoldState& hold = found->second;
        if (hold.terminalSignal->value() || !hold.dispatch)
            return;
        // The first that holds, in this order, is the reason.
        std::optional<ExactWindowHeldPointerTerminalReason> reason;
        if (!ownerBindingIsCurrent(hold.owner))
            reason = ExactWindowHeldPointerTerminalReason::ownerDisconnected;
        else if (monotonicNow_() >= hold.expirationDeadline)
            reason = ExactWindowHeldPointerTerminalReason::expired;
        else if (!pointerDriver_.processGenerationIsCurrent(hold.dispatch->receipt))
            reason = ExactWindowHeldPointerTerminalReason::processGenerationChanged;
        else if (!pointerDriver_.routeIsCurrent(hold.dispatch->receipt))
            reason = ExactWindowHeldPointerTerminalReason::windowChanged;
        if (reason) {
            signalTerminal(token, *reason);
            return;
        }
        if (platform::isCancelled())
            return;
    }
}

ExactWindowHeldPointerLifecycle::TerminalResolution ExactWindowHeldPointerLifecycle::cleanUp(
    const ExactWindowHeldPointerReceipt& receipt, ExactWindowHeldPointerTerminalReason reason,
    const WindowRoutedPointerDriver::HeldPointerDispatch& dispatch, std::int64_t dispatchedUnitCount) const {
    // A process id that another generation now holds never gets the button back.
    if (!pointerDriver_.processGenerationIsCurrent(dispatch.receipt))
        return cleanupFailure(
            dispatchedUnitCount,
            "The original process generation disappeared; mouse-up was not sent to a recycled PID");
    try {
        pointerDriver_.postHeldUp(dispatch);
    } catch (...) {
        return cleanupFailure(dispatchedUnitCount,
                              platform::localizedDescriptionOf(std::current_exception()));
    }
    return ExactWindowHeldPointerTermination{
        receipt, reason,
        DesktopActionOutcome::dispatchedUnverified(
            DesktopActionOutcome::Route::local,
            DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                                           DesktopActionOutcome::Delivery::Mode::background},
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::one()),
        dispatchedUnitCount + 1};
}

DesktopActionFailure ExactWindowHeldPointerLifecycle::cleanupFailure(std::int64_t unitCount,
                                                                     std::string cause) {
    return DesktopActionFailure::partial(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                                       DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::DispatchUnitCount::make(unitCount), "Held pointer cleanup did not complete",
        "The original target generation must be inspected before any further pointer input.",
        std::move(cause));
}

} // namespace tovik::automation
