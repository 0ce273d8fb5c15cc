// Where keystrokes for a dialog will land: the dialog service asks before it types into a
// dialog field, before it presses a key for a dialog and while it establishes dialog focus.
// Nothing here dispatches input or changes focus.

#include <algorithm>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"

namespace tovik::automation {

namespace {

// Applies to single reads, not to a whole check: requireDialogDispatchFocus passes it separately
// to the parent lookup, the focused window, the focused element and the window id, so one check
// can take several times this long.
constexpr float dialogFocusReadTimeout = 0.1F;

// The exact-window target guarantees that its id fits a window-server id.
std::uint32_t dialogParentID(const UIAutomationTarget::ExactWindow& target) {
    return static_cast<std::uint32_t>(target.identity().windowID);
}

// Empty when the workspace reports no frontmost application. An empty optional differs from any
// owner pid, so the checks that compare it fail without a special case.
std::optional<std::int32_t> dialogFocusFrontmostPid() {
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    return frontmost ? std::optional<std::int32_t>(frontmost->processIdentifier()) : std::nullopt;
}

// Judges the role and subrole that the dialog element itself reports, independent of where it sits
// in the window.
bool dialogHasIntrinsicRole(const ulmark::Element& dialog) {
    const auto evidence = DialogElementClassifier::evidence(dialog);
    return DialogElementClassifier::hasIntrinsicDialogRole(evidence.role, evidence.subrole);
}

// One attribute of the application element read inside its own short messaging time-out.
template <typename Read>
std::optional<ulmark::Element> readWithinDialogFocusTimeout(const ulmark::Element& application, Read read) {
    try {
        return application.withMessagingTimeout(dialogFocusReadTimeout, read);
    } catch (const platform::CancellationError&) {
        // Cancellation must get past the catch-all below; otherwise a cancelled check would look
        // like a focus that could not be read. Other errors become an empty result, which callers
        // treat as not verified.
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

// The pinned parent's window element in its running owner, read right here.
std::optional<ulmark::AXWindowHandle> dialogParentIn(const std::shared_ptr<WindowIdentityService>& windows,
                                                     std::uint32_t windowID, float messagingTimeout) {
    // The window server supplies the owner's pid, and the workspace turns it into a running
    // application. If either has no answer, the accessibility search is skipped. This helper picks
    // no lane itself, so its callers run it inside dialogOwnerRead.
    const auto info = WindowIdentityService::exactWindowServerInfo(windowID);
    const auto application =
        info ? platform::workspace::backend()->runningApplication(info->ownerPID) : nullptr;
    if (!application)
        return std::nullopt;
    return windows->findWindow(windowID, application, messagingTimeout);
}

// What the dialog's owner answers itself is read on its lane when asked on the main actor: an
// owner that does not answer ends the check with a time-out naming it.
template <typename F> auto dialogOwnerRead(std::int32_t processIdentifier, F reads) {
    // The callers' lambdas hold copies of what they use and do not capture `this`, so the member
    // functions they call have to be static.
    return WindowReadLane::run(processIdentifier, WindowReadLane::kOwnerSeconds, "The windows", std::move(reads));
}

} // namespace

// Stricter than isVerifiedDialogDispatchFocus: the focused window has to be the dialog itself, and
// focus on the parent does not count. The start identity is compared along with the pid because
// the system can give a pid to a later process.
bool FocusManagementService::dialogHoldsFocusedWindow(const WindowMutationIdentity& parent,
                                                      std::int32_t processIdentifier,
                                                      const std::optional<ulmark::Element>& focused,
                                                      const std::optional<std::int32_t>& frontmostPid,
                                                      const ulmark::Element& dialog,
                                                      const ulmark::Element& window) {
    // The order matters: `focused` is tested before it is dereferenced, and the role and presence
    // of the dialog are looked up last, after the plain comparisons have passed.
    return focused &&
           SystemIdentityResolver::processStartIdentity(processIdentifier) ==
               parent.ownerProcessStartIdentity &&
           focused->pid() == parent.ownerProcessIdentifier && frontmostPid == parent.ownerProcessIdentifier &&
           *focused == dialog && dialogHasIntrinsicRole(dialog) &&
           DialogLocator::rawElementPresence(dialog, window) == DialogLocator::DialogPresence::present;
}

std::optional<ulmark::AXWindowHandle>
FocusManagementService::dialogParentWindow(std::uint32_t windowID, float messagingTimeout) const {
    // Asked ahead of the lane because the owner's pid selects the lane. dialogParentIn asks again
    // inside it, so a window that closes in between yields nothing.
    const auto info = WindowIdentityService::exactWindowServerInfo(windowID);
    if (!info)
        return std::nullopt;
    return dialogOwnerRead(info->ownerPID, [windows = windowIdentityService_, windowID, messagingTimeout] {
        return dialogParentIn(windows, windowID, messagingTimeout);
    });
}

// Throws windowNotFound if the pinned window is gone, no longer matches its recorded identity and
// bounds, or has no accessibility element. Past that point the outcome rests with
// verifyWindowFocus.
void FocusManagementService::requireDialogWindowFocusWithOwnedLane(
    const UIAutomationTarget::ExactWindow& target, const ulmark::Element& dialog, double timeout) {
    const std::uint32_t windowID = dialogParentID(target);
    if (!WindowIdentityService::exactWindowServerInfo(windowID) ||
        !SystemIdentityResolver::validateWindowMutationIdentity(target.identity(), target.bounds()))
        throw FocusError::windowNotFound(windowID);
    // Finding the parent may use at most 0.5 of the caller's time-out: 5 becomes 0.5, while 0.2
    // stays 0.2. The verification below still receives the full value.
    const auto window = dialogParentWindow(windowID, static_cast<float>(std::min(timeout, 0.5)));
    if (!window)
        throw FocusError::windowNotFound(windowID);
    verifyWindowFocus(window->element, windowID, timeout,
                      AttachedDialogFocusReceipt{target.identity(), target.bounds(), dialog},
                      target.identity());
}

// Judges an observation already taken and reads nothing itself, so it can run on the owner's lane.
// All the conditions have to hold together; a missing pid or start identity in the observation
// counts as a mismatch.
bool FocusManagementService::isVerifiedDialogDispatchFocus(
    const WindowMutationIdentity& expectedParent, const DialogDispatchFocusObservation& observation) {
    if (observation.processStartIdentity != expectedParent.ownerProcessStartIdentity ||
        observation.focusedWindowProcessIdentifier != expectedParent.ownerProcessIdentifier)
        return false;
    const std::int32_t owner = expectedParent.ownerProcessIdentifier;
    if (observation.frontmostProcessIdentifier != owner || !observation.parentIsRetainedWindow ||
        !observation.dialogHasDialogRole)
        return false;
    if (!observation.dialogPresentInParent || observation.focusedElementProcessIdentifier != owner ||
        !observation.focusedElementIsField || !observation.fieldPresentInDialog)
        return false;
    // Focus may be on the parent window or on the dialog, since either can be what the application
    // reports for an attached dialog. Without a window id, only the dialog match can pass. The id
    // is widened to 64 bits to compare with the recorded one.
    return (observation.focusedWindowID &&
            static_cast<std::int64_t>(*observation.focusedWindowID) == expectedParent.windowID) ||
           observation.focusedWindowIsDialog;
}

// Proves that a given field of the dialog has the keyboard. It gathers one observation on the
// owner's lane, leaves the verdict to isVerifiedDialogDispatchFocus, and reports a failed verdict
// as focusVerificationFailed.
void FocusManagementService::requireDialogDispatchFocus(const UIAutomationTarget::ExactWindow& target,
                                                        const ulmark::Element& retainedWindow,
                                                        const ulmark::Element& dialog,
                                                        const ulmark::Element& field) {
    const WindowMutationIdentity& parent = target.identity();
    const std::uint32_t windowID = dialogParentID(target);
    // The pinned identity and bounds are checked before the owner is asked anything, so a replaced
    // or moved parent fails without waiting for its application.
    if (!SystemIdentityResolver::validateWindowMutationIdentity(parent, target.bounds()))
        throw FocusError::focusVerificationFailed(windowID);
    // Every read of the dialog's owner in one go, on its lane when asked on the main actor.
    const bool verified = dialogOwnerRead(
        parent.ownerProcessIdentifier,
        [windows = windowIdentityService_, parent, windowID, retainedWindow, dialog, field] {
            const auto window = dialogParentIn(windows, windowID, dialogFocusReadTimeout);
            const auto pid = window ? window->element.pid() : std::nullopt;
            // An empty pid does not equal the owner's, so `*pid` is dereferenced only after it is
            // known to hold a value. The application element is also made only for the recorded
            // owner.
            const auto application =
                pid == parent.ownerProcessIdentifier ? ulmark::Element::application(*pid) : std::nullopt;
            if (!application || !platform::workspace::backend()->runningApplication(*pid))
                return false;
            const auto focused = readWithinDialogFocusTimeout(
                *application, [](const ulmark::Element& app) { return app.focusedWindow(); });
            // Without a focused window the verdict cannot pass, so the second read is skipped and
            // its time-out is not spent.
            const auto focusedElement =
                focused ? readWithinDialogFocusTimeout(
                              *application, [](const ulmark::Element& app) { return app.focusedUIElement(); })
                        : std::nullopt;
            if (!focusedElement)
                return false;
            DialogDispatchFocusObservation observation;
            // Read again on the lane, because the process may have ended and its pid been reused
            // since the check above.
            observation.processStartIdentity = SystemIdentityResolver::processStartIdentity(*pid);
            observation.focusedWindowProcessIdentifier = focused->pid();
            observation.frontmostProcessIdentifier = dialogFocusFrontmostPid();
            observation.focusedWindowID = windows->getWindowID(*focused, dialogFocusReadTimeout);
            // A window found under the same id still has to be the element the caller kept; a
            // different element means the caller's dialog and field may belong to something else.
            observation.parentIsRetainedWindow = window->element == retainedWindow;
            observation.focusedWindowIsDialog = *focused == dialog;
            observation.dialogHasDialogRole = dialogHasIntrinsicRole(dialog);
            observation.dialogPresentInParent = DialogLocator::rawElementPresence(dialog, window->element) ==
                                                DialogLocator::DialogPresence::present;
            observation.focusedElementProcessIdentifier = focusedElement->pid();
            observation.focusedElementIsField = *focusedElement == field;
            observation.fieldPresentInDialog =
                DialogLocator::rawElementPresence(field, dialog) == DialogLocator::DialogPresence::present;
            return isVerifiedDialogDispatchFocus(parent, observation);
        });
    if (!verified)
        throw FocusError::focusVerificationFailed(windowID);
}

// The check for keys that go to no particular field. It asks nothing about the focused element,
// but in return demands that the dialog, not its parent, is the focused window.
void FocusManagementService::requireDialogGlobalKeyboardFocus(const UIAutomationTarget::ExactWindow& target,
                                                              const ulmark::Element& retainedWindow,
                                                              const ulmark::Element& dialog) {
    const WindowMutationIdentity& parent = target.identity();
    const std::uint32_t windowID = dialogParentID(target);
    if (!SystemIdentityResolver::validateWindowMutationIdentity(parent, target.bounds()))
        throw FocusError::focusVerificationFailed(windowID);
    // Every read of the dialog's owner in one go, on its lane when asked on the main actor.
    const bool holds = dialogOwnerRead(
        parent.ownerProcessIdentifier, [windows = windowIdentityService_, parent, windowID, retainedWindow, dialog] {
            const auto window = dialogParentIn(windows, windowID, dialogFocusReadTimeout);
            // Compared before any focus read, so a parent that is no longer the caller's element
            // ends the check early.
            if (!window || window->element != retainedWindow)
                return false;
            const auto pid = window->element.pid();
            const auto application =
                pid == parent.ownerProcessIdentifier ? ulmark::Element::application(*pid) : std::nullopt;
            if (!application || !platform::workspace::backend()->runningApplication(*pid))
                return false;
            const auto focused = readWithinDialogFocusTimeout(
                *application, [](const ulmark::Element& app) { return app.focusedWindow(); });
            // The frontmost pid is taken after the focused window was read, and the remaining
            // conditions are left to dialogHoldsFocusedWindow.
            return focused && dialogHoldsFocusedWindow(parent, *pid, focused, dialogFocusFrontmostPid(), dialog,
                                                       window->element);
        });
    if (!holds)
        throw FocusError::focusVerificationFailed(windowID);
}

} // namespace tovik::automation
