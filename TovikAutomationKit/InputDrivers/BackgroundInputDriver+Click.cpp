/*
 * Clicks a point of one pinned window of an application that stays in the background, either
 * through an accessibility action or through events routed to that window. A click first passes
 * checks that send nothing, and a receipt found stale there becomes a refusal that asks for a new
 * inspection. A single left click then hit-tests the point, picks an element with an action for
 * it, and repeats the receipt checks in a hook run just before the action; another button or a
 * higher count goes to the window-routed driver instead. The window identity and bounds given by
 * the caller are that receipt, and they are compared with the live window at more than one stage
 * because it can move in between. Once a press has been handed over, a failure is told as
 * indeterminate or still running if the press may have landed.
 */
#include <set>
#include <string>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/InputDispatchAdmission.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXPermissionHelpers.hpp"

namespace tovik::automation {

namespace {

using Route = DesktopActionOutcome::Route;
using Count = DesktopActionOutcome::DispatchUnitCount;

// Used by the checks made before the click is split into its accessibility and its routed path.
const char* const kReceiptChangedBeforeFinalDispatch =
    "Exact-window background pointer receipt changed before final dispatch";
// Used once an element has been chosen: before its window is checked, and again in the hook that
// runs just before the action.
const char* const kReceiptChangedBeforeAXDispatch =
    "Exact-window background pointer receipt changed before AX dispatch";
const char* const kNothingPressableHint =
    "Click one of the elements the window's inspection lists, by its id, instead.";
const char* const kOccludedHint = "Move the overlapping window aside (`management` with op `move`) or bring the target "
                                  "window forward (`management` with op `focus`), then inspect it again and click.";

// Found before anything reaches the application: the click is refused, and may be asked again
// once the window shows what it needs.
DesktopActionFailure backgroundClickRefusal(std::string message, std::string hint) {
    // No error code goes with this refusal, so the reason and the two texts are all the caller
    // gets. A stale receipt differs: it carries snapshotStale.
    return DesktopActionFailure::preDispatchRefusal(Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    std::move(message), std::move(hint), std::nullopt,
                                                    std::nullopt);
}

// A receipt the window no longer holds: the click may be asked again on a new inspection.
DesktopActionFailure backgroundClickStaleReceipt(const std::string& changed) {
    // The reason is put through TovikError::snapshotStale so that the refusal reads like that
    // error. Pass the bare reason, as the catch blocks do with stale->text; a text that is already
    // localized would be wrapped twice.
    return DesktopActionFailure::preDispatchRefusal(
        Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        TovikError::snapshotStale(changed).localizedDescription(), std::string(FreshObservationHint::retry),
        std::nullopt, StandardErrorCode::snapshotStale);
}

// Ids run from 1 to 4294967295. Zero and negative ids fail the first test, and 4294967296 fails
// the narrowing.
bool backgroundClickWindowIDInRange(std::int64_t windowID) {
    return windowID >= 1 && platform::narrow<std::uint32_t>(windowID).has_value();
}

// Only a plain false from the backend counts as gone, so a process it cannot vouch for is still
// taken as running. Ids below 1 are turned down before the backend is asked.
bool backgroundClickTargetRunning(std::int32_t processIdentifier) {
    return processIdentifier >= 1 && platform::process::backend()->presence(processIdentifier) != false;
}

// Has no full stop at the end because click appends "; nothing was sent." to it, while
// validateLiveTarget uses it as it is.
std::string backgroundClickTargetGone(std::int32_t processIdentifier) {
    return "Target process identifier is not running: " + std::to_string(processIdentifier);
}

// What the window-routed driver refuses before its first event, told as every refusal of the
// click is: nothing was sent.
DesktopActionFailure backgroundRoutedRefusal(const TovikError& error) {
    // The two errors that have a code of their own are picked out first, so that a caller can tell
    // a stale snapshot or a missing permission from the rest.
    if (const auto* stale = error.as<TovikError::SnapshotStale>())
        return backgroundClickStaleReceipt(stale->text);
    if (error.is<TovikError::PermissionDeniedEventSynthesizing>())
        return DesktopActionFailure::preDispatchRefusal(
            Route::local, DesktopActionOutcome::RefusalReason::permissionDenied, error.localizedDescription(),
            std::nullopt, std::nullopt, StandardErrorCode::eventSynthesizingPermissionDenied);
    // Whatever else the driver raises keeps its own words and is told as an unavailable target,
    // without a code.
    return DesktopActionFailure::preDispatchRefusal(
        Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        error.localizedDescription() + " Nothing was sent.", std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

// Turns the element found at the point into the element the aim stands for, or throws. The aim
// judges the hit first, and only a hit it accepts is mapped to the aimed element, so a caller that
// gets a reference back may use it without another check.
platform::ax::ElementRef BackgroundInputDriver::requireAimed(const GlobalPointerHitProof& aim,
                                                             const ulmark::Element& hit, platform::Point at) {
    if (const auto miss = aim.missedBy(hit.underlyingElement, at)) {
        // The application drew something else in the element's place: the snapshot no longer
        // holds. Anything else at the point: the window no longer shows the element there.
        if (miss->inPlace)
            throw backgroundClickStaleReceipt(miss->words);
        // Unlike the stale case this refusal has no error code, though its hint also asks for a
        // fresh observation.
        throw backgroundClickRefusal(miss->words + " Nothing was sent.",
                                     std::string(FreshObservationHint::retry));
    }
    // A hit that does not miss may still yield no aimed element. That is treated as a snapshot
    // that no longer holds, which keeps the dereference below valid.
    const auto aimed = aim.aimedElement(hit.underlyingElement);
    if (!aimed)
        throw backgroundClickStaleReceipt("the element at " + truncatedCoordinate(at.x) + ", " +
                                          truncatedCoordinate(at.y) + " is no longer the snapshot's");
    return *aimed;
}

// Reports a missing process as invalid input, whereas click reports the same finding as a refusal
// with applicationNotFound.
void BackgroundInputDriver::validateLiveTarget(std::int32_t processIdentifier) {
    if (!backgroundClickTargetRunning(processIdentifier))
        throw TovikError::invalidInput(backgroundClickTargetGone(processIdentifier));
}

// Unpacks the target into the longer overload, taking the process from the identity's owner. The
// 64-bit window id has to be checked before it is narrowed: 4294967296 would otherwise arrive
// there as an empty id, and be refused only after the process had been looked up.
DesktopActionOutcome BackgroundInputDriver::click(platform::Point at, ulmark::MouseButton button,
                                                  std::int64_t count, const ExactWindowPointerTarget& target,
                                                  bool allowsAccessibilityValueDelivery,
                                                  const HitTestLanes& lanes,
                                                  const std::optional<GlobalPointerHitProof>& aim) {
    if (!backgroundClickWindowIDInRange(target.identity.windowID))
        throw backgroundClickStaleReceipt(kReceiptChangedBeforeFinalDispatch);
    return click(at, button, count, target.identity.ownerProcessIdentifier,
                 platform::narrow<std::uint32_t>(target.identity.windowID), target.identity, target.bounds,
                 allowsAccessibilityValueDelivery, lanes, aim);
}

// The checks run in a fixed order: window id, process, complete receipt, route, then identity with
// bounds. The first three read no window list. Button and count choose the path after that: left
// with count 1 goes through accessibility, left with 2 or right with 1 goes out as routed events,
// and left with 0 is refused as an invalid request.
DesktopActionOutcome BackgroundInputDriver::click(
    platform::Point at, ulmark::MouseButton button, std::int64_t count, std::int32_t targetProcessIdentifier,
    std::optional<std::uint32_t> targetWindowID,
    const std::optional<WindowMutationIdentity>& expectedWindowIdentity,
    const std::optional<platform::Rect>& expectedWindowBounds, bool allowsAccessibilityValueDelivery,
    const HitTestLanes& lanes, const std::optional<GlobalPointerHitProof>& aim) {
    // Everything up to the first down (or the accessibility call) is found before anything of the
    // click is sent, and refuses it.
    if (targetWindowID && !backgroundClickWindowIDInRange(*targetWindowID))
        throw backgroundClickStaleReceipt(kReceiptChangedBeforeFinalDispatch);
    if (!backgroundClickTargetRunning(targetProcessIdentifier))
        throw DesktopActionFailure::preDispatchRefusal(
            Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            backgroundClickTargetGone(targetProcessIdentifier) + "; nothing was sent.", std::nullopt, std::nullopt,
            StandardErrorCode::applicationNotFound);
    // A bare process id never routes pointer input: without the pinned window nothing proves
    // which window would receive it.
    if (!targetWindowID || !expectedWindowIdentity || !expectedWindowBounds)
        throw backgroundClickStaleReceipt(kReceiptChangedBeforeFinalDispatch);
    // Wrapped in a lambda so that the result can be const while a stale route is still turned into
    // a refusal. Other errors of the route pass through unchanged.
    const std::optional<std::uint32_t> resolvedWindowID = [&] {
        try {
            return resolveTargetWindowID(at, targetProcessIdentifier, targetWindowID,
                                         mouseWindowRouteCandidates(targetWindowID));
        } catch (const TovikError& error) {
            if (const auto* stale = error.as<TovikError::SnapshotStale>())
                throw backgroundClickStaleReceipt(stale->text);
            throw;
        }
    }();
    // Both optionals were found set above, so they can be dereferenced. The same copies serve
    // every later check of this click, which keeps all stages comparing against one receipt.
    const WindowMutationIdentity identity = *expectedWindowIdentity;
    const platform::Rect bounds = *expectedWindowBounds;
    // The route only settles which window the point belongs to. This asks whether that window is
    // still the observed one at the observed bounds; a window moved by a single point fails.
    if (!SystemIdentityResolver::validateWindowMutationIdentity(identity, bounds))
        throw backgroundClickStaleReceipt(kReceiptChangedBeforeFinalDispatch);

    // A right click takes this path whatever its count, and a left click only from 2 up.
    if (count > 1 || button != ulmark::MouseButton::left) {
        if (!resolvedWindowID)
            throw backgroundClickRefusal(
                "Background pixel click refused because Tovik could not prove an exact target window for the "
                "requested PID and point; nothing was sent.",
                "Inspect the window with desktop_inspect and click a point inside it or one of its elements by "
                "id.");
        // Each press of a click of an element goes down only while the point holds it.
        std::function<void()> beforeButtonDown;
        // Without an aim the function stays empty, and the presses are not tied to an element.
        if (aim) {
            // Hit-tests anew on each call, because what lies at the point can change between the
            // presses of a double click. It captures by reference and so must not outlive this
            // call.
            beforeButtonDown = [&] {
                (void)requireAimed(
                    *aim,
                    hitTestElement(at, targetProcessIdentifier, identity.ownerProcessStartIdentity, lanes),
                    at);
            };
            // Run once here as well, so that a miss is found before the routed path asks for
            // admission.
            beforeButtonDown();
        }
        return windowRoutedClick(at, button, count, targetProcessIdentifier, *resolvedWindowID, identity,
                                 bounds, beforeButtonDown);
    }
    // Reached only by a left click with a count of 0 or less; higher counts have already gone to
    // the routed path.
    if (count < 1)
        throw DesktopActionFailure::preDispatchRefusal(Route::local,
                                                       DesktopActionOutcome::RefusalReason::invalidRequest,
                                                       "Background click count must be between 1 and 3",
                                                       std::nullopt, std::nullopt, std::nullopt);

    // Asked before the hit test, which reads the application through accessibility, so that a
    // missing grant is reported as such and with its own code.
    if (!ulmark::AXPermissionHelpers::hasAccessibilityPermissions())
        throw DesktopActionFailure::preDispatchRefusal(
            Route::local, DesktopActionOutcome::RefusalReason::permissionDenied,
            TovikError::permissionDeniedAccessibility().localizedDescription(), std::nullopt, std::nullopt,
            StandardErrorCode::accessibilityPermissionDenied);
    Candidates candidates =
        hitTestCandidates(at, targetProcessIdentifier, identity.ownerProcessStartIdentity, lanes);
    // A click of an element presses that element or one inside it, never a container around it.
    std::optional<platform::ax::ElementRef> aimed;
    if (aim) {
        // The first candidate stands for the element hit, so this relies on the hit test giving a
        // list that is not empty. It has to be read before the filter below removes entries.
        aimed = requireAimed(*aim, candidates.front()->element(), at);
        std::erase_if(candidates, [&](const std::shared_ptr<AutomationElementRepresenting>& candidate) {
            return !candidate->element().isOrLiesIn(*aimed);
        });
    }
    const auto target = positionalClickTarget(candidates, at, button);
    if (!target)
        throw backgroundClickRefusal(noActionableElementMessage(at, targetProcessIdentifier), kNothingPressableHint);
    // The hit test asks the application and takes time, in which the task can be cancelled or the
    // window can move. Both are looked at again before the chosen element is used.
    platform::checkCancellation();
    if (!SystemIdentityResolver::validateWindowMutationIdentity(identity, bounds))
        throw backgroundClickStaleReceipt(kReceiptChangedBeforeAXDispatch);
    const std::uint32_t windowID = *resolvedWindowID;
    // The hit test answers for the process and not for one window, so another window of the same
    // application may own the element.
    assertBelongsToTargetWindow(*target->element, windowID, at);
    const AutomationElementRepresenting& element = *target->element;
    // The hook is the last gate before the action and repeats the checks, since reading the
    // element and choosing the action took time too. Admission comes last in it, so a click that
    // one of the checks turns down has not been admitted.
    return performPositionalClickAction(target->action, element, allowsAccessibilityValueDelivery, [&] {
        platform::checkCancellation();
        if (!SystemIdentityResolver::validateWindowMutationIdentity(identity, bounds))
            throw backgroundClickStaleReceipt(kReceiptChangedBeforeAXDispatch);
        assertBelongsToTargetWindow(element, windowID, at);
        // Only an aim with an identity is compared again. The element is set whenever the aim is,
        // by the block above, so the dereference holds.
        if (aim && aim->identity && !aim->identity->agreesWith(*aimed))
            throw backgroundClickStaleReceipt("the element at " + truncatedCoordinate(at.x) + ", " +
                                              truncatedCoordinate(at.y) + " is no longer " +
                                              aim->identity->description());
        InputDispatchAdmission::admit();
    });
}

// Carries out the chosen action. Press and showMenu call an accessibility action, while select and
// focus write a value and therefore need the caller's leave. That leave is tested before the hook
// runs, so a click refused for lack of it has passed neither the final checks nor admission.
DesktopActionOutcome BackgroundInputDriver::performPositionalClickAction(
    PositionalClickAction action, const AutomationElementRepresenting& on,
    bool allowsAccessibilityValueDelivery, const BeforeMutation& beforeMutation) {
    const bool writesValue =
        action == PositionalClickAction::select || action == PositionalClickAction::focus;
    if (writesValue && !allowsAccessibilityValueDelivery)
        throw DesktopActionFailure::preDispatchRefusal(
            Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
            "Targeted click Accessibility-value delivery is disabled.",
            "Use an allowed Accessibility action or explicitly admit value delivery.", std::nullopt,
            std::nullopt);
    switch (action) {
    case PositionalClickAction::press:
        return performDetachedAction("AXPress", on, std::nullopt, beforeMutation);
    case PositionalClickAction::showMenu:
        // A menu can keep the application's call from returning while it is open, so this action
        // gets a grace period. When that runs out the outcome says the operation is still running,
        // which is accepted for a menu but not for a press.
        return performDetachedAction("AXShowMenu", on, DetachedAXActionRunner::kShowMenuGracePeriod,
                                     beforeMutation);
    case PositionalClickAction::select:
        platform::checkCancellation();
        // The hook runs directly before the write, so if it throws, the selection is left alone.
        if (beforeMutation)
            beforeMutation();
        on.setAutomationSelected(true);
        // Nothing is read back after the write, so the outcome claims acceptance only and gives no
        // unit count.
        return DesktopActionOutcome::dispatchedUnverified(
            Route::local, actionInputValueDelivery(),
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
    case PositionalClickAction::focus:
        // Tested before the hook, so an element that cannot take focus fails without using up an
        // admission. focusForClick is handed the hook instead of having it run here.
        if (!on.isAttributeSettable("AXFocused"))
            throw FocusedElementReceiptError::focusedAttributeNotSettable();
        return ActionInputDriver().focusForClick(on, beforeMutation).outcome();
    }
    // Reached only by a value that none of the cases names, as each case returns or throws.
    throw TovikError::operationError("Unknown background positional click action");
}

// Runs the hook, then the accessibility call, and sorts what comes back. For AXPress an error
// after which the press may have landed becomes an indeterminate failure, since a blind retry
// could click twice; any other error is thrown as classified.
DesktopActionOutcome BackgroundInputDriver::performDetachedAction(const std::string& actionName,
                                                                  const AutomationElementRepresenting& on,
                                                                  std::optional<double> gracePeriod,
                                                                  const BeforeMutation& beforeMutation) {
    // Refusals before the call (a cancelled task, a receipt that no longer holds) pass through
    // as they are: nothing has been sent yet.
    platform::checkCancellation();
    if (beforeMutation)
        beforeMutation();
    // The hook itself can take time, so cancellation is looked at once more at the last moment
    // before the call.
    platform::checkCancellation();
    std::optional<DesktopActionOutcome> outcome;
    // The hook stays outside this block. Inside it, a stale receipt would be classified as a
    // failure of the action itself.
    try {
        outcome = DetachedAXActionRunner::perform(actionName, on.element().underlyingElement, gracePeriod);
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const ActionInputError classified = ActionInputDriver::classify(error);
        // An application that answers "cannot complete" to AXPress may have acted all the same, so
        // one unit is counted as sent. The same answer to AXShowMenu goes on to the plain throw
        // below.
        if (actionName == "AXPress" && ActionInputDriver::mayHaveLanded(classified))
            throw DesktopActionFailure::indeterminate(
                Route::local, actionInputActionDelivery(),
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown, Count::one(),
                "Accessibility click returned without reliable completion evidence.",
                "Observe the exact target before deciding whether to retry this click.",
                platform::localizedDescriptionOf(error));
        throw classified;
    }
    // The outcome is set by now, because every catch above throws.
    return validateDetachedActionOutcome(*outcome, actionName);
}

// Passes every outcome through except a press that is still running. AXShowMenu with the same
// evidence is returned as it is.
DesktopActionOutcome BackgroundInputDriver::validateDetachedActionOutcome(const DesktopActionOutcome& outcome,
                                                                          const std::string& actionName) {
    if (outcome.evidence() != DesktopActionOutcome::Evidence::operationStillRunning ||
        actionName != "AXPress")
        return outcome;
    // The failure is built around the outcome, so the caller can still see from it that something
    // was dispatched. An empty result means that the outcome does not describe a failure, and that
    // is reported instead of being dereferenced.
    auto failure = DesktopActionFailure::make(
        outcome,
        "The accessibility press did not complete, so Tovik cannot verify that the click was delivered; the "
        "press may still land.",
        "Inspect the window again with desktop_inspect to see whether the press landed before clicking again.");
    if (!failure)
        throw TovikError::operationError(
            "A confirmed accessibility press was incorrectly classified as unverified");
    throw *failure;
}

// An element whose window cannot be determined is refused just like one in another window, so both
// get the occlusion message.
void BackgroundInputDriver::assertBelongsToTargetWindow(const AutomationElementRepresenting& element,
                                                        std::uint32_t targetWindowID, platform::Point at) {
    const auto windowID = windowOfElement(element.element().underlyingElement);
    if (!windowID || *windowID != targetWindowID)
        throw backgroundClickRefusal(occludedWindowMessage(at, targetWindowID), kOccludedHint);
}

std::string BackgroundInputDriver::occludedWindowMessage(platform::Point at, std::uint32_t targetWindowID) {
    // The coordinates are cut and not rounded: 280.9 is shown as 280, and -126.2 as -126.
    return "Point (" + truncatedCoordinate(at.x) + ", " + truncatedCoordinate(at.y) +
           ") is occluded for the pinned target window " + std::to_string(targetWindowID) +
           ": accessibility hit-testing resolved an element in a different window of the same app. "
           "Background "
           "clicks press the frontmost element at the point and cannot reach an overlapped window; nothing was "
           "sent.";
}

// Sends the click as events for the pinned window. The receipt and the hook go to the driver,
// which can then check them close to each press, and errors it raises as TovikError are turned
// into refusals of the click.
DesktopActionOutcome BackgroundInputDriver::windowRoutedClick(
    platform::Point at, ulmark::MouseButton button, std::int64_t count, std::int32_t targetProcessIdentifier,
    std::uint32_t targetWindowID, const WindowMutationIdentity& expectedWindowIdentity,
    const platform::Rect& expectedWindowBounds, const std::function<void()>& beforeButtonDown) {
    // Only the normal window level may receive the click; without a known level nothing matches.
    std::set<std::int64_t> allowedWindowLayers;
    if (const auto normal = platform::cg::windowListBackend()->windowLevelForKey(platform::cg::kCGNormalWindowLevelKey))
        allowedWindowLayers.insert(*normal);
    // Comes after the checks made by click and just before the driver is called, so a click
    // refused earlier has not been admitted.
    InputDispatchAdmission::admit();
    // The driver's own errors come before its first event; after one it tells what went out.
    try {
        return WindowRoutedPointerDriver().click(at, button, count, targetProcessIdentifier, targetWindowID,
                                                 expectedWindowIdentity, expectedWindowBounds,
                                                 allowedWindowLayers, beforeButtonDown);
    } catch (const TovikError& error) {
        throw backgroundRoutedRefusal(error);
    }
}

} // namespace tovik::automation
