/*
 * Closes one pinned window, first by background accessibility requests and, if it stays open, by
 * bringing it forward and posting close shortcuts to the system.
 * closeWindowWithForegroundFallbackResult takes the global write lane and runs
 * foregroundCloseInLane, which tries the background route or un-minimizes, focuses the window and
 * then goes through readiness check, shortcut and verification for up to two shortcuts. The steps
 * record what they sent in one DesktopActionSequenceAccumulator, passed by reference. From it
 * confirmedCloseOutcome builds the success and compositeCloseFailure the failure, so that both
 * account for the earlier steps.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/PinnedForegroundCloseReadiness.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"

namespace tovik::automation {

namespace {

using FallbackOutcome = DesktopActionOutcome;
using FallbackDelivery = FallbackOutcome::Delivery;
using FallbackStep = DesktopActionSequenceAccumulator::Step;

constexpr FallbackDelivery backgroundCloseDelivery{FallbackDelivery::Mechanism::accessibilityAction,
                                                   FallbackDelivery::Mode::background};
constexpr FallbackDelivery unminimizeDelivery{FallbackDelivery::Mechanism::accessibilityValue,
                                              FallbackDelivery::Mode::background};
constexpr FallbackDelivery shortcutDelivery{FallbackDelivery::Mechanism::globalEvents,
                                            FallbackDelivery::Mode::foreground};

constexpr const char* fallbackCloseAction = "close window";
constexpr const char* compositeCloseMessage = "Window close did not complete with a verified exact result.";
constexpr const char* compositeCloseHint = "Observe the exact window before retrying close.";
constexpr double shortcutHoldSeconds = 0.05;
// Readiness is read again after each pause until this time runs out. On a clock that moves only in
// the pauses, the checks fall at 0, 50, ... 700 ms, which makes 15, and none is made at 750 ms.
constexpr std::chrono::milliseconds readinessWindow{750};
constexpr std::chrono::milliseconds readinessPause{50};

// The window's Space is brought forward, never the window moved to the current one; three
// main-window/raise/verify attempts of 5 s each.
const FocusOptions fallbackFocusOptions{5.0, 3, true, false};

// Both shortcut lists are function-local statics, built on first use and then kept, so the close
// loop can hold pointers to them.
const std::vector<std::string>& firstCloseShortcut() {
    static const std::vector<std::string> keys{"cmd", "w"};
    return keys;
}

const std::vector<std::string>& secondCloseShortcut() {
    static const std::vector<std::string> keys{"cmd", "shift", "w"};
    return keys;
}

TovikError readinessRefusal(const PinnedForegroundCloseReadiness& verdict, std::int64_t windowID) {
    return TovikError::interactionFailed(fallbackCloseAction, verdict.failureReason(windowID));
}

} // namespace

// Runs on the main actor and holds the global write lane for the whole close, since focus and
// shortcuts act on the desktop at large. What leaves is a result, a DesktopActionFailure
// attributed to the pinned window, or a plain cancellation if the sequence has nothing to account
// for.
DesktopActionResult<> WindowManagementService::closeWindowWithForegroundFallbackResult(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) {
    return platform::MainActor::run([&] {
        const DesktopActionTargetReceipt receipt{expectedIdentity.ownerProcessIdentifier,
                                                 expectedIdentity.ownerProcessStartIdentity,
                                                 expectedIdentity.windowID};
        // Lives outside the try so that the handlers can still read the steps recorded before a
        // throw.
        DesktopActionSequenceAccumulator sequence;
        try {
            FallbackOutcome outcome = operationLaneCoordinator_.run(
                DesktopOperationScope::global(), DesktopOperationAccess::write,
                [&] { return foregroundCloseInLane(target, expectedIdentity, sequence); });
            return DesktopActionResult<>(std::move(outcome));
        } catch (const DesktopActionFailure& failure) {
            throw compositeCloseFailure(failure, sequence, receipt);
        } catch (const platform::CancellationError&) {
            // Once steps may have been sent, a plain cancellation would hide them, so the sequence
            // turns it into a failure. If it yields none, the cancellation goes on as such.
            if (auto failure =
                    sequence.cancellationFailure(FallbackOutcome::Route::local,
                                                 "Window close was cancelled after dispatch may have begun.",
                                                 compositeCloseHint, "Close task cancelled"))
                throw failure->attributed(receipt);
            throw platform::CancellationError();
        } catch (...) {
            // Other errors, such as window-not-found or a readiness refusal, become a refusal
            // first and are then combined with the sequence, so a refusal that follows 6
            // dispatched units still reports the dispatch.
            const DesktopActionFailure refusal = WindowManagementActionOutcome::refusal(
                platform::normalizeError(std::current_exception()), fallbackCloseAction);
            throw sequence.failure(refusal, compositeCloseMessage, compositeCloseHint, std::nullopt)
                .attributed(receipt);
        }
    });
}

// Must run inside the global write lane. The pin is validated before anything is sent. Steps are
// recorded in sequence as they happen, except a background close that succeeds, whose outcome is
// returned directly. A return means the window was found closed; every other ending is a throw.
DesktopActionOutcome
WindowManagementService::foregroundCloseInLane(const WindowTarget& target,
                                               const WindowMutationIdentity& expectedIdentity,
                                               DesktopActionSequenceAccumulator& sequence) {
    using Decision = PinnedWindowCloseVerificationDecision;
    validatePinnedWindowMutation(target, expectedIdentity);
    platform::checkCancellation();
    const std::uint32_t windowID = closeWindowServerID(expectedIdentity.windowID);
    const bool minimized = expectedIdentity.isMinimized == true;
    // A window that the window server does not list ends in window-not-found unless the pin says
    // minimized; a minimized one skips the background attempt and goes on to the foreground route.
    const bool listed = WindowIdentityService::exactWindowServerInfo(windowID).has_value();
    if (listed && !minimized) {
        const PinnedWindowCloseAttemptResult attempt = attemptPinnedBackgroundClose(expectedIdentity);
        // With a count of 0 nothing was sent and nothing is recorded, but the foreground route is
        // still tried.
        if (attempt.dispatchCount > 0) {
            const auto units = FallbackOutcome::DispatchUnitCount::make(attempt.dispatchCount);
            if (attempt.closed)
                return WindowManagementActionOutcome::confirmedChange(backgroundCloseDelivery, *units);
            // The requests went out and the window is still there, so they are kept as a suspected
            // no-op: 2 requests add 2 units to what the focus and the shortcuts bring later.
            sequence.record(FallbackStep::outcome(FallbackOutcome::suspectedNoop(
                FallbackOutcome::Route::local, backgroundCloseDelivery, units)));
        }
    } else if (!minimized) {
        throw TovikError::windowNotFound("windowId " + std::to_string(windowID));
    }
    logger_.error("Background close left window; foreground fallback. id={}",
                  platform::log::Public{expectedIdentity.windowID});

    const auto recordUnminimize = [&] {
        sequence.record(FallbackStep::dispatched(FallbackOutcome::Route::local, unminimizeDelivery,
                                                 FallbackOutcome::DispatchUnitCount::one()));
    };
    // An un-minimized window is minimized again (best effort) when anything after it fails; that
    // restore's own result does not change the failure reported.
    const auto restoreAgainIfUnminimized = [&] {
        // Needs both a pin that says minimized and a recorded dispatch. The call is the same
        // restorePinnedMinimizedWindow as the first one, with the same callback, so a second
        // un-minimize is recorded as a further unit.
        if (!minimized || !sequence.mutationDisposition().mutationDispatched())
            return;
        try {
            (void)restorePinnedMinimizedWindow(expectedIdentity, recordUnminimize);
        } catch (...) {
        }
    };
    try {
        platform::checkCancellation();
        // working describes the window after a possible un-minimize and is what focus and
        // readiness are checked against; the caller's pin, expectedIdentity, is kept for verifying
        // the close.
        const WindowMutationIdentity working =
            minimized ? restorePinnedMinimizedWindow(expectedIdentity, recordUnminimize) : expectedIdentity;
        const ulmark::Element window = element(target);
        validatePinnedWindowElement(window, working);

        // The lane is already held here, so the focus goes through the owned-lane call. It shares
        // this service's wait timing and reports its dispatches through context.onDispatch into
        // the same sequence.
        FocusManagementService focus(applicationService_, operationLaneCoordinator_, waitTiming_);
        FocusManagementService::FocusWindowDispatchContext context;
        context.expectedIdentity = working;
        context.onDispatch = [&](const FocusDispatchRecord& record) {
            FocusDispatchAccounting::recordStep(sequence, record);
        };
        focus.focusWindowWithOwnedLane(windowID, fallbackFocusOptions, context);

        // Command-W goes first, the broader shift variant second. Readiness is proved anew before
        // each, because the first may have brought up a sheet or made another window key; the
        // check then throws and the second is not sent.
        for (const auto* keys : {&firstCloseShortcut(), &secondCloseShortcut()}) {
            requirePinnedForegroundCloseReadiness(working, true);
            dispatchForegroundCloseHotkey(*keys, working, sequence);
            if (verifyPinnedWindowClose(expectedIdentity) == Decision::closed)
                return confirmedCloseOutcome(sequence);
        }
        // Both shortcuts went out and the window is still open. The failure takes its delivery and
        // units from the sequence, for instance 2 background requests, 3 focus stages and 2
        // shortcuts as 7 units, which lets compositeCloseFailure keep it.
        const auto resolution = sequence.successResolution();
        if (!resolution.outcome || !resolution.outcome->delivery())
            throw TovikError::interactionFailed(
                fallbackCloseAction, "Foreground close completed without canonical delivery evidence");
        throw DesktopActionFailure::dispatchedUnverified(
            FallbackOutcome::Route::local, *resolution.outcome->delivery(),
            FallbackOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            resolution.mutationDisposition.unitCount(),
            "Foreground close was dispatched, but the exact window remained visible.",
            "Observe the exact window before retrying.", std::nullopt);
    } catch (const platform::CancellationError&) {
        if (!sequence.mutationDisposition().mutationDispatched())
            throw platform::CancellationError();
        restoreAgainIfUnminimized();
        throw;
    } catch (...) {
        // Errors of the repeated restore are caught inside the lambda, so the bare throw still
        // passes on the original exception.
        restoreAgainIfUnminimized();
        throw;
    }
}

// Polls until the pinned window is its frontmost owner's key window with no sheet, and then
// returns. A state that may still settle (another application in front, another or an unreadable
// key window) is retried; a changed identity or process, or a sheet, ends the wait at once.
void WindowManagementService::requirePinnedForegroundCloseReadiness(const WindowMutationIdentity& identity,
                                                                    bool focusSucceeded) {
    using Readiness = PinnedForegroundCloseReadiness;
    platform::MainActor::run([&] {
        if (!focusSucceeded)
            throw readinessRefusal(Readiness::focusRefused(), identity.windowID);
        const std::int32_t owner = identity.ownerProcessIdentifier;
        const auto deadline = waitTiming_.now() + readinessWindow;
        // Holds the verdict of the latest retried check for the throw at the end; this first value
        // is what remains if the loop makes no pass.
        Readiness last = Readiness::keyWindowUnverifiable();
        while (waitTiming_.now() < deadline) {
            platform::checkCancellation();
            // Read on the owner's lane, bounded: an owner that does not answer leaves the key
            // window unverifiable rather than the close waiting on it.
            const std::optional<ExactKeyWindowSnapshot> key = DetachedExactWindowFocusReader::readKeyWindow(owner);
            // Validated against the bounds captured at pinning, so a moved window counts as
            // changed, and so does an identity without bounds.
            if (!identity.capturedBounds ||
                !SystemIdentityResolver::validateWindowMutationIdentity(identity, *identity.capturedBounds))
                throw readinessRefusal(Readiness::windowIdentityChanged(), identity.windowID);
            // Process ids can be reused; the start identity tells the pinned process from a later
            // one with the same id.
            if (owner < 1 ||
                SystemIdentityResolver::processStartIdentity(owner) != identity.ownerProcessStartIdentity)
                throw readinessRefusal(Readiness::processGenerationChanged(), identity.windowID);
            const auto frontmost = platform::workspace::backend()->frontmostApplication();
            if (!frontmost || frontmost->processIdentifier() != owner) {
                last = Readiness::applicationNotFrontmost();
            } else if (!key || key->processIdentifier != owner) {
                last = Readiness::keyWindowUnverifiable();
            } else if (key->windowID == identity.windowID) {
                if (key->isSheet || key->hasAttachedSheet)
                    throw readinessRefusal(Readiness::sheetPresented(), identity.windowID);
                return;
            } else {
                last = Readiness::keyWindowMismatch(key->windowID);
            }
            waitTiming_.sleep(readinessPause);
        }
        throw readinessRefusal(last, identity.windowID);
    });
}

// Posts one shortcut and records it as one unit, however many key events it takes. The record
// follows how far the run got: a complete run is dispatched, a partial one may have dispatched,
// and one with no event posted leaves the sequence untouched.
void WindowManagementService::dispatchForegroundCloseHotkey(const std::vector<std::string>& keys,
                                                            const WindowMutationIdentity& identity,
                                                            DesktopActionSequenceAccumulator& sequence) {
    platform::checkCancellation();
    // Posted to the whole system, the shortcut closes whatever window is key when each key goes
    // out: right before each, the pinned window is still its frontmost owner's key window.
    auto gate = platform::cg::InputGate::desktop(
        [identity](const platform::cg::Event&) -> std::optional<std::string> {
            // Returning nullopt lets the event go out, and a text stops the run. The owner is
            // compared by process id and start identity, as in the readiness check.
            const std::int32_t owner = identity.ownerProcessIdentifier;
            const auto frontmost = platform::workspace::backend()->frontmostApplication();
            if (!frontmost || frontmost->processIdentifier() != owner ||
                SystemIdentityResolver::processStartIdentity(owner) != identity.ownerProcessStartIdentity)
                return std::string("The window's application is no longer frontmost in its generation.");
            const std::optional<ExactKeyWindowSnapshot> key =
                DetachedExactWindowFocusReader::readKeyWindow(owner);
            if (!key || key->processIdentifier != owner || key->windowID != identity.windowID ||
                key->isSheet || key->hasAttachedSheet)
                return std::string("The window is no longer its application's key window.");
            return std::nullopt;
        });
    try {
        if (ulmark::Element::performHotkey(keys, shortcutHoldSeconds, gate) !=
            platform::cg::InputGate::Run::posted) {
            // Stopped before the first event, this is a refusal like those of the readiness check,
            // and the handler below passes it on unrecorded.
            if (gate.posted() == 0)
                throw readinessRefusal(PinnedForegroundCloseReadiness::keyWindowUnverifiable(),
                                       identity.windowID);
            throw TovikError::commandFailed("The close shortcut stopped part-way: " +
                                            gate.lost().value_or(""));
        }
    } catch (...) {
        if (gate.posted() == 0)
            throw;
        // Some keys went out, so the window may or may not have closed. Marking the step as merely
        // possible also keeps confirmedCloseOutcome from claiming an exact count.
        sequence.record(FallbackStep::mayHaveDispatched(FallbackOutcome::Route::local, shortcutDelivery,
                                                        FallbackOutcome::DispatchUnitCount::one()));
        throw;
    }
    sequence.record(FallbackStep::dispatched(FallbackOutcome::Route::local, shortcutDelivery,
                                             FallbackOutcome::DispatchUnitCount::one()));
}

// Only a definite count together with a delivery makes a confirmed change: 2 background requests,
// 3 focus stages and 1 shortcut give 6 units. A single step that merely may have dispatched ends
// in the error below, even though the window is gone.
DesktopActionOutcome
WindowManagementService::confirmedCloseOutcome(const DesktopActionSequenceAccumulator& sequence) {
    const auto resolution = sequence.successResolution();
    const auto* definite = resolution.mutationDisposition.as<DesktopActionMutationDisposition::Definite>();
    if (definite != nullptr && definite->unitCount && resolution.outcome && resolution.outcome->delivery())
        return FallbackOutcome::confirmedChange(FallbackOutcome::Route::local,
                                                *resolution.outcome->delivery(), definite->unitCount);
    throw TovikError::commandFailed("Verified window close completed without exact dispatch accounting");
}

// A failure whose delivery and units equal the sequence's is kept and only attributed; any other
// is combined with it. With 1 unit recorded, a failure that claims 2 is therefore combined.
DesktopActionFailure
WindowManagementService::compositeCloseFailure(const DesktopActionFailure& failure,
                                               const DesktopActionSequenceAccumulator& sequence,
                                               const DesktopActionTargetReceipt& targetReceipt) {
    const auto resolution = sequence.successResolution();
    const std::optional<FallbackDelivery> sequenceDelivery =
        resolution.outcome ? resolution.outcome->delivery() : std::nullopt;
    const auto sequenceUnits = resolution.mutationDisposition.unitCount();
    const auto& dispatchState = failure.outcome().dispatchState();
    // A failure with no dispatch gets nullopt units, which equals an empty sequence; a refusal
    // before the first step thus keeps its own message.
    const auto failureUnits =
        dispatchState.is<FallbackOutcome::DispatchState::None>() ? std::nullopt : dispatchState.unitCount();
    if (sequenceDelivery == failure.outcome().delivery() && sequenceUnits == failureUnits)
        return failure.attributed(targetReceipt);
    return sequence.failure(failure, compositeCloseMessage, compositeCloseHint, std::nullopt)
        .attributed(targetReceipt);
}

} // namespace tovik::automation
