/*
 * Closes one pinned window through accessibility requests in the background, then watches the
 * window itself to decide what to report. The single-request path validates the pin, refuses what
 * it cannot close, sends one close and hands over to a polling verification; the two-route attempt
 * sends the window's own close first and the close button second, with the same verification after
 * each. Failures before the request leave as they were thrown, while errors during verification
 * are rewrapped as a dispatched but unverified close. The verification reads time and sleeps
 * through waitTiming_, so its limits follow whatever clock the service was given.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <chrono>
#include <exception>
#include <limits>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/PinnedWindowLiveState.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {

namespace {

using CloseOutcome = DesktopActionOutcome;

constexpr CloseOutcome::Delivery closeDelivery{CloseOutcome::Delivery::Mechanism::accessibilityAction,
                                               CloseOutcome::Delivery::Mode::background};

// A close the application answered with an error, after which the window stayed: it was sent,
// and may close it yet.
DesktopActionFailure closeAnsweredWithError(std::int32_t answer) {
    return DesktopActionFailure::indeterminate(
        CloseOutcome::Route::local, closeDelivery, CloseOutcome::IndeterminateEvidence::completionUnknown,
        CloseOutcome::DispatchUnitCount::one(),
        "The close request was answered with an error and the window is still open; it may still close.",
        FreshObservationHint::windowsUncertain("whether it closed"),
        "The application answered the close with " +
            ulmark::answerDescription(static_cast<ulmark::AXError>(answer)) + ".");
}

// Wraps whatever stopped a verification, cancellation included, so that the caller learns a close
// was already sent. The units are the requests sent so far: 1 from the single close, 1 or 2 from
// the two-route attempt.
DesktopActionFailure closeUnverified(std::int64_t units, const std::exception_ptr& cause) {
    return DesktopActionFailure::dispatchedUnverified(
        CloseOutcome::Route::local, closeDelivery,
        CloseOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        CloseOutcome::DispatchUnitCount::make(units),
        "The close window request was accepted, but its exact result could not be verified",
        "Observe the exact window before retrying.", platform::descriptionOf(cause));
}

} // namespace

// A pinned id that no window-server window can carry; nothing is ever dispatched for it.
std::uint32_t WindowManagementService::closeWindowServerID(std::int64_t windowID) {
    // The range check must come before the narrowing cast: 4294967296 would otherwise wrap to 0
    // and name a different window. The largest accepted id is 4294967295.
    if (windowID < 0 || windowID > std::numeric_limits<std::uint32_t>::max())
        throw TovikError::windowNotFound("windowId " + std::to_string(windowID));
    return static_cast<std::uint32_t>(windowID);
}

DesktopActionOutcome
WindowManagementService::backgroundCloseInLanes(const WindowTarget& target,
                                                const WindowMutationIdentity& expectedIdentity) {
    // The checks down to the dispatch run while nothing has been sent, so they may throw plain
    // errors and refusals. After the dispatch, a failure has to say that a close went out.
    validatePinnedWindowMutation(target, expectedIdentity);
    platform::checkCancellation();
    const std::uint32_t windowID = closeWindowServerID(expectedIdentity.windowID);
    // Read here but acted on only after the minimized and live-state checks, so a pin marked
    // minimized gets the refusal with the restore hint even when the window server does not list
    // it.
    const bool listed = WindowIdentityService::exactWindowServerInfo(windowID).has_value();
    if (expectedIdentity.isMinimized == true) {
        throw DesktopActionFailure::refused(
            CloseOutcome::Route::local, CloseOutcome::RefusalReason::foregroundConsentRequired,
            "A minimized window cannot be closed with a verified background-only route",
            WindowManagementActionOutcome::restoreMinimizedFirstHint("close"),
            std::nullopt);
    }
    PinnedWindowLiveState::requireShownAsListed(expectedIdentity);
    if (!listed)
        throw TovikError::windowNotFound("windowId " + std::to_string(windowID));
    // Whatever the application answered, the close was sent: the window tells what it did.
    const std::int32_t answer = BoundedBackgroundWindowAX::dispatchOneClose(expectedIdentity);
    PinnedWindowCloseVerificationDecision decision = PinnedWindowCloseVerificationDecision::stillOpen;
    // Cancellation is caught here too. The request cannot be taken back, so a bare cancellation
    // would hide that the window may be closing.
    try {
        decision = verifyPinnedWindowClose(expectedIdentity);
    } catch (...) {
        throw closeUnverified(1, platform::normalizeError(std::current_exception()));
    }
    // The window outranks the answer: a window found closed is a confirmed change even if the
    // application answered with an error. The answer matters only while the window is still open,
    // where an error becomes a thrown indeterminate failure and success is returned as an
    // operation still running.
    switch (decision) {
    case PinnedWindowCloseVerificationDecision::closed:
        return CloseOutcome::confirmedChange(CloseOutcome::Route::local, closeDelivery,
                                             CloseOutcome::DispatchUnitCount::one());
    case PinnedWindowCloseVerificationDecision::stillOpen:
        if (answer != platform::ax::error::success)
            throw closeAnsweredWithError(answer);
        return CloseOutcome::dispatchedUnverified(
            CloseOutcome::Route::local, closeDelivery,
            CloseOutcome::DispatchedUnverifiedEvidence::operationStillRunning,
            CloseOutcome::DispatchUnitCount::one());
    }
    return CloseOutcome::dispatchedUnverified(
        CloseOutcome::Route::local, closeDelivery,
        CloseOutcome::DispatchedUnverifiedEvidence::operationStillRunning,
        CloseOutcome::DispatchUnitCount::one());
}

// Polls about every 100 ms until one state has held long enough. Exact presence must last 0.75 s,
// which at this step means a decision at 0.8 s. Absence must last 2 s and also reach 4 s from the
// start, so a window missing from the first reading is confirmed closed at 4.0 s. An identity that
// changed or cannot be checked throws instead of counting as either state.
WindowManagementService::PinnedWindowCloseVerificationDecision
WindowManagementService::verifyPinnedWindowClose(const WindowMutationIdentity& expectedIdentity) {
    using Seconds = std::chrono::duration<double>;
    const auto start = waitTiming_.now();
    // Leaves only 0.2 s beyond the 4 s that a confirmed close needs. A window first missing at 2.6
    // s has been gone for just 1.5 s at 4.1 s, so it is reported as still open.
    const auto deadline = start + std::chrono::milliseconds(4200);
    std::optional<double> absenceStart;
    std::optional<double> presenceStart;
    const std::string window = "Window " + std::to_string(expectedIdentity.windowID);
    while (waitTiming_.now() < deadline) {
        platform::checkCancellation();
        const std::uint32_t windowID = closeWindowServerID(expectedIdentity.windowID);
        const auto identity = SystemIdentityResolver::windowIdentity(windowID);
        bool exactlyPresent = false;
        if (identity) {
            // The same window id under another process, or under the same pid with a different
            // start identity, is not the pinned window. Counting it as present or missing would
            // report on a stranger.
            if (identity->ownerProcessIdentifier != expectedIdentity.ownerProcessIdentifier ||
                identity->ownerProcessIdentifier < 1 ||
                SystemIdentityResolver::processStartIdentity(identity->ownerProcessIdentifier) !=
                    expectedIdentity.ownerProcessStartIdentity)
                throw TovikError::commandFailed(window + " changed owner identity during close");
            // Bounds must match the captured ones exactly. A pin without captured bounds, or a
            // window that has moved, is not rejected here but passed on to the accessibility
            // check.
            exactlyPresent = expectedIdentity.capturedBounds &&
                             platform::exactlyEqualBounds(identity->bounds, *expectedIdentity.capturedBounds);
        }
        bool missing = false;
        // Accessibility is asked only when the window server did not settle the matter, either
        // because it has no entry for the id or because the bounds differ. Dropping out of the
        // window server's data alone is therefore never taken as closed.
        if (!exactlyPresent) {
            switch (BoundedBackgroundWindowAX::windowPresence(expectedIdentity)) {
            case PinnedMinimizedWindowAXPresence::present:
                exactlyPresent = true;
                break;
            case PinnedMinimizedWindowAXPresence::missing:
                missing = true;
                break;
            case PinnedMinimizedWindowAXPresence::replacement:
                throw TovikError::commandFailed(window + " changed identity during close");
            case PinnedMinimizedWindowAXPresence::unverifiable:
                throw TovikError::commandFailed("Could not verify minimized window " +
                                                std::to_string(expectedIdentity.windowID) + " after close");
            }
        }
        const double elapsed = Seconds(waitTiming_.now() - start).count();
        // Each sighting clears the run of the opposite state, so a window that flickers between
        // the two has to start its 0.75 s or 2 s again.
        if (exactlyPresent) {
            if (presenceStart && elapsed - *presenceStart >= 0.75)
                return PinnedWindowCloseVerificationDecision::stillOpen;
            if (!presenceStart)
                presenceStart = elapsed;
            absenceStart.reset();
        } else if (missing) {
            // Keeps the first moment of the current absence, or starts it now, so the first
            // missing reading has a run of zero.
            const double base = absenceStart.value_or(elapsed);
            if (elapsed >= 4.0 && elapsed - base >= 2.0)
                return PinnedWindowCloseVerificationDecision::closed;
            absenceStart = base;
            presenceStart.reset();
        }
        waitTiming_.sleep(std::chrono::milliseconds(100));
    }
    // Time ran out with neither state held long enough. Still open is the answer that claims no
    // success.
    return PinnedWindowCloseVerificationDecision::stillOpen;
}

// Tries up to two requests and returns how many were sent and whether the window was seen to
// close. A first request that was not dispatched skips its verification and goes straight to the
// button; one that was sent but left the window open is followed by the button, and the count
// becomes 2 if that is sent too.
WindowManagementService::PinnedWindowCloseAttemptResult
WindowManagementService::attemptPinnedBackgroundClose(const WindowMutationIdentity& expectedIdentity) {
    using State = BoundedBackgroundWindowDispatch::State;
    std::int64_t dispatched = 0;
    // A request whose completion is unknown may still close the window: it is counted and
    // verified like an accepted one.
    const auto send = [&](BoundedBackgroundWindowCloseAction action) {
        const bool sent =
            BoundedBackgroundWindowAX::dispatchClose(expectedIdentity, action).state != State::notDispatched;
        dispatched += sent ? 1 : 0;
        return sent;
    };
    const auto verify = [&] {
        try {
            return verifyPinnedWindowClose(expectedIdentity) == PinnedWindowCloseVerificationDecision::closed;
        } catch (...) {
            // The count is captured by reference, so a failure in the second verification reports
            // both requests if both were sent.
            throw closeUnverified(dispatched, platform::normalizeError(std::current_exception()));
        }
    };
    if (send(BoundedBackgroundWindowCloseAction::windowClose) && verify())
        return {1, true};
    platform::checkCancellation();
    send(BoundedBackgroundWindowCloseAction::closeButton);
    // With nothing sent there is nothing to verify. If only the first request went out, the count
    // stays 1 and the window is still checked once more, which gives a slow close further time to
    // land.
    if (dispatched == 0)
        return {0, false};
    return {dispatched, verify()};
}

} // namespace tovik::automation
