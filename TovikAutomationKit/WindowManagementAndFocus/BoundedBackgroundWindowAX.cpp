/*
 * Reads, restores, closes, moves and resizes one pinned window through accessibility messages.
 * Each operation hands its body to runBody, which picks the main domain, the owner's read lane or
 * the calling thread. A body that changes something finds the element by window id, compares the
 * process generation and the frame with the pinned identity, asks the gate and then sends a single
 * input. These checks sit close to the input because the window or its process can change between
 * two messages. An error counts as not performed only when it proves that; otherwise completion
 * stays unknown.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {

namespace {

namespace code = platform::ax::error;
using platform::Value;
using platform::ax::ElementRef;
using Admission = std::optional<PinnedWindowGeometryAdmission>;
using RefusalReason = DesktopActionOutcome::RefusalReason;

// Looked up at each use and not kept, so a body uses the backend that is installed at the moment
// it runs.
std::shared_ptr<platform::ax::Backend> ax() {
    return platform::ax::backend();
}

// Sets the element back to the platform's default time-out when the scope ends.
auto resettingTimeout(const ElementRef& element) {
    // The element is captured by copy, so the guard does not depend on the caller's variable. The
    // result must be kept in a named variable: a discarded guard would reset at once, before the
    // reads it is meant to cover.
    return platform::ScopeExit([element]() noexcept { ax()->setMessagingTimeout(element, 0); });
}

// The owner's generation read straight from the process information, outside the resolver.
std::optional<std::uint64_t> directStartIdentity(std::int32_t pid) {
    if (pid < 1)
        return std::nullopt;
    return platform::process::backend()->startIdentity(pid);
}

// The second source for the generation. The presence, minimized-state, restore and close bodies
// take the direct reading before they go to the window and this one after reading from it.
std::optional<std::uint64_t> resolverStartIdentity(std::int32_t pid) {
    return SystemIdentityResolver::processStartIdentity(pid);
}

// Nothing means the id could not be read, which is not the same as another id: windowPresenceScan
// marks its scan incomplete for the first and passes over the second.
std::optional<std::uint32_t> windowNumber(const ElementRef& window) {
    const auto read = ax()->getWindow(window);
    if (read.error != code::success)
        return std::nullopt;
    return read.value;
}

std::optional<std::int32_t> elementPid(const ElementRef& element) {
    const auto read = ax()->getPid(element);
    if (read.error != code::success)
        return std::nullopt;
    return read.value;
}

// An attribute that holds something other than an element is treated like one that could not be
// read.
std::optional<ElementRef> elementAttribute(const ElementRef& element, std::string_view attribute) {
    const auto read = ax()->copyAttributeValue(element, attribute);
    if (read.error != code::success || !read.value || !read.value->elementValue())
        return std::nullopt;
    return *read.value->elementValue();
}

// "AXWindows" as a list of elements; nothing when unreadable or anything else.
std::optional<std::vector<ElementRef>> windowElements(const ElementRef& application) {
    const auto read = ax()->copyAttributeValue(application, "AXWindows");
    if (read.error != code::success || !read.value || !read.value->arrayValue())
        return std::nullopt;
    std::vector<ElementRef> windows;
    for (const Value& item : *read.value->arrayValue()) {
        // One entry that is not an element makes the whole list unreadable. If it were dropped
        // instead, windowPresenceScan could report the pinned window missing from a list it had
        // only partly understood.
        if (!item.elementValue())
            return std::nullopt;
        windows.push_back(*item.elementValue());
    }
    return windows;
}

// An element without actions gives an empty list, while nothing stands for a failed read.
// oneCloseBody relies on the difference when it chooses between the window's action and its
// button.
std::optional<std::vector<std::string>> actionNames(const ElementRef& element) {
    auto read = ax()->copyActionNames(element);
    if (read.error != code::success)
        return std::nullopt;
    return std::move(read.value);
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The frame read on the element matches the pin to the bit.
bool frameIsCaptured(const std::optional<platform::Rect>& frame, const WindowMutationIdentity& identity) {
    // A frame missing on either side never matches, so an unreadable window or a pin without
    // captured bounds fails the check.
    return frame && identity.capturedBounds &&
           platform::exactlyEqualBounds(*frame, *identity.capturedBounds);
}

// A pin without captured bounds never validates, so the callers that require this check refuse it
// before they look for the element.
bool validatesAtCapturedBounds(const WindowMutationIdentity& identity) {
    return identity.capturedBounds &&
           SystemIdentityResolver::validateWindowMutationIdentity(identity, *identity.capturedBounds);
}

// Whether the window server's catalog holds an entry for the id that yields a window identity.
bool catalogYieldsIdentity(std::uint32_t windowID) {
    // False both when no entry is present and when the entry yields no identity. For a minimized
    // window, restoreBody and noChangeBody then rely on the accessibility frame.
    const auto observation = SystemIdentityResolver::exactWindowCatalogObservation(windowID);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    return present && SystemIdentityResolver::windowIdentity(present->entry).has_value();
}

// Carries no error code, since no call was made, and causeDescription therefore gives nothing for
// it.
BoundedBackgroundWindowDispatch notDispatched() {
    return {BoundedBackgroundWindowDispatch::State::notDispatched, {}};
}

BoundedBackgroundWindowDispatch dispatchOfCall(std::int32_t result) {
    using State = BoundedBackgroundWindowDispatch::State;
    // Success gives accepted and apiDisabled gives notDispatched. Any other code, cannotComplete
    // for example, gives completionUnknown, because the application may have acted although its
    // answer failed. The code is kept in both error cases.
    if (result == code::success)
        return {State::accepted, {}};
    return {BoundedBackgroundWindowAX::callProvesNotPerformed(result) ? State::notDispatched : State::completionUnknown, result};
}

// The accessibility input error a failed close action stands for.
ActionInputError actionInputError(std::int32_t result) {
    // Codes that mean the same to a caller share one error; the default keeps the number's own
    // localized description, so an unlisted code still says what happened.
    switch (result) {
    case code::attributeUnsupported:
    case code::parameterizedAttributeUnsupported:
        return ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported());
    case code::actionUnsupported:
        return ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    case code::apiDisabled:
        return ActionInputError::permissionDenied();
    case code::invalidUIElement:
    case code::invalidUIElementObserver:
        return ActionInputError::staleElement();
    case code::cannotComplete:
    case code::failure:
        return ActionInputError::targetUnavailable();
    default:
        return ActionInputError::failed(ulmark::localizedDescription(static_cast<ulmark::AXError>(result)));
    }
}

// A window that is no longer the one pinned is a stale target like any other: the listing gives
// the current one.
DesktopActionFailure closeRefusal(RefusalReason reason, std::string message) {
    std::optional<std::string> hint;
    // Only an unavailable target gets a hint; the other reasons go out with their message alone.
    if (reason == RefusalReason::targetUnavailable)
        hint = WindowManagementActionOutcome::refusalHint(reason, "close window");
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::nullopt,
                                                    std::nullopt);
}

// The failure of a close action that came back with an error and is not judged by the window: a
// refusal for the system's own (nothing left), otherwise a close that may have been delivered.
DesktopActionFailure closeActionFailure(std::int32_t result) {
    // Built before the branch because both outcomes quote it, the refusal as its message and
    // cause, the indeterminate failure as its cause only.
    const ActionInputError error = actionInputError(result);
    if (BoundedBackgroundWindowAX::callProvesNotPerformed(result))
        return DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, RefusalReason::permissionDenied, error.localizedDescription(),
            WindowManagementActionOutcome::refusalHint(RefusalReason::permissionDenied, "close window"),
            error.description(), StandardErrorCode::accessibilityPermissionDenied);
    // Reports one dispatched unit, which fits oneCloseBody: it performs a single action for each
    // admission.
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                       DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        DesktopActionOutcome::DispatchUnitCount::one(),
        "The close request may have been delivered; native completion is unknown.",
        FreshObservationHint::windowsUncertain("whether it closed"), error.description());
}

using DispatchGate = ApplicationReadLane::DispatchGate;

// Runs an operation's body where its window can answer: inline in the main domain for a window
// of this process; for any other owner, asked on the main actor, on the owner's read lane while
// the main actor stays free, and anywhere else right where it is asked. The body asks `gate`
// right before its one input. When the caller stops waiting first (the owner kept the lane past
// its bound, or the caller was cancelled), `stopped` answers from the inputs the gate let out
// before it closed and what stopped the wait (a TovikError.timeout naming the owner, or the
// cancellation).
// A window of this very process is answered by its main domain alone, so its body runs there;
// no other application is asked, and the host never waits on itself.
template <typename Body> [[gnu::noinline]] auto inThisProcessMainDomain(Body& body, DispatchGate& gate) {
    return platform::MainActor::run([&]() __attribute__((noinline)) { return body(gate); });
}

template <typename Body, typename Stopped>
auto runBody(const WindowMutationIdentity& identity, Body body, Stopped stopped) {
    const std::int32_t ownerPID = identity.ownerProcessIdentifier;
    // This test must come before the lane is considered, or the host could wait on a lane for an
    // answer that only its own main domain can give.
    if (ownerPID > 0 && ownerPID == platform::process::backend()->currentProcessIdentifier()) {
        DispatchGate gate;
        return inThisProcessMainDomain(body, gate);
    }
    if (!WindowReadLane::goesToLane(ownerPID)) {
        // The body gets a gate of its own and runs to its end on the calling thread, so `stopped`
        // plays no part on this path.
        DispatchGate gate;
        return body(gate);
    }
    // The body is captured by copy because the lane may still be running it after the caller has
    // stopped waiting. For the same reason the operations below capture the identity, value and
    // admission by value and not by reference.
    return ApplicationReadLane::gated(
        ownerPID, identity.ownerProcessStartIdentity, WindowReadLane::kOwnerSeconds,
        [body](const std::shared_ptr<DispatchGate>& gate) { return body(*gate); },
        [&](std::int64_t admitted, const std::exception_ptr& cancellation) {
            // An empty `cancellation` means the wait ran past its bound, so the time-out error is
            // made here; otherwise the cancellation is passed on as it came.
            return stopped(admitted, cancellation ? cancellation
                                                  : std::make_exception_ptr(ApplicationReadLane::timedOut(
                                                        WindowReadLane::subject("The windows", ownerPID),
                                                        WindowReadLane::kOwnerSeconds)));
        });
}

// A read-only operation stopped before its answer: what stopped it goes on.
template <typename R> R rethrowStopped(std::int64_t /*admitted*/, const std::exception_ptr& why) {
    // The count of admitted inputs is ignored because these bodies never ask the gate and leave
    // nothing behind that could still land.
    std::rethrow_exception(why);
}

// A change stopped before its answer: one the gate let out may still land, so it is unknown
// rather than refused; one it held back was never made, and what stopped it goes on.
BoundedBackgroundWindowDispatch dispatchStopped(std::int64_t admitted, const std::exception_ptr& why) {
    // With 0 admitted the reason is rethrown. With 1 the input may be on its way, so the answer is
    // completionUnknown with cannotComplete as its code.
    if (admitted < 1)
        std::rethrow_exception(why);
    return {BoundedBackgroundWindowDispatch::State::completionUnknown, code::cannotComplete};
}

// Encloses the scan between two generation readings, so frames read from a process that took over
// the pid are not credited to the pinned window.
PinnedMinimizedWindowAXPresence presenceBody(const WindowMutationIdentity& identity) {
    using Presence = PinnedMinimizedWindowAXPresence;
    const std::int32_t pid = identity.ownerProcessIdentifier;
    if (pid < 1)
        return Presence::replacement;
    const auto before = directStartIdentity(pid);
    const auto windowID = WindowManagementService::windowServerID(identity.windowID);
    if (!windowID)
        return Presence::replacement;
    // Ends here on a changed generation, which spares the scan and its messages to a process that
    // is not the pinned owner.
    if (directStartIdentity(pid) != identity.ownerProcessStartIdentity)
        return Presence::replacement;
    const PinnedMinimizedWindowAXScan scan = BoundedBackgroundWindowAX::windowPresenceScan(*windowID, pid);
    const auto after = resolverStartIdentity(pid);
    return pinnedMinimizedWindowAXPresence(identity, before, after, scan);
}

// Nothing means the state is not known, and callers must not read it as false: it covers a changed
// generation, a window not found and an unreadable attribute.
std::optional<bool> minimizedStateBody(const WindowMutationIdentity& identity) {
    const auto windowID = WindowManagementService::windowServerID(identity.windowID);
    const std::int32_t pid = identity.ownerProcessIdentifier;
    if (!windowID || pid < 1 || directStartIdentity(pid) != identity.ownerProcessStartIdentity)
        return std::nullopt;
    const auto window = BoundedBackgroundWindowAX::exactWindow(*windowID, pid, std::nullopt);
    if (!window)
        return std::nullopt;
    const auto reset = resettingTimeout(*window);
    // exactWindow puts the window's time-out back to the default before it returns, so it has to
    // be set again for the reads that follow.
    BoundedBackgroundWindowAX::applyMessagingTimeout(*window, std::nullopt);
    const auto minimized = BoundedBackgroundWindowAX::boolAttribute("AXMinimized", *window);
    // A state read from a window of another generation tells nothing of the pinned one.
    if (resolverStartIdentity(pid) != identity.ownerProcessStartIdentity)
        return std::nullopt;
    return minimized;
}

BoundedBackgroundWindowDispatch restoreBody(const WindowMutationIdentity& identity, DispatchGate& gate) {
    const auto windowID = WindowManagementService::windowServerID(identity.windowID);
    const std::int32_t pid = identity.ownerProcessIdentifier;
    // Works only for a pin taken while the window was minimized; a pin that says otherwise is
    // refused before a message is sent.
    if (identity.isMinimized != true || !windowID || pid < 1 ||
        directStartIdentity(pid) != identity.ownerProcessStartIdentity)
        return notDispatched();
    // A minimized window may have no catalog entry at all; one that has must still match the pin.
    if (catalogYieldsIdentity(*windowID) && !validatesAtCapturedBounds(identity))
        return notDispatched();
    const auto window = BoundedBackgroundWindowAX::exactWindow(*windowID, pid, std::nullopt);
    if (!window)
        return notDispatched();
    const auto reset = resettingTimeout(*window);
    BoundedBackgroundWindowAX::applyMessagingTimeout(*window, std::nullopt);
    // The evidence is gathered first and judged together below: the id, the generation, the frame
    // and the flag must all be readable and all agree with the pin.
    const auto idRead = windowNumber(*window);
    const auto generation = resolverStartIdentity(pid);
    const auto frame = BoundedBackgroundWindowAX::bounds(*window, std::nullopt);
    const auto minimized = BoundedBackgroundWindowAX::boolAttribute("AXMinimized", *window);
    // The gate is asked last. An admission counts as an input let out, so if it were taken before
    // a check that then failed, a stopped wait would report completionUnknown for a change that
    // was never sent.
    if (!idRead || !generation || *generation != identity.ownerProcessStartIdentity || *idRead != *windowID ||
        !frameIsCaptured(frame, identity) || !minimized || !*minimized || !gate.admit())
        return notDispatched();
    // The re-pin tells what an error answer left.
    return dispatchOfCall(ax()->setAttributeValue(*window, "AXMinimized", Value::boolean(false)));
}

BoundedBackgroundWindowDispatch closeBody(const WindowMutationIdentity& identity,
                                          BoundedBackgroundWindowCloseAction action, DispatchGate& gate) {
    const auto windowID = platform::narrow<std::uint32_t>(identity.windowID);
    // The pin is validated before the element is looked up, so a stale one costs the application
    // no messages.
    if (!validatesAtCapturedBounds(identity) || !windowID)
        return notDispatched();
    const std::int32_t pid = identity.ownerProcessIdentifier;
    const auto window = BoundedBackgroundWindowAX::exactWindow(*windowID, pid, std::nullopt);
    if (!window)
        return notDispatched();
    const auto reset = resettingTimeout(*window);
    BoundedBackgroundWindowAX::applyMessagingTimeout(*window, std::nullopt);
    // A route the element does not offer is left unsent: an application answers every request it
    // gets, whatever it lists, so only what is decided here proves that nothing was sent.
    const auto offers = [](const ElementRef& element, std::string_view name) {
        const auto names = actionNames(element);
        // A list of actions that cannot be read counts as not offering the route, so nothing is
        // sent on a guess.
        return names && contains(*names, name);
    };
    // The window's own action can be checked at once. The close button is a separate element and
    // is checked in its own case below, once it has been fetched.
    if (action == BoundedBackgroundWindowCloseAction::windowClose && !offers(*window, "AXClose"))
        return notDispatched();
    // bounds gets no admission here, so it sets no time-out and its two reads run under the one
    // set above.
    if (*windowID == 0 || pid < 1 || directStartIdentity(pid) != identity.ownerProcessStartIdentity ||
        !frameIsCaptured(BoundedBackgroundWindowAX::bounds(*window, std::nullopt), identity))
        return notDispatched();
    // A minimized window that reports AXEdited as true is left open. A flag that cannot be read
    // equals neither true nor false, so it does not hold the close back.
    if (identity.isMinimized == true && BoundedBackgroundWindowAX::boolAttribute("AXEdited", *window) == true)
        return notDispatched();
    // Read after the window's attributes, so a process that was replaced during those reads is
    // noticed before an action is chosen.
    if (resolverStartIdentity(pid) != identity.ownerProcessStartIdentity)
        return notDispatched();
    switch (action) {
    case BoundedBackgroundWindowCloseAction::closeButton: {
        const auto button = elementAttribute(*window, "AXCloseButton");
        if (!button)
            return notDispatched();
        // The button is an element of its own, and the time-out set on the window does not cover
        // it.
        const auto resetButton = resettingTimeout(*button);
        BoundedBackgroundWindowAX::applyMessagingTimeout(*button, std::nullopt);
        // As in restoreBody, admission comes last, after the button is known to offer the press.
        if (!offers(*button, "AXPress") || !gate.admit())
            return notDispatched();
        return dispatchOfCall(ax()->performAction(*button, "AXPress"));
    }
    case BoundedBackgroundWindowCloseAction::windowClose:
        if (!gate.admit())
            return notDispatched();
        return dispatchOfCall(ax()->performAction(*window, "AXClose"));
    }
    // Reached only when `action` holds neither of the two values, and nothing has been sent by
    // then.
    return notDispatched();
}

// `cancellation` is the calling task's: the lane inherits none.
std::int32_t oneCloseBody(const WindowMutationIdentity& identity, const std::stop_token& cancellation, DispatchGate& gate) {
    // Unlike closeBody this throws a worded refusal for each failed check, and it picks the route
    // itself. A normal return means the action was sent.
    const std::int32_t pid = identity.ownerProcessIdentifier;
    const auto windowID = platform::narrow<std::uint32_t>(identity.windowID);
    // The && stops at the first failure, so the id is dereferenced only after it is known to have
    // fitted 32 bits.
    const auto window = validatesAtCapturedBounds(identity) && windowID
                            ? BoundedBackgroundWindowAX::exactWindow(*windowID, pid, std::nullopt)
                            : std::nullopt;
    if (!window)
        throw closeRefusal(RefusalReason::targetUnavailable,
                           "The exact window could not be verified before close.");
    const auto resetWindow = resettingTimeout(*window);
    BoundedBackgroundWindowAX::applyMessagingTimeout(*window, std::nullopt);
    const auto windowActions = actionNames(*window);
    // An unreadable list is refused and not taken as having no AXClose, which would send the close
    // through the button without knowing whether the window has an action of its own.
    if (!windowActions)
        throw closeRefusal(RefusalReason::operationUnsupported,
                           "The exact window's supported close actions could not be read.");

    // The window's own close action first; its close button only when it has none.
    ElementRef target = *window;
    std::string action = "AXClose";
    if (!contains(*windowActions, "AXClose")) {
        const auto button = elementAttribute(*window, "AXCloseButton");
        if (!button)
            throw closeRefusal(RefusalReason::operationUnsupported,
                               "The exact window exposes no supported background close route.");
        // From here on `target` and `action` belong together: the window with AXClose or its
        // button with AXPress.
        target = *button;
        action = "AXPress";
    }
    // When the target is the window itself, two guards cover one element, and the second reset
    // merely sets 0 again.
    const auto resetTarget = resettingTimeout(target);
    BoundedBackgroundWindowAX::applyMessagingTimeout(target, std::nullopt);
    if (action == "AXPress") {
        const auto buttonActions = actionNames(target);
        // The button is fetched a second time and must equal the first, so a window that has
        // swapped its close button in the meantime is not closed through the old element.
        const auto again = elementAttribute(*window, "AXCloseButton");
        if (!buttonActions || !contains(*buttonActions, "AXPress") || !again || !(*again == target))
            throw closeRefusal(RefusalReason::operationUnsupported,
                               "The exact window's close button could not be verified.");
    }

    // Evaluated from left to right and ended by the first mismatch. The minimized flag must be
    // readable and false: an unreadable flag fails here, and so does a minimized window, which
    // closeBody does accept.
    const bool unchanged =
        elementPid(target) == pid && windowNumber(*window) == identity.windowID &&
        frameIsCaptured(BoundedBackgroundWindowAX::bounds(*window, std::nullopt), identity) &&
        BoundedBackgroundWindowAX::boolAttribute("AXMinimized", *window) == false &&
        validatesAtCapturedBounds(identity);
    if (!unchanged)
        throw closeRefusal(RefusalReason::targetUnavailable, "The exact window changed before close.");
    // Cancellation is tested before the gate, so a close that was already cancelled is not counted
    // as let out.
    if (cancellation.stop_requested() || !gate.admit())
        throw closeRefusal(RefusalReason::requestCancelled, "Close was cancelled before native dispatch.");
    const std::int32_t result = ax()->performAction(target, action);
    // Only an error that proves nothing happened becomes an exception. Any other code is returned,
    // so after a cannotComplete, for instance, the caller still has to find out whether the window
    // closed.
    if (result != code::success && BoundedBackgroundWindowAX::callProvesNotPerformed(result))
        throw closeActionFailure(result);
    return result;
}

// Confirms without writing anything that the window still has its captured frame. False covers
// both a difference and a proof that could not be finished in the time left.
bool noChangeBody(const WindowMutationIdentity& identity, const PinnedWindowGeometryAdmission& admission) {
    const auto windowID = WindowManagementService::windowServerID(identity.windowID);
    const std::int32_t pid = identity.ownerProcessIdentifier;
    if (!admission.remainingSeconds() || !identity.capturedBounds || !windowID || pid < 1)
        return false;
    // Kept for the comparison at the end, so that the same generation holds on both sides of the
    // accessibility reads.
    const auto generation = resolverStartIdentity(pid);
    if (generation != identity.ownerProcessStartIdentity)
        return false;
    // A minimized window the catalog no longer describes cannot be validated there; the
    // accessibility frame below is its proof.
    if (!validatesAtCapturedBounds(identity) &&
        !(identity.isMinimized == true && !catalogYieldsIdentity(*windowID)))
        return false;
    // Passing the admission on makes each time-out set below depend on the time that remains, not
    // only on the fixed cap.
    const auto window = BoundedBackgroundWindowAX::exactWindow(*windowID, pid, admission);
    if (!window)
        return false;
    const auto reset = resettingTimeout(*window);
    // Asks the element itself for its owner, and so does not rest on the pid used for the lookup
    // alone.
    if (elementPid(*window) != pid)
        return false;
    // The order counts: bounds renews the time-out for its own reads, the id read needs one
    // renewed after them, and the generation comes last so that it covers everything before it.
    return frameIsCaptured(BoundedBackgroundWindowAX::bounds(*window, admission), identity) &&
           BoundedBackgroundWindowAX::applyMessagingTimeout(*window, admission) &&
           windowNumber(*window) == *windowID && resolverStartIdentity(pid) == generation;
}

PinnedWindowGeometryDispatch geometryBody(const WindowMutationIdentity& identity,
                                          const PinnedWindowGeometryValue& value,
                                          const PinnedWindowGeometryAdmission& admission, DispatchGate& gate) {
    using State = PinnedWindowGeometryDispatch::State;
    // Shared answer for each check that fails before the write; its false says that nothing was
    // shown about the window afterwards.
    const PinnedWindowGeometryDispatch nothing{State::notDispatched, false};
    const auto narrowed = platform::narrow<std::uint32_t>(identity.windowID);
    // An expired admission, a stale pin or an id beyond 32 bits ends here, before the application
    // is asked.
    if (!admission.remainingSeconds() || !validatesAtCapturedBounds(identity) || !narrowed)
        return nothing;
    const std::uint32_t windowID = *narrowed;
    const std::int32_t pid = identity.ownerProcessIdentifier;
    const auto window = BoundedBackgroundWindowAX::exactWindow(windowID, pid, admission);
    if (!window)
        return nothing;
    const auto reset = resettingTimeout(*window);
    if (windowID == 0 || pid < 1 || elementPid(*window) != pid)
        return nothing;
    // Must equal the pin now and is compared again after the write, so one value ties both sides
    // of the change together.
    const auto generation = resolverStartIdentity(pid);
    if (generation != identity.ownerProcessStartIdentity ||
        !frameIsCaptured(BoundedBackgroundWindowAX::bounds(*window, admission), identity))
        return nothing;

    // A value that is not a position is taken as a size. One call writes one attribute, so moving
    // and resizing a window takes two calls.
    const bool isPosition = value.is<PinnedWindowGeometryValue::Position>();
    const std::string attribute = isPosition ? "AXPosition" : "AXSize";
    const Value written =
        isPosition
            ? Value::box(platform::ValueBox::point(value.as<PinnedWindowGeometryValue::Position>()->point))
            : Value::box(platform::ValueBox::size(value.as<PinnedWindowGeometryValue::Size>()->size));
    // The last proof before the write, with a time-out for the write itself still left.
    if (!BoundedBackgroundWindowAX::applyMessagingTimeout(*window, admission) ||
        windowNumber(*window) != windowID || !validatesAtCapturedBounds(identity) ||
        !BoundedBackgroundWindowAX::applyMessagingTimeout(*window, admission) ||
        !admission.remainingSeconds() || !gate.admit())
        return nothing;
    // The result is not judged yet, because the check that follows is made whether the write
    // succeeded or not.
    const std::int32_t result = ax()->setAttributeValue(*window, attribute, written);

    // Stays false when no time is left or the id cannot be read, so false means not proven and
    // does not have to mean that the window was replaced.
    bool remainedPinned = false;
    if (BoundedBackgroundWindowAX::applyMessagingTimeout(*window, admission)) {
        const auto idAfter = windowNumber(*window);
        const auto generationAfter = resolverStartIdentity(pid);
        remainedPinned = idAfter == windowID && generationAfter && generationAfter == generation;
    }
    if (result == code::success)
        return {State::accepted, remainedPinned};
    return {BoundedBackgroundWindowAX::callProvesNotPerformed(result) ? State::notDispatched
                                                                       : State::completionUnknown,
            remainedPinned};
}

} // namespace

std::optional<std::string> BoundedBackgroundWindowDispatch::causeDescription() const {
    // Without a code there is no cause to tell, which is the case for accepted changes and for
    // those refused before a call.
    if (!errorCode)
        return std::nullopt;
    return ulmark::localizedDescription(static_cast<ulmark::AXError>(*errorCode));
}

// Judges the scan without sending a message, and the order of the tests decides. One unreadable
// and one equal frame give present; one unreadable and one different frame give replacement; a
// single unreadable frame gives unverifiable. No entries give missing after a complete scan and
// unverifiable after an incomplete one.
PinnedMinimizedWindowAXPresence
pinnedMinimizedWindowAXPresence(const WindowMutationIdentity& expectedIdentity,
                                std::optional<std::uint64_t> processStartIdentityBeforeScan,
                                std::optional<std::uint64_t> processStartIdentityAfterScan,
                                const PinnedMinimizedWindowAXScan& scan) {
    using Presence = PinnedMinimizedWindowAXPresence;
    if (processStartIdentityBeforeScan != expectedIdentity.ownerProcessStartIdentity ||
        processStartIdentityAfterScan != expectedIdentity.ownerProcessStartIdentity)
        return Presence::replacement;
    if (!expectedIdentity.capturedBounds)
        return Presence::unverifiable;
    const auto& captured = *expectedIdentity.capturedBounds;
    const auto& entries = scan.matchingBounds;
    if (std::any_of(entries.begin(), entries.end(), [&](const auto& frame) {
            return frame && platform::exactlyEqualBounds(*frame, captured);
        }))
        return Presence::present;
    // An equal frame has been ruled out by now, so a readable frame here belongs to a window with
    // the same id at another place or size.
    if (std::any_of(entries.begin(), entries.end(), [](const auto& frame) { return frame.has_value(); }))
        return Presence::replacement;
    // An incomplete scan proves no absence, since the window it could not read may be the one
    // sought.
    if (entries.empty() && scan.isComplete)
        return Presence::missing;
    return Presence::unverifiable;
}

// Uses the cap alone without an admission, otherwise the smaller of the cap and the time left:
// with half the cap remaining, half the cap is set. False means that the time is spent or the
// platform refused the setting.
bool BoundedBackgroundWindowAX::applyMessagingTimeout(const ElementRef& to, const Admission& admission) {
    double seconds = messagingTimeoutCap;
    if (admission) {
        const std::optional<double> remaining = admission->remainingSeconds();
        if (!remaining)
            return false;
        seconds = std::min(*remaining, seconds);
    }
    // Checked after narrowing: a sliver of time left may round to 0 as a float.
    const auto timeout = static_cast<float>(seconds);
    if (!std::isfinite(timeout) || !(timeout > 0))
        return false;
    return ax()->setMessagingTimeout(to, timeout) == code::success;
}

// Asks the listed windows for their ids in order and returns the first match. Nothing covers an
// unreadable list, a spent admission and an absent window alike, so it does not prove that the
// window is gone; windowPresenceScan is the one that tells these apart.
std::optional<ElementRef> BoundedBackgroundWindowAX::exactWindow(std::uint32_t windowID,
                                                                 std::int32_t ownerPID,
                                                                 const Admission& admission) {
    const ElementRef application = ax()->createApplication(ownerPID);
    if (!applyMessagingTimeout(application, admission))
        return std::nullopt;
    const auto resetApplication = resettingTimeout(application);
    const auto windows = windowElements(application);
    if (!windows)
        return std::nullopt;
    for (const ElementRef& window : *windows) {
        std::optional<std::uint32_t> number;
        {
            // The inner scope resets this window before the next is asked and before a match is
            // returned, so callers set a time-out of their own on the result.
            const auto reset = resettingTimeout(window);
            // With the admission spent, every later window is skipped unasked.
            if (!applyMessagingTimeout(window, admission))
                continue;
            number = windowNumber(window);
        }
        // An id that could not be read is empty and never equals the wanted one, so the search
        // moves on to the next window.
        if (number == windowID)
            return window;
    }
    return std::nullopt;
}

// Both position and size must be readable. There is no zero default, because callers compare the
// result with the pinned frame and a made-up value could pass for a real one.
std::optional<platform::Rect> BoundedBackgroundWindowAX::bounds(const ElementRef& of,
                                                                const Admission& admission) {
    const auto read = [&](std::string_view attribute) -> std::optional<platform::ValueBox> {
        // With an admission, the time-out is renewed before each of the two reads, since the first
        // uses up time. Without one, the caller must have set it already.
        if (admission && !applyMessagingTimeout(of, admission))
            return std::nullopt;
        const auto value = ax()->copyAttributeValue(of, attribute);
        if (value.error != code::success || !value.value || !value.value->boxValue())
            return std::nullopt;
        return *value.value->boxValue();
    };
    const auto position = read("AXPosition");
    const auto point = position ? position->pointValue() : std::nullopt;
    // Ends before the second message when the position is missing, as no frame could be formed
    // from the size alone.
    if (!point)
        return std::nullopt;
    const auto sizeBox = read("AXSize");
    const auto size = sizeBox ? sizeBox->sizeValue() : std::nullopt;
    if (!size)
        return std::nullopt;
    return platform::Rect(point->x, point->y, size->width, size->height);
}

// Keeps unreadable apart from false, which oneCloseBody and restoreBody depend on. Numbers are
// accepted too, so 1 gives true and 0 gives false.
std::optional<bool> BoundedBackgroundWindowAX::boolAttribute(std::string_view attribute,
                                                             const ElementRef& of) {
    const auto read = ax()->copyAttributeValue(of, attribute);
    if (read.error != code::success || !read.value)
        return std::nullopt;
    if (const auto flag = read.value->boolValue())
        return flag;
    if (const auto number = read.value->doubleValue())
        return *number != 0;
    return std::nullopt;
}

// Goes on after a match, unlike exactWindow, and collects the frame of every window with this id,
// so that a matching frame is found even behind an unreadable or different one.
PinnedMinimizedWindowAXScan BoundedBackgroundWindowAX::windowPresenceScan(std::uint32_t windowID,
                                                                          std::int32_t ownerPID) {
    const ElementRef application = ax()->createApplication(ownerPID);
    const auto resetApplication = resettingTimeout(application);
    applyMessagingTimeout(application, std::nullopt);
    const auto windows = windowElements(application);
    // No entries and not complete, which pinnedMinimizedWindowAXPresence can judge as unverifiable
    // but never as missing.
    if (!windows)
        return PinnedMinimizedWindowAXScan{{}, false};
    PinnedMinimizedWindowAXScan scan;
    for (const ElementRef& window : *windows) {
        const auto reset = resettingTimeout(window);
        applyMessagingTimeout(window, std::nullopt);
        const auto number = windowNumber(window);
        // The unread id might be the one sought, so the scan may no longer serve as proof of
        // absence.
        if (!number) {
            scan.isComplete = false;
            continue;
        }
        if (*number != windowID)
            continue;
        const auto frame = bounds(window, std::nullopt);
        if (!frame)
            scan.isComplete = false;
        // The empty frame is recorded as well: an entry without a frame says that the id was seen,
        // which rules out missing.
        scan.matchingBounds.push_back(frame);
    }
    return scan;
}

PinnedMinimizedWindowAXPresence
BoundedBackgroundWindowAX::windowPresence(const WindowMutationIdentity& expectedIdentity) {
    // The body ignores the gate, as it changes nothing, and a stopped wait throws its reason and
    // does not answer with a presence.
    return runBody(
        expectedIdentity, [identity = expectedIdentity](DispatchGate&) { return presenceBody(identity); },
        rethrowStopped<PinnedMinimizedWindowAXPresence>);
}

std::optional<bool> BoundedBackgroundWindowAX::minimizedState(const WindowMutationIdentity& expectedIdentity) {
    return runBody(
        expectedIdentity, [identity = expectedIdentity](DispatchGate&) { return minimizedStateBody(identity); },
        rethrowStopped<std::optional<bool>>);
}

BoundedBackgroundWindowDispatch
BoundedBackgroundWindowAX::dispatchMinimizedRestore(const WindowMutationIdentity& expectedIdentity) {
    // A stopped wait throws only while the gate has let nothing out; after that the caller gets
    // completionUnknown as an ordinary result.
    return runBody(
        expectedIdentity, [identity = expectedIdentity](DispatchGate& gate) { return restoreBody(identity, gate); },
        dispatchStopped);
}

BoundedBackgroundWindowDispatch
BoundedBackgroundWindowAX::dispatchClose(const WindowMutationIdentity& expectedIdentity,
                                         BoundedBackgroundWindowCloseAction action) {
    // The caller chooses the route here, and a route the window does not offer comes back as
    // notDispatched, with no switch to the other one.
    return runBody(
        expectedIdentity,
        [identity = expectedIdentity, action](DispatchGate& gate) { return closeBody(identity, action, gate); },
        dispatchStopped);
}

std::int32_t BoundedBackgroundWindowAX::dispatchOneClose(const WindowMutationIdentity& expectedIdentity) {
    // A close the gate let out before the wait stopped may have been delivered; one it held back
    // was not.
    return runBody(
        expectedIdentity,
        [identity = expectedIdentity,
         cancellation = platform::detail::currentTaskContext().cancellation](DispatchGate& gate) {
            return oneCloseBody(identity, cancellation, gate);
        },
        [](std::int64_t admitted, const std::exception_ptr& why) -> std::int32_t {
            // cannotComplete does not prove that the call failed, so closeActionFailure turns it
            // into the indeterminate failure and not into a refusal.
            if (admitted > 0)
                throw closeActionFailure(code::cannotComplete);
            try {
                // Rethrown to find out its type: a cancellation and a TovikError each become a
                // refusal, while any other exception passes through unchanged.
                std::rethrow_exception(why);
            } catch (const platform::CancellationError&) {
                throw closeRefusal(RefusalReason::requestCancelled, "Close was cancelled before native dispatch.");
            } catch (const TovikError& error) {
                throw closeRefusal(RefusalReason::targetUnavailable, error.localizedDescription());
            }
        });
}

bool BoundedBackgroundWindowAX::validateGeometryNoChange(const WindowMutationIdentity& expectedIdentity,
                                                         const PinnedWindowGeometryAdmission& admission) {
    // A wait that is stopped throws its reason, so false is returned only by the check itself.
    return runBody(
        expectedIdentity,
        [identity = expectedIdentity, admission](DispatchGate&) { return noChangeBody(identity, admission); },
        rethrowStopped<bool>);
}

PinnedWindowGeometryDispatch
BoundedBackgroundWindowAX::setGeometryValue(const WindowMutationIdentity& expectedIdentity,
                                            const PinnedWindowGeometryValue& value,
                                            const PinnedWindowGeometryAdmission& admission) {
    return runBody(
        expectedIdentity,
        [identity = expectedIdentity, value, admission](DispatchGate& gate) {
            return geometryBody(identity, value, admission, gate);
        },
        [](std::int64_t admitted, const std::exception_ptr& why) -> PinnedWindowGeometryDispatch {
            // With 0 admitted the write was held back and the reason goes on. With 1 it may still
            // land, and as the later check of the window was not seen, remaining pinned is
            // reported as false.
            if (admitted < 1)
                std::rethrow_exception(why);
            return {PinnedWindowGeometryDispatch::State::completionUnknown, false};
        });
}

bool BoundedBackgroundWindowAX::callProvesNotPerformed(std::int32_t result) {
    // A disabled interface is the one answer taken as proof. A code such as cannotComplete can
    // also follow a request the application has carried out, so adding it here would report real
    // changes as never made.
    return result == code::apiDisabled;
}

} // namespace tovik::automation
