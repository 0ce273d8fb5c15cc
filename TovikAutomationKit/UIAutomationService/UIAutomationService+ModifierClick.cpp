/*
 * Clicks with modifier keys held on one exact foreground window and accounts for what was
 * dispatched. A request is run on the main actor, takes a mutation lease on its snapshot, and goes
 * on only if that snapshot authorizes the window and point. The inner step fills a table of
 * closures and hands it to ForegroundModifierClickExecutor, which calls them. Focus and
 * restoration record their dispatches in an accumulator, so an error after one is reported as
 * partial work. The click is prepared first, with events built and counter baselines read, and
 * posted by a returned operation that waits for those counters to show delivery.
 */
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/InputDrivers/ForegroundModifierClickError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/SnapshotTargetReceiptPlanner.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusDispatchAccounting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;
using Route = DesktopActionOutcome::Route;
using ModifierClickReason = DesktopActionOutcome::RefusalReason;
using Step = DesktopActionSequenceAccumulator::Step;
using platform::cg::EventType;

// Goes with refusals made before any click event is posted, where a retry is still possible after
// a fresh look at the target.
constexpr const char* modifierClickLeaseHint = "Observe the exact target again before retrying.";
// Goes with failures that follow a focus dispatch, when the desktop may already have changed and a
// plain retry would start from an unknown state.
constexpr const char* modifierClickFocusInspectHint =
    "Inspect the shared desktop before taking another input action.";
// The activation poll sleeps at most 20 times for 25 ms, so it pauses for about 500 ms in total.
// The frontmost application is checked once before the first sleep and once after each, 21 checks
// at most.
constexpr auto modifierClickActivationPause = std::chrono::milliseconds(25);
constexpr std::int64_t modifierClickActivationSleeps = 20;
// Upper limit on the wait for delivery after the events are posted. The wait is spent in
// main-queue turns of up to 5 ms, so about 100 of them fit when each uses its whole slice.
constexpr auto modifierClickBarrierWindow = std::chrono::milliseconds(500);
constexpr auto modifierClickRunLoopSlice = std::chrono::milliseconds(5);

const Outcome::Delivery modifierClickGlobalForeground{Outcome::Delivery::Mechanism::globalEvents,
                                                      Outcome::Delivery::Mode::foreground};

// One button's event pair and how often to send it. The barrier counts only events of type `up`,
// so `down` and `up` must belong to the same button, and `count` is also the number of mouse-ups
// the barrier waits for.
struct ModifierClickMouseDescriptor {
    std::uint32_t button = 0;
    EventType down = EventType::leftMouseDown;
    EventType up = EventType::leftMouseUp;
    std::int64_t count = 1;
};

// Used both to build the events and to choose the counter the barrier reads; the two agree because
// they take the same click type through this one mapping. A long press gives the same single pair
// as a plain click, as the descriptor carries no hold time.
ModifierClickMouseDescriptor mouseEventDescriptor(ClickType clickType) {
    switch (clickType) {
    case ClickType::single:
    case ClickType::longPress:
        return {0, EventType::leftMouseDown, EventType::leftMouseUp, 1};
    case ClickType::right:
        return {1, EventType::rightMouseDown, EventType::rightMouseUp, 1};
    case ClickType::double_:
        return {0, EventType::leftMouseDown, EventType::leftMouseUp, 2};
    case ClickType::middle:
        return {2, EventType::otherMouseDown, EventType::otherMouseUp, 1};
    case ClickType::triple:
        return {0, EventType::leftMouseDown, EventType::leftMouseUp, 3};
    }
    // Reached only for a value that matches no case above; the defaults then describe one left
    // click.
    return {};
}

// `flag` is the mask added to the running flags when the key goes down and removed again when it
// goes up.
struct ModifierClickKey {
    std::uint16_t keyCode = 0;
    std::uint64_t flag = 0;
};

// The platform's one table of modifier keys and masks; Control is refused.
ModifierClickKey modifierClickKey(PointerModifier modifier) {
    switch (modifier) {
    case PointerModifier::command:
        return {platform::keyboard::keycode::command, platform::cg::EventFlags::commandMask};
    case PointerModifier::shift:
        return {platform::keyboard::keycode::shift, platform::cg::EventFlags::shiftMask};
    case PointerModifier::option:
        return {platform::keyboard::keycode::option, platform::cg::EventFlags::alternateMask};
    // Leaves the switch for the throw below. Keys are mapped before any event is created, so a
    // request with Control fails with no click event built or posted.
    case PointerModifier::control:
        break;
    }
    throw TovikError::invalidInput("Modifier-click does not support Control-click restoration");
}

// Uniform in 1…2^63−1: the top bit cleared, zero drawn again.
std::int64_t modifierClickUserData() {
    // Clearing the top bit keeps the cast to a signed value from going negative. A draw of
    // 0x8000000000000005 becomes 5, while 0x8000000000000000 becomes 0 and is drawn again.
    for (;;) {
        const std::uint64_t value = platform::crypto::randomUInt64() & 0x7FFF'FFFF'FFFF'FFFFULL;
        if (value != 0)
            return static_cast<std::int64_t>(value);
    }
}

// Builds a refusal on the local route. It also serves as the base failure in
// modifierClickCombinedFocusFailure, where a dispatch has happened; there the accumulator's own
// accounting is laid over it.
DesktopActionFailure modifierClickLeaseRefusal(ModifierClickReason reason, std::string message,
                                               std::optional<std::string> hint,
                                               std::optional<std::string> cause) {
    return DesktopActionFailure::preDispatchRefusal(Route::local, reason, std::move(message), std::move(hint),
                                                    std::move(cause), std::nullopt);
}

// Names the window together with its owner's process ID and start identity. The start identity
// matters because a process ID can be reused after its process ends.
DesktopActionTargetReceipt modifierClickAttribution(const ForegroundModifierClickRequest& request) {
    return DesktopActionTargetReceipt{request.windowIdentity.ownerProcessIdentifier,
                                      request.windowIdentity.ownerProcessStartIdentity,
                                      request.windowIdentity.windowID};
}

// Takes an exception pointer rather than relying on a catch clause, so errors that were stored or
// returned, as runFocus does, can be tested too.
bool modifierClickIsCancellation(const std::exception_ptr& error) {
    return platform::errorAs<platform::CancellationError>(error) != nullptr;
}

bool modifierClickErrorIs(const std::exception_ptr& error, ForegroundModifierClickError::Case kind) {
    const auto* clickError = platform::errorAs<ForegroundModifierClickError>(error);
    return clickError != nullptr && clickError->kind() == kind;
}

// An error after a focus dispatch as a failure that accounts for it.
DesktopActionFailure modifierClickCombinedFocusFailure(const std::exception_ptr& error,
                                                       const DesktopActionSequenceAccumulator& sequence,
                                                       std::string message) {
    // An error that already is a DesktopActionFailure is kept as the base with its own reason.
    // Anything else is first wrapped as targetUnavailable, with its description as the message,
    // because the accumulator needs a DesktopActionFailure to build on.
    const auto* failure = platform::errorAs<DesktopActionFailure>(error);
    const DesktopActionFailure base =
        failure != nullptr
            ? *failure
            : modifierClickLeaseRefusal(ModifierClickReason::targetUnavailable,
                                        platform::localizedDescriptionOf(error), std::nullopt, std::nullopt);
    return sequence.failure(base, std::move(message), std::string(modifierClickFocusInspectHint),
                            std::nullopt);
}

// The focused window's messaging time-out, and how long its read may take on the application's
// lane.
constexpr double kFocusedWindowReadSeconds = 0.5;
// Longer than the messaging time-out, so one slow answer can use up its own 0.5 s before the lane
// limit ends the whole read.
constexpr double kFocusedWindowLaneSeconds = 1.0;

// The frontmost application with its exact process generation, when both can be read.
struct FrontmostApplication {
    // The application object and the identity describe the same moment: the object is kept for
    // reading its windows, the identity for checking later that a window still belongs to this
    // very process.
    std::shared_ptr<platform::workspace::RunningApplication> application;
    ApplicationProcessIdentity identity;
};
// Gives nullopt both when nothing is frontmost and when the start identity cannot be read. Callers
// cannot tell these apart and treat both as no known owner.
std::optional<FrontmostApplication> frontmostApplicationGeneration() {
    auto frontmost = platform::workspace::backend()->frontmostApplication();
    if (!frontmost)
        return std::nullopt;
    const std::int32_t pid = frontmost->processIdentifier();
    const std::optional<std::uint64_t> start = SystemIdentityResolver::processStartIdentity(pid);
    if (!start)
        return std::nullopt;
    // The process ID was copied out beforehand because `frontmost` is moved away here.
    return FrontmostApplication{std::move(frontmost), ApplicationProcessIdentity{pid, *start}};
}

} // namespace

// Entry point. The lease wraps the execution, so the snapshot is checked before the first focus
// change and the lease is finished after the last restoration step.
UIAutomationActionResult<ForegroundModifierClickResult>
UIAutomationService::foregroundModifierClickWithOutcome(const ForegroundModifierClickRequest& request) {
    return platform::MainActor::run([&] {
        // Held in a local until the lambda returns, so it spans the lease as well as the click. It
        // is admitted first, and if that throws, no lease has been taken.
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(request.windowIdentity.processIdentity());
        return withModifierClickSnapshotLease(
            request, [&] { return executeForegroundModifierClickWithOutcome(request); });
    });
}

// Runs `operation` between beginSnapshotMutation and finishSnapshotMutation. Once the lease is
// held, each way out, whether by refusal, failure or success, goes through `finish` exactly once;
// a new exit must keep to that or the lease stays open.
UIAutomationActionResult<ForegroundModifierClickResult> UIAutomationService::withModifierClickSnapshotLease(
    const ForegroundModifierClickRequest& request,
    const std::function<UIAutomationActionResult<ForegroundModifierClickResult>()>& operation) {
    // Built from the request alone. It is later compared with the window the snapshot itself
    // vouches for, so the caller's claim is not taken at face value.
    const UIAutomationTarget::ExactWindow target(request.windowIdentity, request.windowBounds, std::nullopt);
    const DesktopActionTargetReceipt attribution = modifierClickAttribution(request);
    const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(request.snapshotID);
    // An identifier with surrounding whitespace is refused, not quietly trimmed: " s1" fails
    // although "s1" would pass. The identifier used for the lease is therefore exactly the one the
    // caller sent.
    if (trimmed.empty() || trimmed != request.snapshotID)
        throw modifierClickLeaseRefusal(
            ModifierClickReason::invalidRequest,
            "Modifier-click requires one explicit screenshot snapshot identifier.", std::nullopt,
            std::nullopt)
            .attributed(attribution);

    std::optional<SnapshotMutationLease> lease;
    try {
        lease = snapshotManager_->beginSnapshotMutation(request.snapshotID);
    } catch (const platform::CancellationError&) {
        // Passed on unchanged so the caller still sees a cancellation. The lease was not assigned,
        // so there is nothing to finish.
        throw;
    } catch (...) {
        throw modifierClickLeaseRefusal(
            ModifierClickReason::targetUnavailable, "Modifier-click could not lease its screenshot snapshot.",
            modifierClickLeaseHint, platform::localizedDescriptionOf(std::current_exception()))
            .attributed(attribution);
    }

    // What ended the operation, for the failure when the lease cannot be finalized.
    auto finalizationFailure = [&](const std::optional<Outcome>& outcome, const std::exception_ptr& primary,
                                   const std::exception_ptr& finishing) {
        std::string cause;
        // With both errors the cause reads "<primary>; lease finalization: <finishing>"; without a
        // primary error it is only the finalization text.
        if (primary)
            cause = platform::localizedDescriptionOf(primary) + "; lease finalization: ";
        cause += platform::localizedDescriptionOf(finishing);
        // Reported as indeterminate even if the click itself succeeded. Route, delivery and unit
        // count are carried over from the operation's outcome when there is one; otherwise the
        // route is local and the other two stay empty.
        return DesktopActionFailure::indeterminate(
                   outcome ? outcome->route() : Route::local, outcome ? outcome->delivery() : std::nullopt,
                   Outcome::IndeterminateEvidence::completionUnknown,
                   outcome ? outcome->dispatchState().unitCount() : std::nullopt,
                   "Modifier-click ended, but its snapshot mutation lease could not be finalized.",
                   "Observe the target before any retry and do not reuse this snapshot.", cause)
            .attributed(attribution);
    };
    // A failure to finish replaces the error that was being handled, since it is thrown from
    // inside the caller's handler. The primary error then survives only as text in the cause.
    auto finish = [&](bool requiresFreshObservation, const std::optional<Outcome>& outcome,
                      const std::exception_ptr& primary) {
        try {
            snapshotManager_->finishSnapshotMutation(*lease, requiresFreshObservation);
        } catch (...) {
            throw finalizationFailure(outcome, primary, std::current_exception());
        }
    };

    try {
        // The plan is read after the lease has begun, not before, so the authority checked belongs
        // to the snapshot as leased. Source failures propagate, and so end in the refusal below.
        const SnapshotTargetReceiptPlan plan =
            SnapshotTargetReceiptPlanner(snapshotManager_,
                                         SnapshotTargetReceiptPlanner::SourceFailurePolicy::propagate)
                .plan(request.snapshotID);
        const SnapshotTargetReceipt::CoordinateAuthority authority =
            plan.receipt.requireCoordinateAuthority();
        // The window must equal the snapshot's target and the point must lie in both rectangles. A
        // point inside the window but outside `sourceBounds` is still rejected, because the
        // snapshot has no authority there. The error is caught just below and becomes the cause of
        // the refusal.
        if (!(authority.target == target) || !authority.sourceBounds.contains(request.point) ||
            !target.bounds().contains(request.point))
            throw DesktopTargetIdentityError::coordinateWindowMismatch();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // No fresh observation is demanded, since nothing has been sent to the desktop yet. This
        // comes before the cancellation check so that a cancelled request also gives its lease
        // back.
        finish(false, std::nullopt, error);
        if (modifierClickIsCancellation(error))
            throw;
        throw modifierClickLeaseRefusal(
            ModifierClickReason::targetUnavailable,
            "Modifier-click snapshot does not authorize its exact window and point.", modifierClickLeaseHint,
            platform::localizedDescriptionOf(error))
            .attributed(attribution);
    }

    std::optional<UIAutomationActionResult<ForegroundModifierClickResult>> result;
    try {
        result = operation();
    } catch (const DesktopActionFailure& failure) {
        // The failure carries its own outcome, and that outcome decides whether the snapshot may
        // be used again. After the lease is finished, the original failure is rethrown with its
        // type and details intact.
        finish(failure.outcome().projection().requiresFreshObservation(), failure.outcome(),
               std::current_exception());
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // An error without an outcome says nothing about what reached the desktop, so a fresh
        // observation is required and the result is indeterminate. This holds for a bare
        // cancellation too, as the operation may have been under way when it arrived.
        finish(true, std::nullopt, error);
        throw DesktopActionFailure::indeterminate(
            Route::local,
            Outcome::Delivery{Outcome::Delivery::Mechanism::composite, Outcome::Delivery::Mode::foreground},
            Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            "Modifier-click failed without a canonical action outcome.",
            "Observe the exact target before any retry and do not reuse this snapshot.",
            platform::localizedDescriptionOf(error))
            .attributed(attribution);
    }
    // A result without an outcome is treated like an unknown one and requires a fresh observation.
    // If finishing throws, the caller gets that failure and not the result.
    finish(result->outcome ? result->outcome->projection().requiresFreshObservation() : true, result->outcome,
           nullptr);
    return *result;
}

// Wires the platform services into the executor's dependencies. The closures hold copies of what
// they use, not references to locals, and the execution runs to its end within this call.
UIAutomationActionResult<ForegroundModifierClickResult>
UIAutomationService::executeForegroundModifierClickWithOutcome(
    const ForegroundModifierClickRequest& request) {
    auto focusService = std::make_shared<FocusManagementService>(nullptr, *operationLaneCoordinator_);
    // Copied so the closures below share one set of hooks for the whole run, even if the member is
    // changed meanwhile.
    const ModifierClickHooks timing = modifierClickHooks_;
    // One focus run of the exact window under `guard`, its dispatches recorded in `sequence`;
    // the error it ended with, if any.
    auto runFocus = [focusService](const UIAutomationTarget::ExactWindow& target,
                                   const std::shared_ptr<FocusDispatchGuard>& guard,
                                   const std::shared_ptr<DesktopActionSequenceAccumulator>& sequence) {
        // Errors are returned, not thrown, because some of them mean success: the guard stops a
        // focus run early by throwing when the wanted state is already there. Each caller maps the
        // pointer in its own way; null means the run ended normally.
        try {
            const auto windowNumber = platform::narrow<std::uint32_t>(target.identity().windowID);
            // The executor refuses every such window before any focus; this never truncates.
            if (!windowNumber)
                throw TovikError::snapshotStale("Modifier-click exact-window receipt is stale.");
            // Every reported dispatch is recorded as it happens, so `sequence` holds the right
            // account even when the focus run throws half-way.
            FocusWindowDispatchContext context{std::nullopt, target.identity(), guard,
                                               [sequence](const FocusDispatchRecord& record) {
                                                   FocusDispatchAccounting::recordStep(*sequence, record);
                                               }};
            focusService->focusWindowWithOwnedLane(*windowNumber, FocusOptions{2.0, 2, false, false},
                                                   context);
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    };

    ForegroundModifierClickExecutor::Dependencies dependencies;
    // Mapping A: the target guard's "satisfied" is success; its loss accounts for what was
    // dispatched; every other error goes through `modifierClickFocusFailure`.
    dependencies.focusExactWindow = [runFocus](const UIAutomationTarget::ExactWindow& target,
                                               const std::shared_ptr<FocusDispatchGuard>& guard) {
        // A new accumulator for each call keeps the dispatches of one focus run from being charged
        // to the next.
        auto sequence = std::make_shared<DesktopActionSequenceAccumulator>();
        const std::exception_ptr error = runFocus(target, guard, sequence);
        if (!error || modifierClickErrorIs(error, ForegroundModifierClickError::Case::focusTargetSatisfied))
            return FocusDispatchAccounting::verifiedFocusOutcome(sequence->successResolution());
        if (const auto* loss = platform::errorAs<ModifierClickFocusOwnershipLossFailure>(error)) {
            // With nothing dispatched the loss is passed on as it is. After a dispatch it is
            // rebuilt with the accumulated account but keeps its type, so a handler for ownership
            // loss still matches.
            if (!sequence->mutationDisposition().mutationDispatched())
                std::rethrow_exception(error);
            throw ModifierClickFocusOwnershipLossFailure(sequence->failure(
                loss->failure, "Modifier-click target focus lost foreground ownership after dispatch.",
                std::string(modifierClickFocusInspectHint), std::nullopt));
        }
        std::rethrow_exception(modifierClickFocusFailure(error, *sequence));
    };
    // Mapping B: newer state becomes the ownership loss with what was dispatched; the prior
    // state back is success after a dispatch and "unnecessary" without one.
    dependencies.restoreExactWindow = [runFocus](const UIAutomationTarget::ExactWindow& target,
                                                 const std::shared_ptr<FocusDispatchGuard>& guard) {
        auto sequence = std::make_shared<DesktopActionSequenceAccumulator>();
        const std::exception_ptr error = runFocus(target, guard, sequence);
        if (!error)
            return FocusDispatchAccounting::verifiedFocusOutcome(sequence->successResolution());
        const bool dispatched = sequence->mutationDisposition().mutationDispatched();
        if (modifierClickErrorIs(error, ForegroundModifierClickError::Case::focusRestorationOwnershipLost)) {
            // Takes the best account available: the accumulator's outcome, or else an
            // indeterminate one with the known unit count. If neither exists, the loss is thrown
            // with no partial outcome.
            std::optional<Outcome> partial = sequence->successResolution().outcome;
            if (!partial && sequence->mutationDisposition().unitCount())
                partial = Outcome::indeterminate(Route::local, std::nullopt,
                                                 Outcome::IndeterminateEvidence::completionUnknown,
                                                 sequence->mutationDisposition().unitCount());
            throw FocusRestorationOwnershipLoss(partial);
        }
        if (modifierClickErrorIs(error, ForegroundModifierClickError::Case::focusRestorationSatisfied)) {
            if (!dispatched)
                throw ForegroundModifierClickError::focusRestorationBecameUnnecessary();
            return FocusDispatchAccounting::verifiedFocusOutcome(sequence->successResolution());
        }
        // An untouched desktop needs no accounting, so the error keeps its type. Only after a
        // dispatch is it combined with the sequence.
        if (!dispatched)
            std::rethrow_exception(error);
        throw modifierClickCombinedFocusFailure(
            error, *sequence, "Exact-window restoration stopped after a foreground dispatch.");
    };
    dependencies.currentFrontmostIdentity = []() -> std::optional<ApplicationProcessIdentity> {
        const auto frontmost = frontmostApplicationGeneration();
        if (!frontmost)
            return std::nullopt;
        return frontmost->identity;
    };
    dependencies.currentFocusedExactWindow = [] { return currentFocusedExactWindow(); };
    // The guard is dereferenced here, so the executor must pass one; activateAndVerify both reads
    // and updates it.
    dependencies.activate = [timing](const ApplicationProcessIdentity& identity,
                                     const std::shared_ptr<FocusDispatchGuard>& guard) {
        return activateAndVerify(identity, *guard, timing.activationSleep);
    };
    dependencies.currentCursorLocation = [] { return ulmark::InputDriver::currentLocation(); };
    dependencies.moveCursor = [](platform::Point to) { ulmark::InputDriver::move(to); };
    dependencies.sharedInputActivityToken = [] { return SharedInputActivityToken::current(); };
    // The closure keeps its own copy of the driver member. The last written position and the
    // activity token go along so the driver can judge whether the cursor is still ours to move
    // back.
    dependencies.restoreCursor = [driver = syntheticInputDriver_](platform::Point original,
                                                                  platform::Point lastWritten,
                                                                  const SharedInputActivityToken& token) {
        return driver->restoreCursorIfOwned(original, lastWritten, token);
    };
    // Only prepares. Posting happens when the executor calls the operation this returns, which
    // lets failures in building events show up separately from dispatch.
    dependencies.prepareClick = [timing](platform::Point point, ClickType clickType,
                                         const std::vector<PointerModifier>& modifiers) {
        return prepareModifierClick(point, clickType, modifiers, timing.barrierNow);
    };
    dependencies.validateExactWindow = exactWindowIdentityValidator_;
    // The candidates are gathered on each call, not once up front, because windows can move or be
    // covered between two checks of the same point.
    dependencies.exactWindowRouteAtPoint = [](platform::Point point, std::uint32_t windowID) {
        return BackgroundInputDriver::exactOnScreenWindowRoute(
            point, windowID, BackgroundInputDriver::mouseWindowRouteCandidates(windowID));
    };
    dependencies.pointerReceiverAtPoint = [](platform::Point point) {
        return BackgroundInputDriver::accessibilityPointerReceiver(point);
    };
    // Runs after all the fields are set and before the table is moved into the executor, so the
    // hook can wrap or replace any of them.
    if (timing.decorateDependencies)
        timing.decorateDependencies(dependencies);
    ForegroundModifierClickExecutor executor(*operationLaneCoordinator_, std::move(dependencies));
    return executor.execute(request);
}

// Turns a failed focus run into the error to throw. Cancellation is handled first, then errors
// with no dispatch, then errors after one; the returned pointer may be the very error passed in.
std::exception_ptr
UIAutomationService::modifierClickFocusFailure(const std::exception_ptr& error,
                                               const DesktopActionSequenceAccumulator& sequence) {
    const bool dispatched = sequence.mutationDisposition().mutationDispatched();
    if (modifierClickIsCancellation(error)) {
        // The accumulator gives a failure when there is dispatched work to account for. Without
        // one, the cancellation becomes a refusal, which tells the caller that no focus change was
        // sent.
        if (std::optional<DesktopActionFailure> cancelled = sequence.cancellationFailure(
                Route::local, "Exact-window focus was cancelled after foreground dispatch began.",
                modifierClickFocusInspectHint, "Modifier-click focus task cancelled"))
            return std::make_exception_ptr(*cancelled);
        return std::make_exception_ptr(modifierClickLeaseRefusal(
            ModifierClickReason::requestCancelled,
            "Modifier-click was cancelled before exact-window focus dispatch.", std::nullopt, std::nullopt));
    }
    // Of the errors with nothing dispatched, only missing Accessibility permission is reworded,
    // because the user can act on it. The others go back untouched.
    if (!dispatched) {
        const auto* tovikError = platform::errorAs<TovikError>(error);
        if (tovikError != nullptr && tovikError->is<TovikError::PermissionDeniedAccessibility>())
            return std::make_exception_ptr(modifierClickLeaseRefusal(
                ModifierClickReason::permissionDenied,
                "Modifier-click cannot focus its exact window without Accessibility permission.",
                "Grant Accessibility permission before retrying.", tovikError->localizedDescription()));
        return error;
    }
    return std::make_exception_ptr(modifierClickCombinedFocusFailure(
        error, sequence, "Exact-window focus stopped after a partial foreground dispatch."));
}

// Resolves the focused window in two steps: the frontmost application names a window ID, and the
// system's record of that window must then name the same process as owner. Any gap between the two
// gives nullopt.
std::optional<UIAutomationTarget::ExactWindow> UIAutomationService::currentFocusedExactWindow() {
    const auto frontmost = frontmostApplicationGeneration();
    if (!frontmost)
        return std::nullopt;
    // The focused window is the application's own answer, which may keep the read waiting: on its
    // lane, while the main actor stays free. One that does not answer in time has no focused
    // window to name, as one that let its messaging time-out pass.
    std::optional<std::uint32_t> windowID;
    try {
        // The read is keyed by process ID and start identity, and the lambda owns a reference to
        // the application, so the object stays valid even if the read outlasts this wait.
        windowID = ElementDetectionTimeoutRunner::runDetached(
            frontmost->identity.processIdentifier, frontmost->identity.processStartIdentity,
            kFocusedWindowLaneSeconds, ApplicationReadLane::kPendingCalls,
            [application = frontmost->application] {
                return WindowIdentityService().focusedWindowID(application, kFocusedWindowReadSeconds);
            });
    } catch (const CaptureError& error) {
        // Only a time-out counts as having no focused window. Other errors propagate, so a real
        // failure is not mistaken for an empty answer.
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        return std::nullopt;
    }
    if (!windowID)
        return std::nullopt;
    const std::optional<WindowMutationIdentity> identity =
        SystemIdentityResolver::windowMutationIdentity(*windowID);
    // Both the process ID and the start identity must match, because the window may have closed or
    // changed hands since the application answered. Bounds are required as well, since an
    // ExactWindow cannot be built without them.
    if (!identity || identity->ownerProcessIdentifier != frontmost->identity.processIdentifier ||
        identity->ownerProcessStartIdentity != frontmost->identity.processStartIdentity ||
        !identity->capturedBounds)
        return std::nullopt;
    return UIAutomationTarget::ExactWindow(*identity, *identity->capturedBounds, std::nullopt);
}

// Activates the application and waits until it is frontmost. False covers both a refused
// activation and one that did not take effect in time; the guard's
// acceptedApplicationActivationDispatch tells them apart. Loss of ownership is reported by the
// guard throwing instead.
bool UIAutomationService::activateAndVerify(const ApplicationProcessIdentity& identity,
                                            FocusDispatchGuard& dispatchGuard,
                                            const std::function<void(std::chrono::nanoseconds)>& sleep) {
    if (identity.processIdentifier < 1)
        return false;
    const auto workspace = platform::workspace::backend();
    const auto application = workspace->runningApplication(identity.processIdentifier);
    // A start identity that cannot be read compares unequal to the expected value, so an ended
    // process and a reused process ID are both turned away here.
    if (SystemIdentityResolver::processStartIdentity(identity.processIdentifier) !=
            identity.processStartIdentity ||
        !application)
        return false;
    // The last check before the activation is sent. If it throws, the desktop has not been
    // touched, so it must stay directly ahead of activate.
    dispatchGuard.validateOwnership(FocusDispatchStage::applicationActivation);
    if (!application->activate(0))
        return false;
    // Set before the callback runs, so the activation stays on record even if the callback throws.
    dispatchGuard.acceptedApplicationActivationDispatch = true;
    if (dispatchGuard.acceptedDispatch)
        dispatchGuard.acceptedDispatch(FocusDispatchStage::applicationActivation);
    auto isFrontmost = [&] {
        const auto frontmost = workspace->frontmostApplication();
        if (!frontmost || frontmost->processIdentifier() < 1)
            return false;
        // Compares the generation as well as the process ID, and reads it again each time, so a
        // successor process with the same ID does not count as the target.
        return frontmost->processIdentifier() == identity.processIdentifier &&
               SystemIdentityResolver::processStartIdentity(frontmost->processIdentifier()) ==
                   identity.processStartIdentity;
    };
    auto completed = [&] {
        if (dispatchGuard.completeDispatch)
            dispatchGuard.completeDispatch(FocusDispatchStage::applicationActivation);
        return true;
    };
    auto validateAccepted = [&] {
        if (dispatchGuard.validateAcceptedActivation)
            dispatchGuard.validateAcceptedActivation();
    };
    // Checked before any sleep, so an application that comes forward at once costs no pause.
    if (isFrontmost())
        return completed();
    for (std::int64_t sleeps = 0; sleeps < modifierClickActivationSleeps; ++sleeps) {
        // Ownership is checked before each pause, so the wait ends by exception as soon as
        // something else has taken over, and not only when time runs out.
        validateAccepted();
        if (sleep) {
            sleep(modifierClickActivationPause);
        } else {
            platform::taskSleep(modifierClickActivationPause);
        }
        if (isFrontmost())
            return completed();
    }
    // One more check after the last pause: a takeover in that interval is reported as a loss of
    // ownership and not as a mere time-out.
    validateAccepted();
    return false;
}

// Builds the events without posting any, so a throw here leaves no key or button down. The list
// holds two events per modifier and two per click: Command and Shift with a double-click give 2 +
// 4 + 2 = 8.
std::vector<platform::cg::Event> UIAutomationService::makeModifierClickEvents(
    platform::Point point, ClickType clickType, const std::vector<PointerModifier>& modifiers,
    const platform::cg::EventSource& source, std::optional<std::int64_t> eventSourceUserData) {
    std::vector<ModifierClickKey> keys;
    for (const PointerModifier modifier : modifiers)
        keys.push_back(modifierClickKey(modifier));
    const ModifierClickMouseDescriptor descriptor = mouseEventDescriptor(clickType);
    const auto system = platform::cg::eventSystem();
    std::vector<platform::cg::Event> events;
    // Flags are set outright on each event, so they do not depend on what the source or the real
    // keyboard holds. The user data, when given, is the same on all events of one click.
    auto add = [&](platform::cg::Event event, std::uint64_t flags) {
        event.setFlags(platform::cg::EventFlags(flags));
        if (eventSourceUserData)
            event.setIntegerValueField(platform::cg::EventField::eventSourceUserData, *eventSourceUserData);
        events.push_back(std::move(event));
    };
    std::uint64_t flags = 0;
    // Flags build up as keys go down: Command then Shift gives events carrying Command, then
    // Command and Shift. A key's own flag is added before its key-down event is stored.
    for (const ModifierClickKey& key : keys) {
        std::optional<platform::cg::Event> down = system->createKeyboardEvent(&source, key.keyCode, true);
        if (!down)
            throw TovikError::invalidInput("Could not create modifier key-down event");
        flags |= key.flag;
        add(std::move(*down), flags);
    }
    for (std::int64_t click = 1; click <= descriptor.count; ++click) {
        std::optional<platform::cg::Event> down =
            system->createMouseEvent(&source, descriptor.down, point, descriptor.button);
        std::optional<platform::cg::Event> up =
            system->createMouseEvent(&source, descriptor.up, point, descriptor.button);
        if (!down || !up)
            throw TovikError::invalidInput("Could not create modifier-click mouse events");
        // Marks the pair's place in a multiple click: a triple click sends pairs numbered 1, 2 and
        // 3. Without the rising number, the receiver would see separate single clicks.
        down->setIntegerValueField(platform::cg::EventField::mouseEventClickState, click);
        up->setIntegerValueField(platform::cg::EventField::mouseEventClickState, click);
        add(std::move(*down), flags);
        add(std::move(*up), flags);
    }
    // Keys are released in reverse order, each flag cleared before its key-up is stored. After
    // Command then Shift, the Shift key-up carries Command alone and the Command key-up carries no
    // flags.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        std::optional<platform::cg::Event> up = system->createKeyboardEvent(&source, key->keyCode, false);
        if (!up)
            throw TovikError::invalidInput("Could not create modifier key-up event");
        flags &= ~key->flag;
        add(std::move(*up), flags);
    }
    return events;
}

// Does all that can fail before input is sent and returns the operation that posts. The counter
// baselines are taken here, once, so each returned operation is good for one click: on a second
// run the counters would already stand above them.
ForegroundModifierClickExecutor::PreparedClick
UIAutomationService::prepareModifierClick(platform::Point point, ClickType clickType,
                                          const std::vector<PointerModifier>& modifiers,
                                          const std::function<platform::ContinuousClock::time_point()>& now) {
    const auto system = platform::cg::eventSystem();
    // Asked before the source and events are created, so missing permission is reported as such
    // and not as a failed post.
    if (!system->preflightPostEventAccess())
        throw TovikError::permissionDeniedEventSynthesizing();
    std::shared_ptr<platform::cg::EventSource> source =
        system->createSource(platform::cg::EventSource::privateState);
    if (!source)
        throw TovikError::serviceUnavailable("Modifier-click could not create its private event source");
    std::vector<platform::cg::Event> events =
        makeModifierClickEvents(point, clickType, modifiers, *source, modifierClickUserData());
    const std::int32_t stateID = source->sourceStateID();
    // The barrier reads its counters by this ID. A source that only reports the request constant
    // back has no table of its own to count in, so it cannot be used.
    if (stateID == platform::cg::EventSource::privateState)
        throw TovikError::serviceUnavailable(
            "Modifier-click could not establish a private event state table");
    const ModifierClickMouseDescriptor descriptor = mouseEventDescriptor(clickType);
    // Read before anything is posted, so the barrier measures growth and not totals.
    const std::uint32_t mouseUpBaseline = system->counterForEventType(stateID, descriptor.up);
    const std::uint32_t flagsBaseline = system->counterForEventType(stateID, EventType::flagsChanged);
    // Each modifier changes the flags twice, once down and once up: two modifiers need 4 changes.
    // With no modifiers the number is 0 and only the mouse-ups are awaited.
    const std::uint64_t requiredFlags = 2 * static_cast<std::uint64_t>(modifiers.size());
    const auto clock = now ? now : [] { return platform::StateWaitClock::now(); };

    // The operation holds the source, so its private table outlives the barrier.
    return [system, source, events = std::move(events), stateID, descriptor, mouseUpBaseline, flagsBaseline,
            requiredFlags, clock](const platform::cg::InputGate::Proof& proof) {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "the modifier click posts in the main domain");
        // A post that throws, or a proof that fails, leaves nothing the click pressed down: the
        // button goes up before the keys, each key-up with the flags still held after it.
        auto gate = platform::cg::InputGate::desktop(proof);
        if (gate.post(events) != platform::cg::InputGate::Run::posted) {
            // With no event out, the click is a plain refusal and can be tried again. Once even
            // one event has gone out, the effect is unknown and the failure is indeterminate; the
            // whole click counts as one dispatch unit, however many of its events were posted.
            if (gate.posted() == 0)
                throw DesktopActionFailure::preDispatchRefusal(
                    Route::local, ModifierClickReason::targetUnavailable,
                    "Modifier-click exact foreground ownership changed before click dispatch.",
                    modifierClickLeaseHint, gate.lost(), std::nullopt);
            throw ModifierClickDispatchBarrierFailure(DesktopActionFailure::indeterminate(
                Route::local, modifierClickGlobalForeground,
                Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::one(),
                "Modifier-click stopped part-way: its target changed while its events went out.",
                "Inspect the shared desktop state before taking another input action.", gate.lost()));
        }
        // The differences are unsigned 32-bit, so a counter that wraps still gives the right
        // growth: from a baseline of 4294967295 to a reading of 1 is 2. More events than needed
        // also pass, as the comparison is "at least".
        auto barrierHolds = [&] {
            const std::uint32_t mouseUps =
                system->counterForEventType(stateID, descriptor.up) - mouseUpBaseline;
            const std::uint32_t flagChanges =
                system->counterForEventType(stateID, EventType::flagsChanged) - flagsBaseline;
            return mouseUps >= static_cast<std::uint64_t>(descriptor.count) && flagChanges >= requiredFlags;
        };
        // The window starts after posting, so the time spent sending events does not shorten the
        // wait.
        const auto deadline = clock() + modifierClickBarrierWindow;
        bool delivered = barrierHolds();
        while (!delivered && clock() < deadline) {
            // Main-queue work may be what feeds the counters.
            (void)platform::MainQueue::shared().runOnce(modifierClickRunLoopSlice);
            delivered = barrierHolds();
        }
        // A last look once the deadline has passed, so delivery that came in just after the loop's
        // final check is not reported as failed.
        if (!delivered)
            delivered = barrierHolds();
        if (!delivered)
            throw ModifierClickDispatchBarrierFailure(DesktopActionFailure::indeterminate(
                Route::local, modifierClickGlobalForeground,
                Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::one(),
                "Modifier-click mouse-up or modifier key-up delivery did not reach the session.",
                "Inspect the shared desktop state before taking another input action.", std::nullopt));
        // The counters show that the events reached the session, not what the target did with
        // them, so the outcome stays unverified.
        return Outcome::dispatchedUnverified(Route::local, modifierClickGlobalForeground,
                                             Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                             Outcome::DispatchUnitCount::one());
    };
}

} // namespace tovik::automation
