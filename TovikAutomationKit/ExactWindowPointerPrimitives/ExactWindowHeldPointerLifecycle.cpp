#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycle.hpp"

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/ExactWindowPointerTarget.hpp"
#include "TovikAutomationKit/UIAutomationContract/UIAutomationTarget.hpp"

namespace tovik::automation {

namespace {

using Reason = ExactWindowHeldPointerTerminalReason;
using Outcome = DesktopActionOutcome;

constexpr double kShortestHoldSeconds = 0.05;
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
    return ulmark::MouseButton::left;
}

} // namespace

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
    if (!processStartIdentityProvider_)
        processStartIdentityProvider_ = [](std::int32_t) { return std::optional<std::uint64_t>(); };
}

std::int64_t ExactWindowHeldPointerLifecycle::ownerCount() const {
    return platform::MainActor::run([&] { return static_cast<std::int64_t>(owners_.size()); });
}

std::int64_t ExactWindowHeldPointerLifecycle::holdCount() const {
    return platform::MainActor::run([&] { return static_cast<std::int64_t>(holds_.size()); });
}

DesktopActionOutcome ExactWindowHeldPointerLifecycle::noChangeCleanupOutcome() {
    return Outcome::confirmedNoChange(Outcome::Route::local);
}

// ---- Owners ------------------------------------------------------------------------------------------

ExactWindowHeldPointerOwner
ExactWindowHeldPointerLifecycle::createOwner(const std::optional<ApplicationProcessIdentity>& boundTo) {
    return platform::MainActor::run([&] {
        pruneTerminalHolds();
        if (static_cast<std::int64_t>(owners_.size()) >= ownerCapacity_)
            throw ExactWindowHeldPointerLifecycleError::ownerCapacityExceeded();
        ExactWindowHeldPointerOwner owner{platform::UUID::random(), platform::UUID::random()};
        while (owners_.count(owner) != 0)
            owner = ExactWindowHeldPointerOwner{platform::UUID::random(), platform::UUID::random()};
        owners_.emplace(owner, OwnerState{boundTo, std::nullopt});
        return owner;
    });
}

bool ExactWindowHeldPointerLifecycle::ownerBindingIsCurrent(const ExactWindowHeldPointerOwner& owner) const {
    const auto found = owners_.find(owner);
    if (found == owners_.end() || !found->second.boundProcessIdentity)
        return true;
    const ApplicationProcessIdentity& bound = *found->second.boundProcessIdentity;
    return processStartIdentityProvider_(bound.processIdentifier) == bound.processStartIdentity;
}

void ExactWindowHeldPointerLifecycle::removeOwner(const ExactWindowHeldPointerOwner& owner) {
    owners_.erase(owner);
    std::erase_if(holds_, [&](const auto& entry) { return entry.second.owner == owner; });
}

void ExactWindowHeldPointerLifecycle::closeOwner(const ExactWindowHeldPointerOwner& owner,
                                                 const platform::UUID& preserving) {
    owners_.erase(owner);
    std::erase_if(
        holds_, [&](const auto& entry) { return entry.second.owner == owner && entry.first != preserving; });
}

void ExactWindowHeldPointerLifecycle::pruneTerminalHolds() {
    const platform::Date now = now_->now();
    const double retentionSeconds = platform::secondsFrom(terminalRetentionDuration_);
    std::erase_if(holds_, [&](const auto& entry) {
        return entry.second.completedAt &&
               now.timeIntervalSince(*entry.second.completedAt) >= retentionSeconds;
    });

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
        return a.tokenText < b.tokenText;
    });
    const auto excess = static_cast<std::int64_t>(retained.size()) - terminalRetentionCapacity_;
    for (std::int64_t index = 0; index < excess; ++index)
        holds_.erase(retained[static_cast<std::size_t>(index)].token);
}

// ---- Beginning, running and ending a hold ------------------------------------------------------------

UIAutomationActionResult<ExactWindowHeldPointerReceipt>
ExactWindowHeldPointerLifecycle::begin(const ExactWindowHeldPointerOwner& owner,
                                       const ExactWindowHeldPointerRequest& request,
                                       const ValidateTarget& validateTarget) {
    return platform::MainActor::run([&]() -> UIAutomationActionResult<ExactWindowHeldPointerReceipt> {
        pruneTerminalHolds();
        const double expiry = request.expiresAfterSeconds;
        if (!std::isfinite(expiry) || expiry < kShortestHoldSeconds || expiry > kLongestHoldSeconds)
            throw ExactWindowHeldPointerLifecycleError::invalidExpiry();
        const auto ownerEntry = owners_.find(owner);
        if (ownerEntry == owners_.end())
            throw ExactWindowHeldPointerLifecycleError::ownerUnknown();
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
        const auto lifetime = platform::nanosecondsFromSeconds(expiry).value_or(std::chrono::nanoseconds(0));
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
        const auto start = hold.start;
        const auto terminalSignal = hold.terminalSignal;
        const auto terminal = hold.terminal;
        holds_.emplace(token, std::move(hold));
        ownerEntry->second.activeToken = token;

        const std::weak_ptr<ExactWindowHeldPointerLifecycle> weakSelf = weak_from_this();
        holds_.at(token).lifecycleTask =
            platform::Task<void>::unstructured([weakSelf, token, request, validateTarget] {
                const auto self = weakSelf.lock();
                if (!self)
                    return;
                platform::MainActor::run([&] { self->runHold(token, request, validateTarget); });
            });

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
        beginResolutionHook_();
        if (const auto* failure = std::get_if<HeldPointerFailure>(&resolution))
            throwFailure(*failure);
        const Started& started = std::get<Started>(resolution);
        if (platform::isCancelled())
            signalTerminal(token, Reason::callerCancelled);
        if (terminalSignal->value()) {
            const TerminalResolution ended = terminal->wait();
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
        return UIAutomationActionResult<ExactWindowHeldPointerReceipt>(
            started.receipt,
            Outcome::dispatchedUnverified(Outcome::Route::local, heldPointerDelivery(),
                                          Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                          Outcome::DispatchUnitCount::make(started.dispatchedUnitCount)),
            DesktopTargetIdentity(exactWindow));
    });
}

void ExactWindowHeldPointerLifecycle::signalCallerCancelledLater(const platform::UUID& token) {
    const std::weak_ptr<ExactWindowHeldPointerLifecycle> weakSelf = weak_from_this();
    deliverCallerCancellation_([weakSelf, token] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        platform::MainActor::run([&] { self->signalTerminal(token, Reason::callerCancelled); });
    });
}

void ExactWindowHeldPointerLifecycle::requireHoldMayDispatch(const HoldState& hold) const {
    if (hold.terminalSignal->value())
        throw ExactWindowHeldPointerLifecycleError::cancelledBeforeDispatch();
    if (!ownerBindingIsCurrent(hold.owner))
        throw ExactWindowHeldPointerLifecycleError::ownerDisconnectedBeforeDispatch();
    if (monotonicNow_() >= hold.expirationDeadline)
        throw ExactWindowHeldPointerLifecycleError::cancelledBeforeDispatch();
}

void ExactWindowHeldPointerLifecycle::runHold(const platform::UUID& token,
                                              const ExactWindowHeldPointerRequest& request,
                                              const ValidateTarget& validateTarget) {
    const auto found = holds_.find(token);
    if (found == holds_.end())
        return;
    const HoldState copy = found->second;
    std::optional<Reason> reason;
    std::optional<TerminalResolution> terminal;
    try {
        laneCoordinator_->run(
            DesktopOperationScope::window(request.windowIdentity), DesktopOperationAccess::write, [&] {
                if (validateTarget)
                    validateTarget();
                requireHoldMayDispatch(copy);
                const WindowRoutedPointerDriver::HeldPointerDispatch prepared = pointerDriver_.prepareHold(
                    request.point, heldMouseButton(request.button),
                    ExactWindowPointerTarget{request.windowIdentity, request.windowBounds});
                requireHoldMayDispatch(copy);
                const std::int64_t units = pointerDriver_.postHeldDown(prepared);
                // Nothing removes a hold that has not completed.
                HoldState& stored = holds_.at(token);
                stored.dispatch = prepared;
                stored.dispatchedUnitCount = units;
                copy.start->resolve(Started{copy.receipt, units});
                try {
                    startWatchdog(token);
                    reason = copy.terminalSignal->wait();
                } catch (...) {
                    // The button is down but the hold cannot be kept (its watchdog did not start):
                    // it ends here, before its begin answers, and its mouse-up goes out below.
                    logger_.error("Held pointer ended before it could be watched: {}",
                                  platform::localizedDescriptionOf(std::current_exception()));
                    copy.terminalSignal->resolve(Reason::revoked);
                    reason = *copy.terminalSignal->value();
                }
                HoldState& signalled = holds_.at(token);
                if (signalled.watchdogTask)
                    signalled.watchdogTask->cancel();
                terminal = cleanUp(copy.receipt, *reason, *signalled.dispatch, signalled.dispatchedUnitCount);
            });
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const HeldPointerFailure failure = startFailure(error);
        if (copy.start->resolve(failure)) {
            if (copy.terminalSignal->value())
                reason = *copy.terminalSignal->value();
            else if (!ownerBindingIsCurrent(copy.owner))
                reason = Reason::ownerDisconnected;
            else if (monotonicNow_() >= copy.expirationDeadline)
                reason = Reason::expired;
            if (reason) {
                // The signal comes first, as for every hold that ends.
                copy.terminalSignal->resolve(*reason);
                terminal =
                    ExactWindowHeldPointerTermination{copy.receipt, *reason, noChangeCleanupOutcome(), 0};
            } else {
                terminal = preDispatchTerminalFailure(failure);
            }
        } else {
            // The hold had started: it never stays live once its run has stopped.
            copy.terminalSignal->resolve(Reason::revoked);
            const auto stored = holds_.find(token);
            terminal =
                terminalFailure(error, stored == holds_.end() ? 0 : stored->second.dispatchedUnitCount);
        }
    }
    completeHold(token, copy, reason, *terminal);
}

void ExactWindowHeldPointerLifecycle::completeHold(const platform::UUID& token, const HoldState& copy,
                                                   const std::optional<Reason>& reason,
                                                   const TerminalResolution& terminal) {
    if (const auto stored = holds_.find(token); stored != holds_.end() && stored->second.watchdogTask)
        stored->second.watchdogTask->cancel();
    const bool ownerDisconnected = reason == Reason::ownerDisconnected;
    if (!ownerDisconnected) {
        const auto ownerEntry = owners_.find(copy.owner);
        if (ownerEntry != owners_.end() && ownerEntry->second.activeToken == token)
            ownerEntry->second.activeToken.reset();
    }
    if (const auto* failure = std::get_if<DesktopActionFailure>(&terminal))
        logger_.error("Held pointer terminal cleanup failed: {}", failure->localizedDescription());
    if (ownerDisconnected)
        closeOwner(copy.owner, token);
    if (const auto stored = holds_.find(token); stored != holds_.end()) {
        stored->second.lifecycleTask.reset();
        stored->second.watchdogTask.reset();
        stored->second.dispatch.reset();
        stored->second.completedAt = now_->now();
    }
    pruneTerminalHolds();
    copy.terminal->resolve(terminal);
}

void ExactWindowHeldPointerLifecycle::signalTerminal(const platform::UUID& token, Reason reason) {
    const auto found = holds_.find(token);
    if (found != holds_.end())
        found->second.terminalSignal->resolve(reason);
}

ExactWindowHeldPointerTermination
ExactWindowHeldPointerLifecycle::terminate(const ExactWindowHeldPointerOwner& owner,
                                           const ExactWindowHeldPointerReceipt& receipt, Reason reason) {
    return platform::MainActor::run([&] {
        pruneTerminalHolds();
        if (receipt.ownerIdentifier != owner.identifier)
            throw ExactWindowHeldPointerLifecycleError::ownerMismatch();
        const auto found = holds_.find(receipt.token);
        if (found == holds_.end())
            throw ExactWindowHeldPointerLifecycleError::receiptUnknown();
        const HoldState& hold = found->second;
        if (hold.owner != owner)
            throw ExactWindowHeldPointerLifecycleError::ownerMismatch();
        if (hold.receipt != receipt)
            throw ExactWindowHeldPointerLifecycleError::receiptMismatch();
        if (owners_.count(owner) == 0 && !hold.completedAt)
            throw ExactWindowHeldPointerLifecycleError::ownerUnknown();
        const auto terminal = hold.terminal;
        signalTerminal(receipt.token, reason);
        const TerminalResolution ended = terminal->wait();
        if (const auto* failure = std::get_if<DesktopActionFailure>(&ended))
            throwFailure(*failure);
        return std::get<ExactWindowHeldPointerTermination>(ended);
    });
}

std::optional<ExactWindowHeldPointerTermination>
ExactWindowHeldPointerLifecycle::disconnect(const ExactWindowHeldPointerOwner& owner) {
    return platform::MainActor::run([&]() -> std::optional<ExactWindowHeldPointerTermination> {
        pruneTerminalHolds();
        const auto ownerEntry = owners_.find(owner);
        if (ownerEntry == owners_.end())
            throw ExactWindowHeldPointerLifecycleError::ownerUnknown();
        const std::optional<platform::UUID> active = ownerEntry->second.activeToken;
        const auto hold = active ? holds_.find(*active) : holds_.end();
        if (hold == holds_.end()) {
            removeOwner(owner);
            return std::nullopt;
        }
        const auto terminal = hold->second.terminal;
        signalTerminal(*active, Reason::ownerDisconnected);
        const TerminalResolution ended = terminal->wait();
        closeOwner(owner, *active);
        if (const auto* failure = std::get_if<DesktopActionFailure>(&ended))
            throwFailure(*failure);
        return std::get<ExactWindowHeldPointerTermination>(ended);
    });
}

// ---- Failure mapping -----------------------------------------------------------------------------------

ExactWindowHeldPointerLifecycle::HeldPointerFailure
ExactWindowHeldPointerLifecycle::startFailure(const std::exception_ptr& error) {
    if (const auto failure = platform::errorAs<DesktopActionFailure>(error))
        return *failure;
    if (const auto indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error)) {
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

DesktopActionFailure
ExactWindowHeldPointerLifecycle::preDispatchTerminalFailure(const HeldPointerFailure& failure) {
    if (const auto* action = std::get_if<DesktopActionFailure>(&failure))
        return *action;
    const auto& lifecycle = std::get<ExactWindowHeldPointerLifecycleError>(failure);
    using E = ExactWindowHeldPointerLifecycleError;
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

DesktopActionFailure ExactWindowHeldPointerLifecycle::terminalFailure(const std::exception_ptr& error,
                                                                      std::int64_t downUnitCount) {
    if (const auto failure = platform::errorAs<DesktopActionFailure>(error))
        return *failure;
    return cleanupFailure(downUnitCount, platform::localizedDescriptionOf(error));
}

void ExactWindowHeldPointerLifecycle::throwFailure(const HeldPointerFailure& failure) {
    if (const auto* action = std::get_if<DesktopActionFailure>(&failure))
        throw *action;
    throw std::get<ExactWindowHeldPointerLifecycleError>(failure);
}

void ExactWindowHeldPointerLifecycle::throwFailure(const DesktopActionFailure& failure) {
    throw failure;
}

} // namespace tovik::automation
