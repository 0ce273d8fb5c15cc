#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragRequest.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowHeldPointerOwner.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerReceipt.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerRequest.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerTerminalReason.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerTermination.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/HeldPointerOneShot.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// One mouse button held down inside one exact window of a background application across
// separate requests. Every hold belongs to an owner and keeps its window's lanes for writing
// from before its mouse-down until after its mouse-up, so nothing else acts on that window
// meanwhile. A watchdog ends a started hold when its owner's generation is gone, its expiry
// passes, its target's generation changes or its route stops being current; however it ends,
// the mouse-up goes only to the generation that saw the mouse-down, and how it ended is kept
// (60 s, at most 256 records) for a later release, revoke or disconnect.
//
// Main domain: every operation enters it first. Each hold runs in a task of its own (and, from
// its mouse-down, a watchdog task); both hold the lifecycle weakly until they start, so the
// lifecycle is made with `std::make_shared`. A caller's cancellation never interrupts a hold:
// it arrives as the `callerCancelled` reason.
class ExactWindowHeldPointerLifecycle : public std::enable_shared_from_this<ExactWindowHeldPointerLifecycle> {
public:
    using Clock = platform::ContinuousClock;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using MonotonicNow = std::function<Clock::time_point()>;
    // Awaited between watchdog checks; throws when the waiting task is cancelled.
    using WatchdogSleeper = std::function<void()>;
    using BeginResolutionHook = std::function<void()>;
    // Awaited before every move of a drag; throws when the waiting task is cancelled.
    using DragSleeper = std::function<void(std::chrono::nanoseconds)>;
    // Runs inside the window's lanes right before the mouse-down; its error stops the hold.
    using ValidateTarget = std::function<void()>;
    // Starts the job that tells a hold its caller was cancelled. It is called from the caller's
    // cancellation callback, which must not wait for the main domain, so the job runs elsewhere.
    using CallerCancellationDelivery = std::function<void(std::function<void()> job)>;

    // Empty functions and a null clock take the defaults: the system wall clock, the continuous
    // clock, 20 ms watchdog pauses, no hook, drag pauses on the continuous clock, cancellations
    // delivered by a detached task.
    ExactWindowHeldPointerLifecycle(
        DesktopOperationLaneCoordinator& laneCoordinator, WindowRoutedPointerDriver pointerDriver,
        ProcessStartIdentityProvider processStartIdentityProvider,
        std::shared_ptr<const platform::WallClock> now = nullptr, MonotonicNow monotonicNow = {},
        WatchdogSleeper watchdogSleeper = {}, BeginResolutionHook beginResolutionHook = {},
        DragSleeper dragSleeper = {}, std::int64_t ownerCapacity = 1024,
        std::int64_t terminalRetentionCapacity = 256,
        std::chrono::nanoseconds terminalRetentionDuration = std::chrono::seconds(60),
        CallerCancellationDelivery deliverCallerCancellation = {});

    ExactWindowHeldPointerLifecycle(const ExactWindowHeldPointerLifecycle&) = delete;
    ExactWindowHeldPointerLifecycle& operator=(const ExactWindowHeldPointerLifecycle&) = delete;

    // A new owner, bound to `boundTo` when given; its secret goes to the caller only.
    ExactWindowHeldPointerOwner createOwner(const std::optional<ApplicationProcessIdentity>& boundTo);
    // Holds the button down at the request's point and answers the hold's receipt once the
    // mouse-down went out.
    UIAutomationActionResult<ExactWindowHeldPointerReceipt>
    begin(const ExactWindowHeldPointerOwner& owner, const ExactWindowHeldPointerRequest& request,
          const ValidateTarget& validateTarget = {});
    // Ends the hold for `reason`, or tells how it already ended.
    ExactWindowHeldPointerTermination terminate(const ExactWindowHeldPointerOwner& owner,
                                                const ExactWindowHeldPointerReceipt& receipt,
                                                ExactWindowHeldPointerTerminalReason reason);
    // Removes the owner; the termination of its active hold, nothing when it had none.
    std::optional<ExactWindowHeldPointerTermination> disconnect(const ExactWindowHeldPointerOwner& owner);

    // Ends every hold that has not completed as its owner's disconnect would, and returns once
    // each has: every button held was released (or its release failed closed), no hold runs in
    // the window lanes any more, and the owners of those holds are gone. For whoever takes away
    // what the holds run on (the service graph's end), since a hold outlives the request that
    // began it. With no memory to wait with, the holds are asked to end all the same and that
    // failure is thrown.
    void endEveryHold();
    // endEveryHold's asking without its waiting: before it returns, every hold that has not
    // completed is asked to end as its owner's disconnect would; the task it returns ends once
    // each of them has, and none is returned when there was no hold to ask. For whoever may wait
    // for those ends only so long (the host's stop, within its drain time). Throws when nothing
    // can wait for them (no memory, no thread for the task), the holds asked all the same.
    std::optional<platform::Task<void>> askEveryHoldToEnd();

    // ---- Moves and the exact-window drag (+Drag.cpp) ----------------------------------------------

    // Drags the held button of the owner's active hold to `to`, a point of the same window.
    void move(const ExactWindowHeldPointerOwner& owner, const ExactWindowHeldPointerReceipt& receipt,
              platform::Point to);
    // A whole drag as a short-lived hold of a private owner: press at `from`, `steps` moves
    // spread over the duration, release. Never claims more than dispatched-unverified.
    UIAutomationActionResult<> drag(const ExactWindowDragRequest& request,
                                    const std::optional<ApplicationProcessIdentity>& boundTo,
                                    const ValidateTarget& validateTarget);

    // What the lifecycle keeps now (main domain): registered owners and holds, running or
    // retained as terminal records.
    std::int64_t ownerCount() const;
    std::int64_t holdCount() const;

    // The no-change outcome of a hold that never posted an event.
    static DesktopActionOutcome noChangeCleanupOutcome();

private:
    struct OwnerState {
        std::optional<ApplicationProcessIdentity> boundProcessIdentity;
        std::optional<platform::UUID> activeToken;
    };

    struct Started {
        ExactWindowHeldPointerReceipt receipt;
        std::int64_t dispatchedUnitCount = 0;
    };
    // Why a hold did not start.
    using HeldPointerFailure = std::variant<ExactWindowHeldPointerLifecycleError, DesktopActionFailure>;
    using StartResolution = std::variant<Started, HeldPointerFailure>;
    using TerminalResolution = std::variant<ExactWindowHeldPointerTermination, DesktopActionFailure>;

    struct HoldState {
        ExactWindowHeldPointerOwner owner;
        ExactWindowHeldPointerReceipt receipt;
        Clock::time_point expirationDeadline;
        std::shared_ptr<HeldPointerOneShot<StartResolution>> start;
        std::shared_ptr<HeldPointerOneShot<ExactWindowHeldPointerTerminalReason>> terminalSignal;
        std::shared_ptr<HeldPointerOneShot<TerminalResolution>> terminal;
        std::optional<platform::Task<void>> lifecycleTask;
        std::optional<platform::Task<void>> watchdogTask;
        std::optional<WindowRoutedPointerDriver::HeldPointerDispatch> dispatch;
        std::int64_t dispatchedUnitCount = 0;
        std::optional<platform::Date> completedAt;
    };

    // A hold asked to end, and the place in line for its end taken before it was asked.
    struct EndingHold {
        std::shared_ptr<HeldPointerOneShot<TerminalResolution>> terminal;
        HeldPointerOneShot<TerminalResolution>::Place place;
    };

    // How sending a hold's mouse-up went: posted, refused for a generation that is gone, or
    // stopped by the error of the step that failed.
    struct ButtonRelease {
        bool posted = false;
        bool generationGone = false;
        std::exception_ptr failure;
    };

    void runHold(const platform::UUID& token, const ExactWindowHeldPointerRequest& request,
                 const ValidateTarget& validateTarget);
    // The part of a hold's run from its mouse-down to its mouse-up, inside the window's lanes:
    // it keeps the hold until a reason arrives and, whatever happens meanwhile, tries the
    // mouse-up before anything else; only making its answer may throw, and only after that.
    TerminalResolution holdButton(const platform::UUID& token, const HoldState& copy,
                                  const WindowRoutedPointerDriver::HeldPointerDispatch& prepared,
                                  std::int64_t downUnitCount,
                                  std::optional<ExactWindowHeldPointerTerminalReason>& reason);
    // The checks right before and after the route is prepared.
    void requireHoldMayDispatch(const HoldState& hold) const;
    // Steps that end every hold, without suspending; none of them can keep `terminal` from
    // being resolved.
    void completeHold(const platform::UUID& token, const HoldState& copy,
                      const std::optional<ExactWindowHeldPointerTerminalReason>& reason,
                      TerminalResolution terminal) noexcept;
    // Prunes unless it cannot: terminal records then stay until a later prune.
    void pruneTerminalHoldsIfPossible() noexcept;
    void signalTerminal(const platform::UUID& token, ExactWindowHeldPointerTerminalReason reason);
    bool ownerBindingIsCurrent(const ExactWindowHeldPointerOwner& owner) const;
    void removeOwner(const ExactWindowHeldPointerOwner& owner);
    void closeOwner(const ExactWindowHeldPointerOwner& owner, const platform::UUID& preserving);
    void pruneTerminalHolds();
    // Asks every hold that has not completed to end as its owner's disconnect would, into
    // `ending`, which must be empty: every place is taken before the first hold is asked, so once
    // a hold was asked, waiting for its end cannot fail. Places that cannot all be taken are given
    // up and the holds asked all the same; the failure is thrown after that.
    void signalEveryHoldToEnd(std::vector<EndingHold>& ending);
    // Waits for each of them to end, in the main domain.
    static void awaitEnds(std::vector<EndingHold>& ending);
    // Signals `callerCancelled` for `token` from a task of its own, in the main domain.
    void signalCallerCancelledLater(const platform::UUID& token) noexcept;

    static HeldPointerFailure startFailure(const std::exception_ptr& error);
    static DesktopActionFailure preDispatchTerminalFailure(const HeldPointerFailure& failure);
    static DesktopActionFailure terminalFailure(const std::exception_ptr& error, std::int64_t downUnitCount);
    [[noreturn]] static void throwFailure(const HeldPointerFailure& failure);
    [[noreturn]] static void throwFailure(const DesktopActionFailure& failure);

    // ---- The watchdog and the clean-up mouse-up (+Watchdog.cpp) -----------------------------------

    void startWatchdog(const platform::UUID& token);
    void watch(const platform::UUID& token);
    // Sends the held mouse-up to the generation that saw the mouse-down, and only there; throws
    // nothing. A step that fails by throwing before the event was handed over is tried once more.
    ButtonRelease
    releaseButton(const WindowRoutedPointerDriver::HeldPointerDispatch& dispatch) const noexcept;
    // The terminal resolution of a hold whose mouse-up was tried after `reason` arrived.
    static TerminalResolution cleanUp(const ExactWindowHeldPointerReceipt& receipt,
                                      ExactWindowHeldPointerTerminalReason reason,
                                      const ButtonRelease& release, std::int64_t dispatchedUnitCount);
    static DesktopActionFailure cleanupFailure(std::int64_t unitCount, std::string cause);
    // What a hold whose button went down answers when something failed before a reason came:
    // indeterminate, with the events posted, once its mouse-up was sent; the clean-up failure
    // when the mouse-up could not be sent.
    static DesktopActionFailure interruptedFailure(const std::exception_ptr& error,
                                                   const ButtonRelease& release, std::int64_t downUnitCount);
    // The answer that needs no memory: made before the mouse-down, moved into place when even
    // the answer above cannot be made.
    static DesktopActionFailure unrecordedFailure();

    platform::log::Logger logger_;
    DesktopOperationLaneCoordinator* laneCoordinator_;
    WindowRoutedPointerDriver pointerDriver_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
    std::shared_ptr<const platform::WallClock> now_;
    MonotonicNow monotonicNow_;
    WatchdogSleeper watchdogSleeper_;
    BeginResolutionHook beginResolutionHook_;
    DragSleeper dragSleeper_;
    CallerCancellationDelivery deliverCallerCancellation_;
    std::int64_t ownerCapacity_;
    std::int64_t terminalRetentionCapacity_;
    std::chrono::nanoseconds terminalRetentionDuration_;
    std::map<ExactWindowHeldPointerOwner, OwnerState> owners_;
    std::map<platform::UUID, HoldState> holds_;
};

} // namespace tovik::automation
