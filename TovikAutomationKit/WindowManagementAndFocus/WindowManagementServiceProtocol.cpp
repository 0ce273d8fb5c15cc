/*
 * Provides the defaults of the window service interface for conformers that implement just part of
 * it. A mutation's result form picks one execution path by probing the service at run time for
 * richer interfaces, and ends at the plain pinned call, whose default here throws. Focus has no
 * such last step: it either finds an interface that returns a full result or is refused. A caller
 * can then pass a mutation's result to the validation at the end, which demands an acceptable
 * outcome and ties it to the window the caller had pinned.
 */
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"

#include <exception>
#include <utility>

#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementFocusActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementPinnedFocusActionResultProviding.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationInventoryProviding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Route = DesktopActionOutcome::Route;
using RefusalReason = DesktopActionOutcome::RefusalReason;

// Built here and thrown by the caller, so the pinned defaults below share one error. It is a plain
// TovikError with no outcome attached, unlike the refusal built by runtimeIncompatible.
TovikError pinnedMutationsUnsupported() {
    return TovikError::serviceUnavailable(
        "This window service does not support process-generation-pinned mutations; update the runtime host");
}

// Describes a refusal made before any dispatch, so a handler can tell it from an action that may
// already have changed a window. It carries no target receipt of its own.
DesktopActionFailure runtimeIncompatible(std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(Route::local, RefusalReason::runtimeIncompatible,
                                                    std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

// The first form the conformer offers: its action result, else its outcome, else the pinned
// requirement, whose return says nothing of what happened.
template <typename ActionResult, typename WithOutcome, typename Pinned>
DesktopActionResult<> richestResult(WindowManagementServiceProtocol& service, bool outcomeFormApplies,
                                    ActionResult actionResult, WithOutcome withOutcome, Pinned pinned) {
    // Exactly one form is run. If the chosen call throws, the exception leaves this function and
    // no later form is tried, because a second attempt could repeat a mutation that had already
    // taken effect.
    if (auto* provider = dynamic_cast<WindowManagementActionResultProviding*>(&service))
        return actionResult(*provider);
    // With the flag false, a conformer that offers only outcomes goes on to the pinned call, which
    // still receives the arguments the outcome form cannot take.
    if (outcomeFormApplies) {
        if (auto* provider = dynamic_cast<WindowManagementActionOutcomeProviding*>(&service))
            return DesktopActionResult<>(withOutcome(*provider));
    }
    // An exception from the pinned call reaches the caller unchanged, including the unsupported
    // error of the defaults below.
    pinned();
    // A normal return proves only that the call did not throw, so the result has no outcome.
    // validatedWindowMutationResult reports such a result as indeterminate, not as success.
    return DesktopActionResult<>(std::nullopt);
}

// The field order differs between the two types, so the values must not be copied by position. A
// pin of window 42, process 501, start identity 7 becomes the receipt {501, 7, 42}. The captured
// bounds are not carried over.
DesktopActionTargetReceipt receiptOf(const WindowMutationIdentity& identity) {
    return DesktopActionTargetReceipt{identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity,
                                      identity.windowID};
}

// A window the result names is the expected one when its receipt and both of its rectangles
// are exactly the expected capture.
bool namesExpectedWindow(const DesktopTargetIdentity& target, const WindowMutationIdentity& expected) {
    // A target that is not an exact window cannot match, nor can an expectation without bounds.
    // The early return also guards the dereferences below.
    const std::optional<UIAutomationTarget::ExactWindow> exact = target.exactWindow();
    if (!exact || !expected.capturedBounds)
        return false;
    // The start identity separates two runs of a process: the same window and process numbers with
    // start identity 8 instead of 7 do not match. Bounds are compared with the earlier capture and
    // not with the requested geometry, so the result of a move must still name the rectangle
    // captured before it.
    const WindowMutationIdentity& identity = exact->identity();
    return identity.windowID == expected.windowID &&
           identity.ownerProcessIdentifier == expected.ownerProcessIdentifier &&
           identity.ownerProcessStartIdentity == expected.ownerProcessStartIdentity && identity.capturedBounds &&
           platform::exactlyEqualBounds(*identity.capturedBounds, *expected.capturedBounds) &&
           platform::exactlyEqualBounds(exact->bounds(), *expected.capturedBounds);
}

} // namespace

// Permission to use the foreground is needed to reach the one-argument close, since this default
// cannot promise that the close stays in the background. With the flag false it throws before
// attempting anything.
void WindowManagementServiceProtocol::closeWindow(const WindowTarget& target, bool allowForegroundFallback) {
    if (!allowForegroundFallback)
        throw TovikError::operationError("This window service does not implement AX-only background close");
    closeWindow(target);
}

// The pinned defaults refuse instead of calling the unpinned versions. Dropping the identity would
// let the action hit a window that no longer belongs to the listed process. When the search in
// richestResult gets as far as one of these, the result form fails with this error.
void WindowManagementServiceProtocol::closeWindow(const WindowTarget&, const WindowMutationIdentity&, bool) {
    throw pinnedMutationsUnsupported();
}
void WindowManagementServiceProtocol::minimizeWindow(const WindowTarget&, const WindowMutationIdentity&) {
    throw pinnedMutationsUnsupported();
}
void WindowManagementServiceProtocol::restoreWindow(const WindowTarget&) {
    throw pinnedMutationsUnsupported();
}
void WindowManagementServiceProtocol::restoreWindow(const WindowTarget&, const WindowMutationIdentity&) {
    throw pinnedMutationsUnsupported();
}
void WindowManagementServiceProtocol::maximizeWindow(const WindowTarget&, const WindowMutationIdentity&) {
    throw pinnedMutationsUnsupported();
}
void WindowManagementServiceProtocol::moveWindow(const WindowTarget&, const WindowMutationIdentity&, platform::Point) {
    throw pinnedMutationsUnsupported();
}
void WindowManagementServiceProtocol::resizeWindow(const WindowTarget&, const WindowMutationIdentity&, platform::Size) {
    throw pinnedMutationsUnsupported();
}
void WindowManagementServiceProtocol::setWindowBounds(const WindowTarget&, const WindowMutationIdentity&,
                                                      platform::Rect) {
    throw pinnedMutationsUnsupported();
}

DesktopTargetPlanning::Inventory<ServiceWindowInfo>
WindowManagementServiceProtocol::mutationInventory(const WindowTarget& target) {
    // A service that can report completeness answers for itself, and its inventory is returned
    // untouched.
    if (auto* provider = dynamic_cast<WindowMutationInventoryProviding*>(this))
        return provider->windowMutationInventory(target);
    // A plain listing does not say whether it left windows out, so it is marked partial and
    // carries a warning. A planner must not read a missing window as proof that it does not exist.
    return DesktopTargetPlanning::Inventory<ServiceWindowInfo>::partial(
        listWindows(target), {"Window mutation inventory completeness was not reported by this service."});
}

// When fallback is allowed and the service offers only the outcome form, the pinned close runs
// with the flag still true, and the result comes back without an outcome.
DesktopActionResult<> WindowManagementServiceProtocol::closeWindowResult(const WindowTarget& target,
                                                                         const WindowMutationIdentity& expectedIdentity,
                                                                         bool allowForegroundFallback) {
    // The outcome form has no fallback, so it serves only a close that allows none.
    return richestResult(
        *this, !allowForegroundFallback,
        [&](auto& s) { return s.closeWindowActionResult(target, expectedIdentity, allowForegroundFallback); },
        [&](auto& s) { return s.closeWindowWithOutcome(target, expectedIdentity); },
        [&] { closeWindow(target, expectedIdentity, allowForegroundFallback); });
}

DesktopActionResult<> WindowManagementServiceProtocol::minimizeWindowResult(const WindowTarget& target,
                                                                            const WindowMutationIdentity& expectedIdentity) {
    // The first two lambdas act on the interface that was found, the last on this object.
    // Capturing by reference is fine because richestResult runs them before it returns and stores
    // none of them.
    return richestResult(
        *this, true, [&](auto& s) { return s.minimizeWindowActionResult(target, expectedIdentity); },
        [&](auto& s) { return s.minimizeWindowWithOutcome(target, expectedIdentity); },
        [&] { minimizeWindow(target, expectedIdentity); });
}

DesktopActionResult<> WindowManagementServiceProtocol::restoreWindowResult(const WindowTarget& target,
                                                                           const WindowMutationIdentity& expectedIdentity) {
    return richestResult(
        *this, true, [&](auto& s) { return s.restoreWindowActionResult(target, expectedIdentity); },
        [&](auto& s) { return s.restoreWindowWithOutcome(target, expectedIdentity); },
        [&] { restoreWindow(target, expectedIdentity); });
}

DesktopActionResult<> WindowManagementServiceProtocol::maximizeWindowResult(const WindowTarget& target,
                                                                            const WindowMutationIdentity& expectedIdentity) {
    return richestResult(
        *this, true, [&](auto& s) { return s.maximizeWindowActionResult(target, expectedIdentity); },
        [&](auto& s) { return s.maximizeWindowWithOutcome(target, expectedIdentity); },
        [&] { maximizeWindow(target, expectedIdentity); });
}

DesktopActionResult<> WindowManagementServiceProtocol::moveWindowResult(const WindowTarget& target,
                                                                        const WindowMutationIdentity& expectedIdentity,
                                                                        platform::Point to) {
    return richestResult(
        *this, true, [&](auto& s) { return s.moveWindowActionResult(target, expectedIdentity, to); },
        [&](auto& s) { return s.moveWindowWithOutcome(target, expectedIdentity, to); },
        [&] { moveWindow(target, expectedIdentity, to); });
}

DesktopActionResult<> WindowManagementServiceProtocol::resizeWindowResult(const WindowTarget& target,
                                                                          const WindowMutationIdentity& expectedIdentity,
                                                                          platform::Size to) {
    return richestResult(
        *this, true, [&](auto& s) { return s.resizeWindowActionResult(target, expectedIdentity, to); },
        [&](auto& s) { return s.resizeWindowWithOutcome(target, expectedIdentity, to); },
        [&] { resizeWindow(target, expectedIdentity, to); });
}

DesktopActionResult<> WindowManagementServiceProtocol::setWindowBoundsResult(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity, platform::Rect bounds) {
    return richestResult(
        *this, true, [&](auto& s) { return s.setWindowBoundsActionResult(target, expectedIdentity, bounds); },
        [&](auto& s) { return s.setWindowBoundsWithOutcome(target, expectedIdentity, bounds); },
        [&] { setWindowBounds(target, expectedIdentity, bounds); });
}

// There is no step down to a void focus call here, because its return could supply neither the
// outcome nor the exact target that this result promises. The refusal is thrown before any focus
// is attempted.
UIAutomationActionResult<> WindowManagementServiceProtocol::focusWindowResult(const WindowTarget& target) {
    if (auto* provider = dynamic_cast<WindowManagementFocusActionResultProviding*>(this))
        return provider->focusWindowActionResult(target);
    throw runtimeIncompatible("This window service cannot return a canonical focus outcome and exact target.",
                              "Update the runtime host or use the legacy void focus API explicitly.");
}

UIAutomationActionResult<> WindowManagementServiceProtocol::focusWindowResult(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) {
    // Only the pinned interface is accepted. A service that offers just the unpinned focus result
    // is refused too, since calling it would silently drop the identity check.
    if (auto* provider = dynamic_cast<WindowManagementPinnedFocusActionResultProviding*>(this))
        return provider->focusWindowActionResult(target, expectedIdentity);
    throw runtimeIncompatible("This window service cannot bind focus to an exact process-generation receipt.",
                              "Update the runtime host before retrying exact focus.");
}

// Either result interface is enough. The operation name opens the message, so it should read well
// as the subject of the sentence.
void WindowManagementServiceProtocol::requireWindowMutationResultProvider(const std::string& operation) {
    if (dynamic_cast<WindowManagementActionResultProviding*>(this) ||
        dynamic_cast<WindowManagementActionOutcomeProviding*>(this))
        return;
    throw runtimeIncompatible(operation + " requires a canonical exact-window result provider.",
                              "Update the runtime host or use the legacy non-result API explicitly.");
}

// Meant to run after the mutation, so the order of checks matters: first whether an outcome
// exists, then whether it is acceptable, then whether the pin is complete, and last which window
// the result names. A result that already names the pinned window is returned unchanged.
UIAutomationActionResult<> WindowManagementServiceProtocol::validatedWindowMutationResult(
    const UIAutomationActionResult<>& result, const WindowMutationIdentity& expectedIdentity,
    const std::string& operation) {
    // Taken from the caller's pin and not from the result, so the failures built in this function
    // point at the window that was asked for, even when the service named another.
    const DesktopActionTargetReceipt receipt = receiptOf(expectedIdentity);
    // This is where a result from the void pinned path ends up. The window may have changed, so
    // the failure says completion is unknown; delivery, unit count and cause stay empty because
    // nothing reported them.
    if (!result.outcome)
        throw DesktopActionFailure::indeterminate(
            Route::local, std::nullopt, DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            operation + " returned without a canonical outcome.",
            "Observe the exact window before retrying and update the runtime host.", std::nullopt)
            .attributed(receipt);
    const DesktopActionOutcome& outcome = *result.outcome;
    // The failure is made from the service's own outcome, so its state and escalation details
    // reach the caller instead of being replaced by a generic error.
    if (!DesktopActionOutcome::SuccessPolicy::confirmedOrDispatched().accepts(outcome)) {
        std::optional<DesktopActionFailure> failure = DesktopActionFailure::make(
            outcome, operation + " did not return a successful outcome.",
            "Follow the canonical escalation metadata before deciding whether to retry.");
        if (failure)
            throw failure->attributed(receipt);
        // Only a confirmed outcome has no failure form, and the policy accepts every confirmed one.
        PLATFORM_PRECONDITION(false, "a rejected outcome always has a failure form");
    }

    // From here on the outcome has been accepted, so a failure must not look like a refusal that
    // is free to retry. It keeps the route, delivery and unit count that were reported and marks
    // completion as unknown.
    auto indeterminateFailure = [&](std::string message, std::string hint, std::optional<std::string> cause) {
        return DesktopActionFailure::indeterminate(outcome.route(), outcome.delivery(),
                                                   DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                   outcome.dispatchState().unitCount(), std::move(message), std::move(hint),
                                                   std::move(cause))
            .attributed(receipt);
    };

    std::optional<UIAutomationTarget::ExactWindow> expectedWindow;
    try {
        // Thrown inside the try so that missing bounds and a rejection by the ExactWindow
        // constructor end in the same failure, with the original description as its cause. The
        // optional outside lets the window outlive the block.
        if (!expectedIdentity.capturedBounds)
            throw DesktopTargetIdentityError::incompleteExactWindow();
        expectedWindow.emplace(expectedIdentity, *expectedIdentity.capturedBounds, std::nullopt);
    } catch (const platform::Error& error) {
        throw indeterminateFailure(operation + " caller held an incomplete exact-window target.",
                                   "Observe the selected window before retrying.", error.description());
    }

    // A named target is never corrected: it either equals the pin or fails. With a capture of 400
    // by 300, a result naming the same window at 401 by 300 is a mismatch.
    if (result.targetIdentity) {
        if (namesExpectedWindow(*result.targetIdentity, expectedIdentity))
            return result;
        throw indeterminateFailure(operation + " returned a mismatched exact-window target.",
                                   "Observe the selected window before retrying and update the runtime host.",
                                   std::nullopt);
    }
    // The result names no window, so the expected one may be filled in only if the service
    // implements a result interface. Without one, this throws.
    requireWindowMutationResultProvider(operation);
    // Just the target identity is added; payload, outcome and selected leaf evidence pass through
    // as they came.
    return UIAutomationActionResult<>(result.payload, result.outcome, DesktopTargetIdentity(*expectedWindow),
                                      result.selectedLeafEvidence);
}

UIAutomationActionResult<> WindowManagementServiceProtocol::validatedWindowMutationResult(
    const DesktopActionResult<>& result, const WindowMutationIdentity& expectedIdentity, const std::string& operation) {
    // The narrower result has no target to hand over, so once its outcome is accepted it depends
    // on the provider check above to receive the expected window.
    return validatedWindowMutationResult(UIAutomationActionResult<>(result.payload, result.outcome), expectedIdentity,
                                         operation);
}

} // namespace tovik::automation
