// Where held pointers and exact-window drags send input, and what proves, at the moment each goes
// out, that it lands where it is aimed. Every event is posted to the window's process and routed
// into that window at its point, so it is hit inside that window whatever covers it.
//
// - The press of a hold (`postHeldDown`): the route to the exact window, its identity and bounds
//   proven right before it.
// - Each move of a hold or a drag (`postHeldMove`): the same route, still current and of the same
//   generation.
// - The release (`postHeldUp`), whether asked for, ended by the watchdog or by a lost route: to
//   the generation that got the press only, never to a process that reused its id.

#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycle.hpp"

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowPointerTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Reason = ExactWindowHeldPointerTerminalReason;
using Outcome = DesktopActionOutcome;

// Both limits are inclusive: `begin` accepts 0.05 and 30 seconds and refuses anything outside
// them.
constexpr double kShortestHoldSeconds = 0.05;
// `completeHold` compares a failure's message with this text to choose its log line, so every
// failure of this kind must be built from this constant.
constexpr std::string_view kHeldPointerInterruptedMessage =
    "Held pointer stopped after its mouse-down; its mouse-up was sent.";
constexpr std::string_view kHeldPointerInterruptedHint =
    "Observe the exact target before any further pointer input; the press may have taken effect.";
constexpr double kLongestHoldSeconds = 30;

Outcome::Delivery heldPointerDelivery() {
    return Outcome::Delivery{Outcome::Delivery::Mechanism::windowTargetedEvents,
                             Outcome::Delivery::Mode::background};
}

ulmark::MouseButton heldMouseButton(ExactWindowHeldPointerButton button) {
    switch (button) {
    case ExactWindowHeldPointerButton::left:
        return ulmark::MouseButton::left;
    case ExactWindowHeldPointerButton::right:
        return ulmark::MouseButton::right;
    }
    // Reached only by a value that is none of the enumerators.
    return ulmark::MouseButton::left;
}

// What the checks before the first event of a hold find (the target changed since its snapshot,
// the route no longer the pinned window's, no permission to post, a button the route cannot
// press) refuses it with nothing sent, for the target's own reason.
DesktopActionFailure heldPointerPreDispatchRefusal(const TovikError& error) {
    const std::string message = error.localizedDescription();
    // Permission is tested first because it alone carries a standard error code. Only the last
    // case advises a fresh observation, which would not help with a missing permission or an
    // unsupported operation.
    if (error == TovikError::permissionDeniedEventSynthesizing())
        return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local, Outcome::RefusalReason::permissionDenied,
                                                        message, std::nullopt, std::nullopt,
                                                        StandardErrorCode::eventSynthesizingPermissionDenied);
    if (error.is<TovikError::ServiceUnavailable>())
        return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local,
                                                        Outcome::RefusalReason::operationUnsupported, message,
                                                        std::nullopt, std::nullopt, std::nullopt);
    return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
                                                    message, std::string(FreshObservationHint::retry), std::nullopt,
                                                    std::nullopt);
}

} // namespace

// Each callable left empty gets a working default here, so the other methods call them without
// testing. The defaults use the system clocks and task sleeps, with a watchdog round every 20 ms.
ExactWindowHeldPointerLifecycle::ExactWindowHeldPointerLifecycle(
    DesktopOperationLaneCoordinator& laneCoordinator, WindowRoutedPointerDriver pointerDriver,
    ProcessStartIdentityProvider processStartIdentityProvider, std::shared_ptr<const platform::WallClock> now,
    MonotonicNow monotonicNow, WatchdogSleeper watchdogSleeper, BeginResolutionHook beginResolutionHook,
    DragSleeper dragSleeper, std::int64_t ownerCapacity, std::int64_t terminalRetentionCapacity,
    std::chrono::nanoseconds terminalRetentionDuration, CallerCancellationDelivery deliverCallerCancellation)
    : logger_("app.tovik.core", "HeldPointerLifecycle"), laneCoordinator_(&laneCoordinator),
      pointerDriver_(std::move(pointerDriver)),
      processStartIdentityProvider_(std::move(processStartIdentityProvider)),
      now_(now ? std::move(now) : platform::WallClock::system()),
      monotonicNow_(monotonicNow ? std::move(monotonicNow) : MonotonicNow([] { return Clock::now(); })),
      watchdogSleeper_(watchdogSleeper ? std::move(watchdogSleeper) : WatchdogSleeper([] {
          platform::taskSleep(std::chrono::milliseconds(20));
      })),
      beginResolutionHook_(beginResolutionHook ? std::move(beginResolutionHook) : BeginResolutionHook([] {})),
      dragSleeper_(dragSleeper ? std::move(dragSleeper) : DragSleeper([](std::chrono::nanoseconds pause) {
          platform::taskSleep(pause);
      })),
      deliverCallerCancellation_(deliverCallerCancellation
                                     ? std::move(deliverCallerCancellation)
                                     : CallerCancellationDelivery([](std::function<void()> job) {
                                           platform::Task<void>::detached(std::move(job));
                                       })),
      ownerCapacity_(ownerCapacity), terminalRetentionCapacity_(terminalRetentionCapacity),
      terminalRetentionDuration_(terminalRetentionDuration) {
    // The member is tested, as the parameter has been moved from by now. The default knows no
    // process, so an owner bound to a start identity does not count as current with it.
    if (!processStartIdentityProvider_)
        processStartIdentityProvider_ = [](std::int32_t) { return std::optional<std::uint64_t>(); };
}

std::int64_t ExactWindowHeldPointerLifecycle::ownerCount() const {
    return platform::MainActor::run([&] { return static_cast<std::int64_t>(owners_.size()); });
}

// Ended holds are counted too for as long as their records are retained.
std::int64_t ExactWindowHeldPointerLifecycle::holdCount() const {
    return platform::MainActor::run([&] { return static_cast<std::int64_t>(holds_.size()); });
}

// The outcome recorded for a hold that ended before its mouse-down, where there is nothing to
// undo.
DesktopActionOutcome ExactWindowHeldPointerLifecycle::noChangeCleanupOutcome() {
    return Outcome::confirmedNoChange(Outcome::Route::local);
}

// ---- Owners ------------------------------------------------------------------------------------------

ExactWindowHeldPointerOwner
ExactWindowHeldPointerLifecycle::createOwner(const std::optional<ApplicationProcessIdentity>& boundTo) {
    return platform::MainActor::run([&] {
        // Pruning touches only ended holds, so it frees no owner slots; those come back through
        // `disconnect` or a hold that ends by `ownerDisconnected`. With a capacity of 2, a third
        // owner is refused until one of the two is gone.
        pruneTerminalHolds();
        if (static_cast<std::int64_t>(owners_.size()) >= ownerCapacity_)
            throw ExactWindowHeldPointerLifecycleError::ownerCapacityExceeded();
        ExactWindowHeldPointerOwner owner{platform::UUID::random(), platform::UUID::random()};
        // A repeated pair would make `emplace` do nothing and hand one owner's state to two
        // callers.
        while (owners_.count(owner) != 0)
            owner = ExactWindowHeldPointerOwner{platform::UUID::random(), platform::UUID::random()};
        owners_.emplace(owner, OwnerState{boundTo, std::nullopt});
        return owner;
    });
}

// An unknown or unbound owner counts as current, since there is no process whose loss could end
// its holds. For a bound one the start identity is compared, not just the process id, so a new
// process that reuses the id fails the test.
bool ExactWindowHeldPointerLifecycle::ownerBindingIsCurrent(const ExactWindowHeldPointerOwner& owner) const {
    const auto found = owners_.find(owner);
    if (found == owners_.end() || !found->second.boundProcessIdentity)
        return true;
    const ApplicationProcessIdentity& bound = *found->second.boundProcessIdentity;
    return processStartIdentityProvider_(bound.processIdentifier) == bound.processStartIdentity;
}

// Drops the owner with every record it has, after which its old receipts are unknown to
// `terminate`. `disconnect` calls it only when the owner has no hold in progress, as the erased
// record would otherwise be that of a pressed button.
void ExactWindowHeldPointerLifecycle::removeOwner(const ExactWindowHeldPointerOwner& owner) {
    owners_.erase(owner);
    std::erase_if(holds_, [&](const auto& entry) { return entry.second.owner == owner; });
}

// Keeps the one record whose ending a caller may still ask for: `terminate` accepts an owner that
// is gone if the hold has completed.
void ExactWindowHeldPointerLifecycle::closeOwner(const ExactWindowHeldPointerOwner& owner,
                                                 const platform::UUID& preserving) {
    owners_.erase(owner);
    std::erase_if(
        holds_, [&](const auto& entry) { return entry.second.owner == owner && entry.first != preserving; });
}

// Removes ended holds in two passes, first those past the retention time, then the oldest above
// the retention capacity. Holds without `completedAt` are left alone in both. It can throw, as the
// second pass allocates; paths that must not fail use `pruneTerminalHoldsIfPossible`.
void ExactWindowHeldPointerLifecycle::pruneTerminalHolds() {
    const platform::Date now = now_->now();
    const double retentionSeconds = platform::secondsFrom(terminalRetentionDuration_);
    std::erase_if(holds_, [&](const auto& entry) {
        return entry.second.completedAt &&
               now.timeIntervalSince(*entry.second.completedAt) >= retentionSeconds;
    });

    // A copy of what the sort needs, with the token text made once per record instead of at each
    // comparison.
    struct Retained {
        platform::UUID token;
        platform::Date completedAt;
        std::string tokenText;
    };
    std::vector<Retained> retained;
    for (const auto& [token, hold] : holds_) {
        if (hold.completedAt)
            retained.push_back({token, *hold.completedAt, token.uuidString()});
    }
    if (static_cast<std::int64_t>(retained.size()) <= terminalRetentionCapacity_)
        return;
    std::stable_sort(retained.begin(), retained.end(), [](const Retained& a, const Retained& b) {
        if (a.completedAt != b.completedAt)
            return a.completedAt < b.completedAt;
        // Records completed at the same time are ordered by token text, so which of them goes does
        // not depend on the order in `holds_`.
        return a.tokenText < b.tokenText;
    });
    // With five retained records and a capacity of three, the two oldest are erased.
    const auto excess = static_cast<std::int64_t>(retained.size()) - terminalRetentionCapacity_;
    for (std::int64_t index = 0; index < excess; ++index)
        holds_.erase(retained[static_cast<std::size_t>(index)].token);
}

// ---- Beginning, running and ending a hold ------------------------------------------------------------

UIAutomationActionResult<ExactWindowHeldPointerReceipt>
ExactWindowHeldPointerLifecycle::begin(const ExactWindowHeldPointerOwner& owner,
                                       const ExactWindowHeldPointerRequest& request,
                                       const ValidateTarget& validateTarget) {
    // Starts a hold and waits until its press has been made or refused. The press runs in a task
    // of its own, `runHold`, which goes on after this call returns; the two meet in the one-shots
    // `start`, `terminalSignal` and `terminal`. Everything up to the task's start throws with
    // nothing posted and no hold left behind.
    return platform::MainActor::run([&]() -> UIAutomationActionResult<ExactWindowHeldPointerReceipt> {
        pruneTerminalHolds();
        const double expiry = request.expiresAfterSeconds;
        // The finite test comes first because a NaN compares false with both limits and would pass
        // them.
        if (!std::isfinite(expiry) || expiry < kShortestHoldSeconds || expiry > kLongestHoldSeconds)
            throw ExactWindowHeldPointerLifecycleError::invalidExpiry();
        const auto ownerEntry = owners_.find(owner);
        if (ownerEntry == owners_.end())
            throw ExactWindowHeldPointerLifecycleError::ownerUnknown();
        // One hold at a time for each owner; `completeHold` clears the token when the hold has
        // ended.
        if (ownerEntry->second.activeToken)
            throw ExactWindowHeldPointerLifecycleError::ownerAlreadyHolding();
        // Refuses captured bounds other than the window bounds.
        const UIAutomationTarget::ExactWindow exactWindow(request.windowIdentity, request.windowBounds,
                                                          std::nullopt);
        if (!std::isfinite(request.point.x) || !std::isfinite(request.point.y) ||
            !request.windowBounds.contains(request.point))
            throw ExactWindowHeldPointerLifecycleError::operationFailed(
                "Held pointer point is outside the exact target window bounds");

        platform::UUID token = platform::UUID::random();
        while (holds_.count(token) != 0)
            token = platform::UUID::random();
        // The zero stands in for a failed conversion and makes the hold expired from the start, so
        // `requireHoldMayDispatch` stops it before the press.
        const auto lifetime = platform::nanosecondsFromSeconds(expiry).value_or(std::chrono::nanoseconds(0));
        // The expiry is kept twice: in wall-clock time on the receipt, for the caller to read, and
        // as a monotonic deadline, which is the one enforced. A change of the system clock
        // therefore does not shorten or lengthen the hold.
        HoldState hold{owner,
                       ExactWindowHeldPointerReceipt{token, owner.identifier, request.point,
                                                     request.windowIdentity, request.windowBounds,
                                                     request.button,
                                                     now_->now().timeIntervalSinceReferenceDate() + expiry},
                       monotonicNow_() + lifetime,
                       std::make_shared<HeldPointerOneShot<StartResolution>>(),
                       std::make_shared<HeldPointerOneShot<Reason>>(),
                       std::make_shared<HeldPointerOneShot<TerminalResolution>>(),
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       0,
                       std::nullopt};
        // Shared pointers are taken before the record is moved into the map, so the waits below
        // still have their one-shots if the record is pruned meanwhile.
        const auto start = hold.start;
        const auto terminalSignal = hold.terminalSignal;
        const auto terminal = hold.terminal;
        holds_.emplace(token, std::move(hold));
        // Set before the task starts, so a second `begin` for this owner is refused while this one
        // waits.
        ownerEntry->second.activeToken = token;

        const std::weak_ptr<ExactWindowHeldPointerLifecycle> weakSelf = weak_from_this();
        try {
            // Request and validation are captured by value, as the task outlives this call and its
            // reference parameters.
            holds_.at(token).lifecycleTask =
                platform::Task<void>::unstructured([weakSelf, token, request, validateTarget] {
                    const auto self = weakSelf.lock();
                    if (!self)
                        return;
                    platform::MainActor::run([&] { self->runHold(token, request, validateTarget); });
                });
        } catch (...) {
            // A hold that never runs posts nothing; it must not keep its owner holding either.
            holds_.erase(token);
            ownerEntry->second.activeToken.reset();
            throw;
        }

        // Set once the hold's own answer is known, to be thrown or returned as it is. Until then
        // a failure of this call must not leave the hold down without anyone holding its receipt.
        bool answered = false;
        try {
            // The callback lives only for this wait. A cancellation that arrives after it is
            // picked up by the `isCancelled` test further down.
            StartResolution resolution;
            {
                // A cancelled caller reaches the hold only as a reason, never by interrupting it.
                const std::stop_callback onCancel(platform::detail::currentTaskContext().cancellation,
                                                  std::function<void()>([weakSelf, token] {
                                                      if (const auto self = weakSelf.lock())
                                                          self->signalCallerCancelledLater(token);
                                                  }));
                resolution = start->wait();
            }
            if (const auto* failure = std::get_if<HeldPointerFailure>(&resolution)) {
                // The hold has ended already, and its answer is the one given.
                answered = true;
                // The hook still runs on this path, but an error from it must not replace the
                // hold's own failure.
                try {
                    beginResolutionHook_();
                } catch (...) {
                }
                throwFailure(*failure);
            }
            // A hook that throws here leaves `answered` false, so the handler below revokes the
            // hold.
            beginResolutionHook_();
            const Started& started = std::get<Started>(resolution);
            if (platform::isCancelled())
                signalTerminal(token, Reason::callerCancelled);
            // The press went out, but the hold has since been asked to end, so its receipt would
            // be dead on arrival. The real ending is awaited and reported instead. No move was
            // possible without the receipt, so a press counted as 1 gives a total of 2 with its
            // mouse-up.
            if (terminalSignal->value()) {
                const TerminalResolution& ended = terminal->wait();
                answered = true;
                if (const auto* failure = std::get_if<DesktopActionFailure>(&ended))
                    throwFailure(*failure);
                const auto& termination = std::get<ExactWindowHeldPointerTermination>(ended);
                throw DesktopActionFailure::dispatchedUnverified(
                    Outcome::Route::local, heldPointerDelivery(),
                    Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                    Outcome::DispatchUnitCount::make(termination.lifecycleDispatchedUnitCount),
                    "Held pointer ended before its begin receipt could be delivered.",
                    "Do not treat the returned hold receipt as live or retry the pointer action blindly.",
                    "Terminal reason: " + std::string(platform::rawValue(termination.reason)));
            }
            // Built before `answered` is set: if making the result throws, the handler below still
            // ends the hold.
            UIAutomationActionResult<ExactWindowHeldPointerReceipt> begun(
                started.receipt,
                Outcome::dispatchedUnverified(Outcome::Route::local, heldPointerDelivery(),
                                              Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                              Outcome::DispatchUnitCount::make(started.dispatchedUnitCount)),
                DesktopTargetIdentity(exactWindow));
            answered = true;
            return begun;
        } catch (...) {
            if (answered)
                throw;
            const std::exception_ptr error = std::current_exception();
            // The caller gets no receipt, so nobody could release the hold: it ends here, and
            // once it has ended, its mouse-up (if it pressed) was sent.
            std::optional<HeldPointerOneShot<TerminalResolution>::Place> place;
            // The place in line is taken before the signal, so that a failure to get one is known
            // before the hold is asked to end.
            try {
                place.emplace(terminal->line());
            } catch (...) {
                // Nothing to wait with: the hold still ends, by the signal below.
            }
            signalTerminal(token, Reason::revoked);
            if (place) {
                const TerminalResolution& ended = terminal->await(std::move(*place));
                if (const auto* failure = std::get_if<DesktopActionFailure>(&ended))
                    throwFailure(*failure);
                const auto& termination = std::get<ExactWindowHeldPointerTermination>(ended);
                // With nothing dispatched the original error tells the whole story. From one unit
                // on, the caller has to learn that input reached the window, and the error becomes
                // the cause text.
                if (termination.lifecycleDispatchedUnitCount < 1)
                    std::rethrow_exception(error);
                throw DesktopActionFailure::indeterminate(
                    Outcome::Route::local, heldPointerDelivery(),
                    Outcome::IndeterminateEvidence::completionUnknown,
                    Outcome::DispatchUnitCount::make(termination.lifecycleDispatchedUnitCount),
                    std::string(kHeldPointerInterruptedMessage), std::string(kHeldPointerInterruptedHint),
                    platform::localizedDescriptionOf(error));
            }
            // Without a place the ending cannot be awaited, so the answer states no unit count.
            throw unrecordedFailure();
        }
    });
}

// Hands the signal to a separate job because `holds_` is used in the main domain, while a stop
// request runs on whichever thread makes it. Both `begin` and `drag` register it as their
// cancellation callback.
void ExactWindowHeldPointerLifecycle::signalCallerCancelledLater(const platform::UUID& token) noexcept {
    // Runs inside the cancelling thread's stop request, which must not throw: a delivery that
    // cannot start (no thread, no memory) leaves the hold to its owner, its watchdog and expiry.
    try {
        const std::weak_ptr<ExactWindowHeldPointerLifecycle> weakSelf = weak_from_this();
        deliverCallerCancellation_([weakSelf, token] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            platform::MainActor::run([&] { self->signalTerminal(token, Reason::callerCancelled); });
        });
    } catch (...) {
    }
}

// Throws if the hold may no longer press its button, and changes nothing itself. An expired hold
// gives the same error as a cancelled one; `runHold` works out the exact reason afterwards.
void ExactWindowHeldPointerLifecycle::requireHoldMayDispatch(const HoldState& hold) const {
    if (hold.terminalSignal->value())
        throw ExactWindowHeldPointerLifecycleError::cancelledBeforeDispatch();
    if (!ownerBindingIsCurrent(hold.owner))
        throw ExactWindowHeldPointerLifecycleError::ownerDisconnectedBeforeDispatch();
    if (monotonicNow_() >= hold.expirationDeadline)
        throw ExactWindowHeldPointerLifecycleError::cancelledBeforeDispatch();
}

// The body of a hold's task, from the checks before the press to the recorded ending. It must
// answer both waiters on every path: `start`, for the caller of `begin`, and `terminal`, for
// whoever ends the hold. Errors are therefore turned into one of the two answers and do not leave
// the method.
void ExactWindowHeldPointerLifecycle::runHold(const platform::UUID& token,
                                              const ExactWindowHeldPointerRequest& request,
                                              const ValidateTarget& validateTarget) {
    const auto found = holds_.find(token);
    if (found == holds_.end())
        return;
    // The copy shares its one-shots with the record, but its dispatch and unit count stay as they
    // were at the start. Current values have to be read from `holds_`.
    const HoldState copy = found->second;
    std::optional<Reason> reason;
    std::optional<TerminalResolution> terminal;
    // The answers of a hold whose button went down when not even its own failure can be made:
    // made before the mouse-down, so that running out of memory later cannot leave the hold's
    // waiters without an answer.
    std::optional<HeldPointerFailure> unrecordedStart;
    std::optional<DesktopActionFailure> unrecordedTerminal;
    bool downPosted = false;
    std::int64_t downUnitCount = 0;
    try {
        unrecordedStart.emplace(unrecordedFailure());
        unrecordedTerminal.emplace(unrecordedFailure());
        try {
            // The lane job spans the whole hold, since `holdButton` returns only after the
            // mouse-up was tried. Write access to this window thus covers the press, the moves and
            // the release together.
            laneCoordinator_->run(
                DesktopOperationScope::window(request.windowIdentity), DesktopOperationAccess::write, [&] {
                    const WindowRoutedPointerDriver::HeldPointerDispatch prepared = [&] {
                        try {
                            if (validateTarget)
                                validateTarget();
                            // Comes after the validation, which may take long enough for the hold
                            // to be cancelled or to expire.
                            requireHoldMayDispatch(copy);
                            return pointerDriver_.prepareHold(
                                request.point, heldMouseButton(request.button),
                                ExactWindowPointerTarget{request.windowIdentity, request.windowBounds});
                        } catch (const TovikError& error) {
                            throw heldPointerPreDispatchRefusal(error);
                        }
                    }();
                    // Repeated as the last step before the press, because preparing the route
                    // takes time as well. It stands outside the inner `try`, so its error is not
                    // turned into a refusal by the mapping above.
                    requireHoldMayDispatch(copy);
                    downUnitCount = pointerDriver_.postHeldDown(prepared);
                    // Separates the two halves of the handler below: once it is set, a failure
                    // counts as one after the press and nothing may be reported as unsent.
                    downPosted = true;
                    terminal = holdButton(token, copy, prepared, downUnitCount, reason);
                });
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (downPosted) {
                // The lanes failed after the mouse-up was tried, or the hold's answer could not
                // be made: the mouse-up is never sent twice.
                copy.terminalSignal->resolve(Reason::revoked);
                // Read back instead of assumed, because an earlier reason may already be in the
                // signal and is then the true one.
                if (!reason)
                    reason = *copy.terminalSignal->value();
                // The record's count includes the moves made so far; the count of the mouse-down
                // serves only if the record is gone.
                const auto stored = holds_.find(token);
                DesktopActionFailure failure = terminalFailure(
                    error, stored == holds_.end() ? downUnitCount : stored->second.dispatchedUnitCount);
                // `begin` may have been answered long ago with a live receipt, in which case only
                // the ending is left to tell.
                if (!copy.start->value())
                    copy.start->resolve(HeldPointerFailure(failure));
                terminal = std::move(failure);
            } else {
                HeldPointerFailure failure = startFailure(error);
                const auto* action = std::get_if<DesktopActionFailure>(&failure);
                // A down phase that stopped part-way may have posted: such a hold ends with the
                // failure that says so, whatever reason arrived meanwhile.
                const bool posted = action && action->outcome().dispatchState().mutationDispatched();
                // If `begin` had no answer yet, this failure is it. The reason is then looked for
                // in order: one already signalled, a lost owner, an elapsed deadline.
                if (copy.start->resolve(failure)) {
                    if (copy.terminalSignal->value())
                        reason = *copy.terminalSignal->value();
                    else if (!ownerBindingIsCurrent(copy.owner))
                        reason = Reason::ownerDisconnected;
                    else if (monotonicNow_() >= copy.expirationDeadline)
                        reason = Reason::expired;
                    // A hold stopped before its press ended as asked, so its ending is a
                    // termination with 0 units and no change, not a failure. When cancelled in
                    // time, `begin` throws `cancelledBeforeDispatch` while `disconnect` returns an
                    // ordinary termination.
                    if (reason && !posted) {
                        // The signal comes first, as for every hold that ends.
                        copy.terminalSignal->resolve(*reason);
                        terminal = ExactWindowHeldPointerTermination{copy.receipt, *reason,
                                                                     noChangeCleanupOutcome(), 0};
                    } else {
                        if (reason)
                            copy.terminalSignal->resolve(*reason);
                        // No reason to end was found, or input may have gone out: the failure
                        // itself is the ending.
                        terminal = preDispatchTerminalFailure(failure);
                    }
                } else {
                    copy.terminalSignal->resolve(Reason::revoked);
                    terminal = terminalFailure(error, 0);
                }
            }
        }
    } catch (...) {
        // Not even the answers above could be made. The button, if it went down, was released
        // before anything here ran; what is told is the answer made beforehand, or, when nothing
        // was posted, one that needs no memory.
        copy.terminalSignal->resolve(Reason::revoked);
        reason = *copy.terminalSignal->value();
        // `downPosted` decides which answer is true: after a press the outcome is unknown, before
        // it the hold can be called cancelled with no change.
        if (downPosted && unrecordedStart && unrecordedTerminal) {
            copy.start->resolve(std::move(*unrecordedStart));
            terminal = std::move(*unrecordedTerminal);
        } else {
            copy.start->resolve(ExactWindowHeldPointerLifecycleError::cancelledBeforeDispatch());
            terminal = ExactWindowHeldPointerTermination{copy.receipt, *reason, noChangeCleanupOutcome(), 0};
        }
    }
    // `terminal` is read without a test, so any new path through the code above has to fill it.
    completeHold(token, copy, reason, std::move(*terminal));
}

// Runs from just after the mouse-down until the mouse-up was tried, and returns the hold's ending.
// An error on the way is kept in `interruption` and not thrown at once, so nothing comes between
// the pressed button and its release.
ExactWindowHeldPointerLifecycle::TerminalResolution
ExactWindowHeldPointerLifecycle::holdButton(const platform::UUID& token, const HoldState& copy,
                                            const WindowRoutedPointerDriver::HeldPointerDispatch& prepared,
                                            std::int64_t downUnitCount, std::optional<Reason>& reason) {
    std::exception_ptr interruption;
    try {
        const auto stored = holds_.find(token);
        // Nothing removes a hold that has not completed.
        if (stored != holds_.end()) {
            // Storing the dispatch is what makes `move` accept the hold, and each move replaces it
            // with the newer one.
            stored->second.dispatch = prepared;
            stored->second.dispatchedUnitCount = downUnitCount;
        }
        // Comes after the dispatch is stored, so a caller that gets its receipt can move at once.
        copy.start->resolve(Started{copy.receipt, downUnitCount});
        startWatchdog(token);
        // The hold rests here until someone gives a reason to end: its owner, a cancelled caller,
        // the watchdog or a failed check in `move`.
        reason = copy.terminalSignal->wait();
    } catch (...) {
        // The button is down but the hold cannot be kept: it ends here, before its begin
        // answers, and its mouse-up goes out first of all.
        interruption = std::current_exception();
    }
    // Looked up again, as `holds_` may have changed during the wait. An iterator from before it
    // must not be used.
    const auto stored = holds_.find(token);
    const bool tracked = stored != holds_.end() && stored->second.dispatch.has_value();
    // The watchdog has nothing left to watch, and stopping it does not wait for its current round.
    if (stored != holds_.end() && stored->second.watchdogTask)
        stored->second.watchdogTask->cancel();
    // The dispatch of the last move, or the mouse-down's own when it was never stored.
    const ButtonRelease release = releaseButton(tracked ? *stored->second.dispatch : prepared);
    const std::int64_t count = tracked ? stored->second.dispatchedUnitCount : downUnitCount;
    // The ordinary ending. The release has been made by now, so an error in building this answer
    // cannot keep the button down.
    if (!interruption)
        return cleanUp(copy.receipt, *reason, release, count);
    // Anyone reading the signal must see the hold as ended, even though no one asked for it.
    // `start` is answered only if the error came before `begin` was told of the press.
    copy.terminalSignal->resolve(Reason::revoked);
    reason = *copy.terminalSignal->value();
    DesktopActionFailure failure = interruptedFailure(interruption, release, count);
    if (!copy.start->value())
        copy.start->resolve(HeldPointerFailure(failure));
    return failure;
}

// Settles the shared state, then wakes the waiters. It must not throw, because a waiter on
// `terminal` would be left without an answer.
void ExactWindowHeldPointerLifecycle::completeHold(const platform::UUID& token, const HoldState& copy,
                                                   const std::optional<Reason>& reason,
                                                   TerminalResolution terminal) noexcept {
    if (const auto stored = holds_.find(token); stored != holds_.end() && stored->second.watchdogTask)
        stored->second.watchdogTask->cancel();
    const bool ownerDisconnected = reason == Reason::ownerDisconnected;
    // The token is compared so that only this hold's own mark is cleared. An owner that is
    // disconnected keeps its mark until `closeOwner` removes it below.
    if (!ownerDisconnected) {
        const auto ownerEntry = owners_.find(copy.owner);
        if (ownerEntry != owners_.end() && ownerEntry->second.activeToken == token)
            ownerEntry->second.activeToken.reset();
    }
    if (const auto* failure = std::get_if<DesktopActionFailure>(&terminal)) {
        try {
            // A hold stopped after its press sent its mouse-up: its clean-up did not fail.
            if (failure->message() == kHeldPointerInterruptedMessage)
                logger_.error("Held pointer ended with a failure: {}", failure->localizedDescription());
            else
                logger_.error("Held pointer terminal cleanup failed: {}", failure->localizedDescription());
        } catch (...) {
            // The record below still tells it.
        }
    }
    // Comes before the times are set, but keeps this hold's record, which a caller with the
    // receipt may still ask about.
    if (ownerDisconnected)
        closeOwner(copy.owner, token);
    if (const auto stored = holds_.find(token); stored != holds_.end()) {
        // The tasks and the dispatch are of no more use; clearing the dispatch also makes `watch`
        // return if it still finds the record.
        stored->second.lifecycleTask.reset();
        stored->second.watchdogTask.reset();
        stored->second.dispatch.reset();
        try {
            stored->second.completedAt = now_->now();
        } catch (...) {
            // Without a time of its own the record is the first a prune removes.
            stored->second.completedAt = platform::Date::fromReferenceDateSeconds(0);
        }
    }
    // May remove this very record if the retention limits leave no room for it. The answer still
    // arrives, because `copy` and the waiters share the one-shot.
    pruneTerminalHoldsIfPossible();
    // Last of all, so that whoever wakes finds the owner free for a new hold or already closed.
    copy.terminal->resolve(std::move(terminal));
}

// For callers that must go on when memory is short, such as a release or the completion of a hold.
void ExactWindowHeldPointerLifecycle::pruneTerminalHoldsIfPossible() noexcept {
    try {
        pruneTerminalHolds();
    } catch (...) {
        // The records stay until a later prune can run.
    }
}

// Asks a hold to end and returns without waiting; the mouse-up comes from `holdButton`. An unknown
// token is ignored, since a late watchdog or cancellation may name a hold that is already pruned.
void ExactWindowHeldPointerLifecycle::signalTerminal(const platform::UUID& token, Reason reason) {
    const auto found = holds_.find(token);
    if (found != holds_.end())
        found->second.terminalSignal->resolve(reason);
}

// Asks the hold to end for `reason` and waits for its ending. The returned reason can differ from
// the one asked for, as an earlier signal stands. Called again for a completed hold, it gives the
// recorded ending until the record is pruned.
ExactWindowHeldPointerTermination
ExactWindowHeldPointerLifecycle::terminate(const ExactWindowHeldPointerOwner& owner,
                                           const ExactWindowHeldPointerReceipt& receipt, Reason reason) {
    return platform::MainActor::run([&] {
        // A prune that cannot run never keeps a release from its hold.
        pruneTerminalHoldsIfPossible();
        // Comes before the lookup, so a receipt of another owner is reported as such even if its
        // hold is unknown.
        if (receipt.ownerIdentifier != owner.identifier)
            throw ExactWindowHeldPointerLifecycleError::ownerMismatch();
        const auto found = holds_.find(receipt.token);
        if (found == holds_.end())
            throw ExactWindowHeldPointerLifecycleError::receiptUnknown();
        const HoldState& hold = found->second;
        // Compares the whole owner, of which the receipt carries just the identifier.
        if (hold.owner != owner)
            throw ExactWindowHeldPointerLifecycleError::ownerMismatch();
        if (hold.receipt != receipt)
            throw ExactWindowHeldPointerLifecycleError::receiptMismatch();
        // An owner that was closed with its hold may still read how that hold ended.
        if (owners_.count(owner) == 0 && !hold.completedAt)
            throw ExactWindowHeldPointerLifecycleError::ownerUnknown();
        // A shared pointer of its own, since the record can be pruned while this call waits.
        const auto terminal = hold.terminal;
        // In line before the signal: once the hold was asked to end, waiting for it cannot fail.
        auto place = terminal->line();
        signalTerminal(receipt.token, reason);
        const TerminalResolution& ended = terminal->await(std::move(place));
        if (const auto* failure = std::get_if<DesktopActionFailure>(&ended))
            throwFailure(*failure);
        return std::get<ExactWindowHeldPointerTermination>(ended);
    });
}

// Removes an owner and first ends the hold it has in progress. Returns nothing if there was none,
// and otherwise the ending, which is thrown if it is a failure. A second call for the same owner
// throws `ownerUnknown`.
std::optional<ExactWindowHeldPointerTermination>
ExactWindowHeldPointerLifecycle::disconnect(const ExactWindowHeldPointerOwner& owner) {
    return platform::MainActor::run([&]() -> std::optional<ExactWindowHeldPointerTermination> {
        pruneTerminalHoldsIfPossible();
        const auto ownerEntry = owners_.find(owner);
        if (ownerEntry == owners_.end())
            throw ExactWindowHeldPointerLifecycleError::ownerUnknown();
        const std::optional<platform::UUID> active = ownerEntry->second.activeToken;
        const auto hold = active ? holds_.find(*active) : holds_.end();
        // Covers both an owner without an active token and a token whose record is gone.
        if (hold == holds_.end()) {
            removeOwner(owner);
            return std::nullopt;
        }
        const auto terminal = hold->second.terminal;
        auto place = terminal->line();
        signalTerminal(*active, Reason::ownerDisconnected);
        const TerminalResolution& ended = terminal->await(std::move(place));
        // Needed when the hold ended for a reason signalled earlier, as `completeHold` then leaves
        // the owner in place. It comes before the throw, so the owner goes even if the clean-up
        // failed.
        closeOwner(owner, *active);
        if (const auto* failure = std::get_if<DesktopActionFailure>(&ended))
            throwFailure(*failure);
        return std::get<ExactWindowHeldPointerTermination>(ended);
    });
}

// Works in two passes: places in line for all running holds, then the signals. Taking a place may
// fail, and doing that first means no hold is skipped because of another's failure.
void ExactWindowHeldPointerLifecycle::signalEveryHoldToEnd(std::vector<EndingHold>& ending) {
    std::exception_ptr unwatched;
    try {
        for (const auto& [token, hold] : holds_) {
            if (!hold.completedAt)
                ending.push_back(EndingHold{hold.terminal, hold.terminal->line()});
        }
    } catch (...) {
        // No memory to wait with: the holds are still asked, which needs none.
        unwatched = std::current_exception();
        // Drops the places gathered so far, as the caller gets the error and will not wait for a
        // part of the holds.
        ending.clear();
    }
    for (const auto& [token, hold] : holds_) {
        if (!hold.completedAt)
            hold.terminalSignal->resolve(Reason::ownerDisconnected);
    }
    // Thrown only after every running hold has been signalled.
    if (unwatched)
        std::rethrow_exception(unwatched);
}

// The holds were all signalled beforehand, so waiting for them one by one holds none of them up.
// Failed endings are not thrown here; `completeHold` has logged them.
void ExactWindowHeldPointerLifecycle::awaitEnds(std::vector<EndingHold>& ending) {
    for (EndingHold& hold : ending)
        (void)hold.terminal->await(std::move(hold.place));
}

// Returns once every hold that was running has recorded its ending. Owners are not removed by
// `disconnect` here, but a hold that ends with `ownerDisconnected` closes its own.
void ExactWindowHeldPointerLifecycle::endEveryHold() {
    platform::MainActor::run([&] {
        std::vector<EndingHold> ending;
        signalEveryHoldToEnd(ending);
        awaitEnds(ending);
    });
}

// Signals at once and leaves the waiting to the returned task. No value means that nothing was
// running and there is nothing to wait for.
std::optional<platform::Task<void>> ExactWindowHeldPointerLifecycle::askEveryHoldToEnd() {
    return platform::MainActor::run([&]() -> std::optional<platform::Task<void>> {
        // Made before any hold is asked, so nothing but the task's start can fail after that.
        const auto ending = std::make_shared<std::vector<EndingHold>>();
        signalEveryHoldToEnd(*ending);
        if (ending->empty())
            return std::nullopt;
        // A task that cannot start leaves the places here, in the main domain, which hands their
        // turns on.
        return platform::Task<void>::detached([ending] {
            platform::MainActor::run([&] {
                awaitEnds(*ending);
                // The one-shots are left in the main domain, where they live.
                ending->clear();
            });
        });
    });
}

// ---- Failure mapping -----------------------------------------------------------------------------------

ExactWindowHeldPointerLifecycle::HeldPointerFailure
ExactWindowHeldPointerLifecycle::startFailure(const std::exception_ptr& error) {
    // Goes from the most to the least specific: a desktop failure already states its dispatch, an
    // indeterminate delivery is translated into one, a lifecycle error stays itself, and anything
    // else is reduced to its text.
    if (const auto failure = platform::errorAs<DesktopActionFailure>(error))
        return *failure;
    if (const auto indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error)) {
        // A missing count stays missing and is not turned into 0, which would claim that nothing
        // was sent.
        const std::optional<std::int64_t> emitted = indeterminate->emittedUnitCount();
        return DesktopActionFailure::indeterminate(
            Outcome::Route::local, indeterminate->delivery().value_or(heldPointerDelivery()),
            Outcome::IndeterminateEvidence::completionUnknown,
            emitted ? Outcome::DispatchUnitCount::make(*emitted) : std::nullopt,
            indeterminate->localizedDescription(), std::nullopt, indeterminate->causeDescription());
    }
    if (const auto lifecycle = platform::errorAs<ExactWindowHeldPointerLifecycleError>(error))
        return *lifecycle;
    return ExactWindowHeldPointerLifecycleError::operationFailed(platform::localizedDescriptionOf(error));
}

// Gives the ending of a hold whose start failed with no reason to end, or after it may have
// posted. `terminal` can hold a desktop failure but no lifecycle error, so the latter is wrapped
// as a refusal.
DesktopActionFailure
ExactWindowHeldPointerLifecycle::preDispatchTerminalFailure(const HeldPointerFailure& failure) {
    if (const auto* action = std::get_if<DesktopActionFailure>(&failure))
        return *action;
    const auto& lifecycle = std::get<ExactWindowHeldPointerLifecycleError>(failure);
    using E = ExactWindowHeldPointerLifecycleError;
    // The default serves errors such as `ownerUnknown`. An invalid expiry becomes
    // `invalidRequest`, and a hold stopped before its press becomes `requestCancelled`.
    Outcome::RefusalReason reason = Outcome::RefusalReason::targetUnavailable;
    if (lifecycle.is<E::OwnerMismatch>() || lifecycle.is<E::ReceiptMismatch>() ||
        lifecycle.is<E::InvalidExpiry>())
        reason = Outcome::RefusalReason::invalidRequest;
    else if (lifecycle.is<E::CancelledBeforeDispatch>())
        reason = Outcome::RefusalReason::requestCancelled;
    return DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, reason, "Held pointer did not start.",
        "Refresh the exact target and owner state before retrying.", lifecycle.localizedDescription(),
        std::nullopt);
}

// A desktop failure is kept with its own count, and `downUnitCount` is used only for other errors.
// `runHold` passes the stored count, so it can include moves as well as the press.
DesktopActionFailure ExactWindowHeldPointerLifecycle::terminalFailure(const std::exception_ptr& error,
                                                                      std::int64_t downUnitCount) {
    if (const auto failure = platform::errorAs<DesktopActionFailure>(error))
        return *failure;
    return cleanupFailure(downUnitCount, platform::localizedDescriptionOf(error));
}

// Describes a hold broken off after its press, depending on what became of the button. Only a
// mouse-up that was posted is added to the count: 3 units become 4 in the last case and stay 3 in
// the first two.
DesktopActionFailure ExactWindowHeldPointerLifecycle::interruptedFailure(const std::exception_ptr& error,
                                                                         const ButtonRelease& release,
                                                                         std::int64_t downUnitCount) {
    if (release.generationGone)
        return cleanupFailure(downUnitCount, "The original process generation disappeared; mouse-up was not "
                                             "sent to a recycled PID. " +
                                                 platform::localizedDescriptionOf(error));
    // Both causes are joined in the text, since the failed release and the error that broke off
    // the hold are separate faults.
    if (!release.posted)
        return cleanupFailure(downUnitCount, platform::localizedDescriptionOf(release.failure) + " " +
                                                 platform::localizedDescriptionOf(error));
    return DesktopActionFailure::indeterminate(
        Outcome::Route::local, heldPointerDelivery(), Outcome::IndeterminateEvidence::completionUnknown,
        Outcome::DispatchUnitCount::make(downUnitCount + 1), std::string(kHeldPointerInterruptedMessage),
        std::string(kHeldPointerInterruptedHint), platform::localizedDescriptionOf(error));
}

// Gives no unit count, because it is made before the press in `runHold` and without the hold's
// ending in `begin`.
DesktopActionFailure ExactWindowHeldPointerLifecycle::unrecordedFailure() {
    return DesktopActionFailure::indeterminate(
        Outcome::Route::local, heldPointerDelivery(), Outcome::IndeterminateEvidence::completionUnknown,
        std::nullopt, "Held pointer stopped before its outcome could be recorded.",
        "Observe the exact target before any further pointer input.", std::nullopt);
}

// Throws the error held in the variant, not the variant, so that handlers can catch it by its own
// type.
void ExactWindowHeldPointerLifecycle::throwFailure(const HeldPointerFailure& failure) {
    if (const auto* action = std::get_if<DesktopActionFailure>(&failure))
        throw *action;
    throw std::get<ExactWindowHeldPointerLifecycleError>(failure);
}

// Taken for failed endings, which are plain desktop failures and need no variant around them.
void ExactWindowHeldPointerLifecycle::throwFailure(const DesktopActionFailure& failure) {
    throw failure;
}

} // namespace tovik::automation
