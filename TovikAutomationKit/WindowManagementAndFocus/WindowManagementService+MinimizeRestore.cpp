/*
 * Minimizes and restores a window pinned by an earlier listing, and reports a confirmed change, no
 * change, or a failure that tells whether the request may have gone out. Both actions run on the
 * main actor under a write lane for that window, check the pin again, send one request and then
 * poll until the window proves the result. A window pinned as minimized is restored by another
 * path, which dispatches from the identity alone and then pins the window afresh. The dividing
 * line throughout is the moment of dispatch: errors before it may become refusals, while errors
 * after it must say that the window may have changed.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <chrono>
#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryFailure.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/PinnedWindowLiveState.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

using StateOutcome = DesktopActionOutcome;
using StateDelivery = StateOutcome::Delivery;

// Shared by confirmed and unverified outcomes, also for the restore that goes through
// dispatchMinimizedRestore.
constexpr StateDelivery pinnedStateDelivery{StateDelivery::Mechanism::accessibilityValue,
                                            StateDelivery::Mode::background};
// A wait of 1 second makes at most about 20 polls at this interval and one of 2 seconds about 40;
// slow reads leave fewer.
constexpr std::chrono::milliseconds pinnedStatePollInterval{50};
constexpr float pinnedStateIDTimeout = 0.25F;
constexpr const char* minimizeAction = "minimize window";
constexpr const char* restoreAction = "restore window";

std::string pinnedStateWindowText(std::int64_t windowID) {
    return "Window " + std::to_string(windowID);
}

StateOutcome pinnedStateConfirmedChange() {
    return WindowManagementActionOutcome::confirmedChange(pinnedStateDelivery,
                                                          StateOutcome::DispatchUnitCount::one());
}

// For requests that went out and whose check then failed. The cause explains the failed check and
// does not mean that the request was turned down.
DesktopActionFailure pinnedStateUnverified(const std::string& action, const std::string& cause) {
    return DesktopActionFailure::dispatchedUnverified(
        StateOutcome::Route::local, pinnedStateDelivery,
        StateOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, StateOutcome::DispatchUnitCount::one(),
        "The " + action + " request was accepted, but its exact result could not be verified",
        "Observe the exact window before retrying.", cause);
}

// A write that failed without proving it was not performed (a time-out above all) may still
// land: it is reported as a possible change, never as a refusal.
[[noreturn]] void throwPossibleStateChange(const std::string& action, std::exception_ptr cause) {
    // One unit is recorded as possibly dispatched, which keeps the caller from taking the failed
    // write for one that had no effect.
    std::rethrow_exception(WindowManagementActionOutcome::geometryFailure(
        action, PinnedWindowGeometryFailure(
                    DesktopActionMutationDisposition::possible(StateOutcome::DispatchUnitCount::one()),
                    std::move(cause))));
}

// The outcome of a state wait once the write went out; `answer` is the error the write came
// back with, if any. The state reached is the change, whatever the answer said.
StateOutcome pinnedStateWaitOutcome(const std::string& action, const std::function<bool()>& wait,
                                    const std::optional<ulmark::AXError>& answer) {
    bool reached = false;
    try {
        // The wait answers false when its time runs out and throws when the window can no longer
        // be matched to its pin, so the two cases are reported differently.
        reached = wait();
    } catch (const DesktopActionFailure&) {
        // Already states how far the action got; wrapping it again would lose that.
        throw;
    } catch (...) {
        // Cancellation during a poll ends here too: with the write already out, it is reported as
        // an unverified change and not as a plain cancellation.
        throw pinnedStateUnverified(
            action, platform::descriptionOf(platform::normalizeError(std::current_exception())));
    }
    // The write's error counts just when the state was not reached. If the write came back with an
    // error but the second poll finds the window minimized, the result is a confirmed change; if
    // no poll does, the error becomes the cause of a possible change.
    if (!reached && answer)
        throwPossibleStateChange(action, std::make_exception_ptr(ulmark::AccessibilitySystemError(*answer)));
    // An accepted request the window has not acted on by the end of the wait may still act on
    // it later: still running, not a no-op that is safe to send again.
    if (!reached) {
        throw DesktopActionFailure::dispatchedUnverified(
            StateOutcome::Route::local, pinnedStateDelivery,
            StateOutcome::DispatchedUnverifiedEvidence::operationStillRunning, StateOutcome::DispatchUnitCount::one(),
            "The " + action + " request was accepted, but the exact window remained in its prior state; it may "
                              "still change",
            "Observe the exact window before retrying.", std::nullopt);
    }
    return pinnedStateConfirmedChange();
}

// Between two looks at a window being restored.
constexpr std::chrono::milliseconds restoredWindowPollInterval(50);

// Runs the reads on the lane of the process that owns the element, under that lane's time limit.
// Callers pass closures holding their own copy of the element, so nothing in them points into the
// caller's stack.
template <typename F> auto pinnedStateRead(const ulmark::Element& element, F reads) {
    return WindowReadLane::run(element.underlyingElement.pid(), WindowReadLane::kOwnerSeconds, "The windows",
                               std::move(reads));
}

// Writes "AXMinimized" and answers the error it came back with, if any: a write that went out
// is judged by the state the window reaches, whatever the owner answered. Only the system's own
// refusal (a denied permission, before anything leaves) is thrown as one. A write the owner
// still held when the wait for it ended may land as well; one never sent leaves the time-out to
// refuse.
std::optional<ulmark::AXError> writePinnedMinimizedState(const ulmark::Element& element, bool minimized,
                                                         const std::string& action) {
    // Set from the lane's admission count, and it decides in the handler below whether an
    // exception is a plain failure or a possible change.
    bool sent = false;
    ulmark::AXError written = ulmark::AXError::cannotComplete;
    try {
        written = WindowReadLane::change(
            element.underlyingElement.pid(), WindowReadLane::kOwnerSeconds, "The windows",
            [element, minimized](ApplicationReadLane::DispatchGate& gate) {
                // The gate is asked right before the write; if it refuses, setMinimized is not
                // called.
                return gate.admit() ? element.setMinimized(minimized) : ulmark::AXError::cannotComplete;
            },
            [&sent](std::int64_t admitted) { sent = admitted > 0; });
    } catch (...) {
        // Nothing left for the application, so the original error goes on and ends as a refusal in
        // pinnedWindowActionResult.
        if (!sent)
            throw;
        throwPossibleStateChange(action, platform::normalizeError(std::current_exception()));
    }
    if (written == ulmark::AXError::success)
        return std::nullopt;
    // The system turned the call away for a denied permission: nothing reached the application.
    if (BoundedBackgroundWindowAX::callProvesNotPerformed(static_cast<std::int32_t>(written)))
        throw TovikError::permissionDeniedAccessibility();
    // Handed back and not thrown, so that the caller still polls the window and can confirm the
    // change despite the error.
    return written;
}

} // namespace

// ---- The frame shared by minimize and restore.

DesktopActionResult<>
WindowManagementService::pinnedWindowActionResult(const std::string& action,
                                                  const WindowMutationIdentity& expectedIdentity,
                                                  const std::function<DesktopActionOutcome()>& inLanes) {
    // The lane covers the whole of inLanes, from validation through the last poll, so the checks
    // and the write they protect share one hold on the window.
    return platform::MainActor::run([&] {
        try {
            StateOutcome outcome = operationLaneCoordinator_.run(
                DesktopOperationScope::window(expectedIdentity), DesktopOperationAccess::write, inLanes);
            return DesktopActionResult<>(std::move(outcome));
        } catch (const DesktopActionFailure& failure) {
            throw PinnedWindowLiveState::tellingRestart(failure, expectedIdentity);
        } catch (const platform::CancellationError&) {
            // Kept apart from the handler below, which would otherwise report a cancelled action
            // as a refusal. The in-lane code lets a cancellation through just when nothing was
            // dispatched.
            throw platform::CancellationError();
        } catch (...) {
            // The in-lane code converts its own errors once a request is out, so what it lets
            // through to here can be reported as a refusal.
            throw PinnedWindowLiveState::tellingRestart(
                WindowManagementActionOutcome::refusal(platform::normalizeError(std::current_exception()), action),
                expectedIdentity);
        }
    });
}

DesktopActionResult<>
WindowManagementService::minimizeWindowActionResult(const WindowTarget& target,
                                                    const WindowMutationIdentity& expectedIdentity) {
    return pinnedWindowActionResult(minimizeAction, expectedIdentity,
                                    [&] { return minimizeInLanes(target, expectedIdentity); });
}

DesktopActionResult<>
WindowManagementService::restoreWindowActionResult(const WindowTarget& target,
                                                   const WindowMutationIdentity& expectedIdentity) {
    return pinnedWindowActionResult(restoreAction, expectedIdentity,
                                    [&] { return restoreInLanes(target, expectedIdentity); });
}

// Runs inside the window's lane. The order matters: pin, element, pin again, then the element
// against the pin, since finding the element takes time in which the window may close or its owner
// restart.
DesktopActionOutcome
WindowManagementService::minimizeInLanes(const WindowTarget& target,
                                         const WindowMutationIdentity& expectedIdentity) {
    validatePinnedWindowMutation(target, expectedIdentity);
    const ulmark::Element window = element(target);
    validatePinnedWindowMutation(target, expectedIdentity);
    validatePinnedWindowElement(window, expectedIdentity);
    // An unreadable state is not taken for minimized: with no value the comparison is false and
    // the write goes ahead.
    if (pinnedStateRead(window, [window] { return window.isMinimized(); }) == true)
        return StateOutcome::confirmedNoChange(StateOutcome::Route::local);
    // The read above waited on the application, so the owner is checked once more right before the
    // write.
    PinnedWindowLiveState::requireUnchangedOwner(expectedIdentity);
    const auto answer = writePinnedMinimizedState(window, true, minimizeAction);
    return pinnedStateWaitOutcome(
        minimizeAction, [&] { return waitForPinnedWindowMinimized(window, expectedIdentity); }, answer);
}

// Chooses the path by the pinned state, not the live one. A window pinned as minimized is restored
// from its identity; any other pin goes through the element and reads the live state first.
DesktopActionOutcome WindowManagementService::restoreInLanes(const WindowTarget& target,
                                                             const WindowMutationIdentity& expectedIdentity) {
    validatePinnedWindowMutation(target, expectedIdentity);
    if (expectedIdentity.isMinimized == true) {
        // Set inside the dispatch closure, because an exception from the later re-pinning must be
        // told apart from one raised before anything was sent.
        bool dispatched = false;
        try {
            (void)completePinnedMinimizedWindowRestore(
                expectedIdentity,
                [&] {
                    const auto dispatch =
                        BoundedBackgroundWindowAX::dispatchMinimizedRestore(expectedIdentity);
                    // An unknown completion counts as dispatched, since the request may have
                    // reached the window.
                    dispatched = dispatch.state != BoundedBackgroundWindowDispatch::State::notDispatched;
                    return dispatch;
                },
                restoredWindowRepin());
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (const platform::CancellationError&) {
            // Before dispatch a cancellation stays a cancellation; after it the window may already
            // be restoring, so the result is unverified.
            if (!dispatched)
                throw;
            throw pinnedStateUnverified(restoreAction, platform::descriptionOf(std::current_exception()));
        } catch (...) {
            if (!dispatched)
                throw;
            throw pinnedStateUnverified(
                restoreAction, platform::descriptionOf(platform::normalizeError(std::current_exception())));
        }
        // The fresh identity is dropped: that the call returned at all is the proof of the
        // restore.
        return pinnedStateConfirmedChange();
    }
    const ulmark::Element window = element(target);
    validatePinnedWindowMutation(target, expectedIdentity);
    validatePinnedWindowElement(window, expectedIdentity);
    struct RestoreState {
        std::optional<bool> minimized;
        std::optional<std::string> role;
    };
    const RestoreState state = pinnedStateRead(window, [window] {
        RestoreState read{window.isMinimized(), std::nullopt};
        // The role is needed just for the write, so it is skipped when the window reads as not
        // minimized. An unreadable state still fetches it.
        if (read.minimized != false)
            read.role = window.role();
        return read;
    });
    // True and unreadable both lead to the write. For example, no value with role "AXWindow" is
    // written, while no value with no role is refused before anything is sent.
    if (state.minimized != false) {
        if (state.role != "AXWindow")
            throw TovikError::interactionFailed(restoreAction, "Window restore operation failed");
        PinnedWindowLiveState::requireUnchangedOwner(expectedIdentity);
        const auto answer =
            writePinnedMinimizedState(window, false, restoreAction);
        return pinnedStateWaitOutcome(
            restoreAction, [&] { return waitForPinnedWindowRestored(window, expectedIdentity); }, answer);
    }
    // Not minimized is not enough to claim that nothing had to change: the pin must also still
    // hold at its captured bounds. A pin without bounds, or one that no longer validates, is
    // refused as stale.
    if (expectedIdentity.capturedBounds && SystemIdentityResolver::validateWindowMutationIdentity(
                                               expectedIdentity, *expectedIdentity.capturedBounds))
        return StateOutcome::confirmedNoChange(StateOutcome::Route::local);
    throw staleWindowRefusal(expectedIdentity);
}

// ---- The pinned minimized restore.

WindowManagementService::PinnedRestoreRepin WindowManagementService::restoredWindowRepin() {
    // The closure keeps a pointer to this service and must not outlive it.
    return [this](const WindowMutationIdentity& pinned, const platform::Rect& bounds) {
        // One deadline covers the whole loop, re-pinning and minimized reads together, so retries
        // do not extend the budget.
        const auto deadline = waitTiming_.now() + restoreRepinBudget;
        for (;;) {
            WindowMutationIdentity fresh = waitForRepinnedWindowMutation(pinned, bounds, deadline);
            // The window list shows a minimized window at its bounds too: only the window's own
            // word that it is no longer minimized proves the restore.
            const ulmark::Element window = element(WindowTarget::windowId(pinned.windowID));
            fresh.isMinimized = pinnedStateRead(window, [window] { return window.isMinimized(); });
            // At the deadline the identity is returned even if it still reads as minimized or
            // unreadable; completePinnedMinimizedWindowRestore then rejects it. As the time is
            // checked after the read, at least one full look is made.
            if (fresh.isMinimized == false || waitTiming_.now() >= deadline)
                return fresh;
            waitTiming_.sleep(restoredWindowPollInterval);
        }
    };
}

// Sends the request through `dispatch`, then trusts nothing but what `repin` finds. Returns the
// new identity when it proves to be the same window, no longer minimized, and throws in every
// other case.
WindowMutationIdentity WindowManagementService::completePinnedMinimizedWindowRestore(
    const WindowMutationIdentity& expectedIdentity,
    const std::function<BoundedBackgroundWindowDispatch()>& dispatch, const PinnedRestoreRepin& repin) {
    const std::string window = pinnedStateWindowText(expectedIdentity.windowID);
    // Checked before dispatch, so a failure here means nothing was sent. The dereferences of
    // capturedBounds further down rely on it.
    if (expectedIdentity.isMinimized != true || !expectedIdentity.capturedBounds)
        throw TovikError::commandFailed(window +
                                        " restore receipt lacks minimized state or capture-time bounds");
    const BoundedBackgroundWindowDispatch dispatched = dispatch();
    using State = BoundedBackgroundWindowDispatch::State;
    if (dispatched.state == State::notDispatched) {
        // Made and turned away by the system for a denied permission: the permission is the cause.
        if (dispatched.errorCode && BoundedBackgroundWindowAX::callProvesNotPerformed(*dispatched.errorCode))
            throw TovikError::permissionDeniedAccessibility();
        throw TovikError::interactionFailed(
            restoreAction, "Window restore operation failed or the exact minimized receipt became ambiguous");
    }
    // With an unknown completion the re-pinned window decides. Proof makes it a success; without
    // proof the error is reported as a possible change, where an accepted dispatch passes its
    // error on as it is.
    const bool unknown = dispatched.state == State::completionUnknown;
    // Does not return. Without a cause it falls back on the dispatch's own description, and
    // failing that on the window's name.
    const auto possible = [&](std::exception_ptr cause) {
        throwPossibleStateChange(restoreAction, cause ? cause
                                                      : std::make_exception_ptr(TovikError::commandFailed(
                                                            dispatched.causeDescription().value_or(window))));
    };
    WindowMutationIdentity repinned;
    try {
        repinned = repin(expectedIdentity, *expectedIdentity.capturedBounds);
    } catch (const platform::CancellationError&) {
        // Passed on even when completion is unknown; restoreInLanes knows of the dispatch and
        // turns it into an unverified result.
        throw;
    } catch (...) {
        if (!unknown)
            throw;
        possible(platform::normalizeError(std::current_exception()));
    }
    // Window id and pid alone would also match after the owner restarted under the same pid, so
    // the start identity must agree too. Bounds are compared exactly, and an unreadable minimized
    // state does not count as restored.
    const bool proven = repinned.windowID == expectedIdentity.windowID &&
                        repinned.ownerProcessIdentifier == expectedIdentity.ownerProcessIdentifier &&
                        repinned.ownerProcessStartIdentity == expectedIdentity.ownerProcessStartIdentity &&
                        repinned.capturedBounds &&
                        platform::exactlyEqualBounds(*repinned.capturedBounds, *expectedIdentity.capturedBounds) &&
                        repinned.isMinimized == false;
    if (proven)
        return repinned;
    const TovikError ambiguous =
        TovikError::commandFailed(window + " became ambiguous after restore dispatch");
    if (unknown)
        possible(std::make_exception_ptr(ambiguous));
    // Reached after an accepted dispatch; restoreInLanes reports it as unverified, while
    // restorePinnedMinimizedWindow lets it out unchanged.
    throw ambiguous;
}

// The same restore for callers that want the fresh identity instead of an action result. It takes
// no lane here and leaves errors unwrapped.
WindowMutationIdentity
WindowManagementService::restorePinnedMinimizedWindow(const WindowMutationIdentity& identity,
                                                      const std::function<void()>& onDispatchAccepted) {
    return platform::MainActor::run([&] {
        return completePinnedMinimizedWindowRestore(
            identity,
            [&] {
                const auto dispatch = BoundedBackgroundWindowAX::dispatchMinimizedRestore(identity);
                // Called before the re-pinning, so the caller hears of an accepted request even if
                // the restore is not proven afterwards. An unknown completion does not trigger it,
                // and an empty callback is allowed.
                if (dispatch.state == BoundedBackgroundWindowDispatch::State::accepted && onDispatchAccepted)
                    onDispatchAccepted();
                return dispatch;
            },
            restoredWindowRepin());
    });
}

// ---- The two waits.

namespace {

// What one poll of a state wait reads of the owner and the window: the owner's generation and
// the window's id, each absent when unreadable.
struct PinnedStatePoll {
    std::optional<std::uint64_t> generation;
    std::optional<std::uint32_t> windowID;
    // An unreadable window id is no match. The 32-bit id is widened before comparing, so a pinned
    // -1 cannot equal 4294967295.
    bool sameWindow(const WindowMutationIdentity& identity) const {
        return generation == identity.ownerProcessStartIdentity && windowID &&
               static_cast<std::int64_t>(*windowID) == identity.windowID;
    }
};

PinnedStatePoll pinnedStatePoll(const std::shared_ptr<WindowIdentityService>& windows, const ulmark::Element& element,
                                const WindowMutationIdentity& identity) {
    // Checked at the start of each poll, which lets a cancelled action leave the wait without
    // another round of reads.
    platform::checkCancellation();
    // A pid below 1 is not looked up and leaves the generation empty.
    const auto generation = identity.ownerProcessIdentifier >= 1
                                ? SystemIdentityResolver::processStartIdentity(identity.ownerProcessIdentifier)
                                : std::nullopt;
    return PinnedStatePoll{generation, pinnedStateRead(element, [windows, element] {
                                           return windows->getWindowID(element, pinnedStateIDTimeout);
                                       })};
}

// The window's frame and minimized state as one poll reads them, in one go on its owner's lane.
struct PinnedStateFrame {
    std::optional<platform::Point> position;
    std::optional<platform::Size> size;
    std::optional<bool> minimized;
};

// The size is read only with a position when `sizeNeedsPosition`.
PinnedStateFrame pinnedStateFrame(const ulmark::Element& element, bool sizeNeedsPosition) {
    return pinnedStateRead(element, [element, sizeNeedsPosition] {
        const auto position = element.position();
        // The restore wait asks for a size just when there is a position, while the minimize wait
        // reads it regardless.
        const auto size = position || !sizeNeedsPosition ? element.size() : std::nullopt;
        return PinnedStateFrame{position, size, element.isMinimized()};
    });
}

} // namespace

// Polls for up to 1 second. Each poll first proves that this is still the pinned window and then
// looks at its state, so another window's minimized state cannot pass as success.
bool WindowManagementService::waitForPinnedWindowMinimized(const ulmark::Element& element,
                                                           const WindowMutationIdentity& expectedIdentity) {
    const auto deadline = waitTiming_.now() + std::chrono::seconds(1);
    while (waitTiming_.now() < deadline) {
        const PinnedStatePoll poll = pinnedStatePoll(windowIdentityService_, element, expectedIdentity);
        const auto [position, size, minimized] = pinnedStateFrame(element, false);
        const auto& captured = expectedIdentity.capturedBounds;
        bool proven = false;
        if (poll.generation == expectedIdentity.ownerProcessStartIdentity) {
            if (poll.windowID) {
                proven = poll.sameWindow(expectedIdentity) &&
                         (position && size
                              ? captured && platform::exactlyEqualBounds(platform::Rect(*position, *size), *captured)
                              : !captured);
            } else {
                // With the window id unreadable, the poll must read minimized as true and the pin
                // must validate at its captured bounds; short of both, the wait throws.
                proven = minimized == true && captured &&
                         SystemIdentityResolver::validateWindowMutationIdentity(expectedIdentity, *captured);
            }
        }
        if (!proven) {
            // Ends the wait at once instead of polling on. pinnedStateWaitOutcome turns this into
            // an unverified result, since the write is already out.
            throw TovikError::commandFailed(pinnedStateWindowText(expectedIdentity.windowID) +
                                            " changed owner/process generation during minimize");
        }
        if (minimized == true)
            return true;
        waitTiming_.sleep(pinnedStatePollInterval);
    }
    // Time ran out on a window that still matched its pin; the caller decides between a possible
    // change and one still running.
    return false;
}

// Polls for up to 2 seconds and is stricter than the minimize wait: the window id must be readable
// in every poll, with no other proof in its place.
bool WindowManagementService::waitForPinnedWindowRestored(const ulmark::Element& element,
                                                          const WindowMutationIdentity& expectedIdentity) {
    const auto deadline = waitTiming_.now() + std::chrono::seconds(2);
    while (waitTiming_.now() < deadline) {
        const PinnedStatePoll poll = pinnedStatePoll(windowIdentityService_, element, expectedIdentity);
        const auto [position, readSize, minimized] = pinnedStateFrame(element, true);
        // A position without a size counts as 0 by 0, so a frame of 500 by 400 in the pin does not
        // match and the wait throws.
        const platform::Size size = position ? readSize.value_or(platform::Size{0, 0}) : platform::Size{0, 0};
        const auto& captured = expectedIdentity.capturedBounds;
        const bool frameHolds =
            position ? captured && platform::exactlyEqualBounds(platform::Rect(*position, size), *captured) : !captured;
        const bool proven = poll.sameWindow(expectedIdentity) && frameHolds;
        if (!proven) {
            throw TovikError::commandFailed(pinnedStateWindowText(expectedIdentity.windowID) +
                                            " changed identity during restore");
        }
        // Reading as not minimized does not end the wait by itself; the pin must also validate at
        // its captured bounds. Until both hold, a window that still matches is polled again.
        if (minimized == false && captured &&
            SystemIdentityResolver::validateWindowMutationIdentity(expectedIdentity, *captured))
            return true;
        waitTiming_.sleep(pinnedStatePollInterval);
    }
    return false;
}

} // namespace tovik::automation
