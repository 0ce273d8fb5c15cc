/*
 * Focuses the accessibility element under a point, provided it belongs to one exact window of a
 * process. The focus method checks the point, permission and window, then hit-tests for a
 * candidate; performExactWindowFocusAction checks the window again around the write and reads the
 * focus back. Problems found before the write throw stale, refusal or input errors, while a write
 * that cannot be confirmed is reported as indeterminate.
 */
#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/InputDispatchAdmission.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXPermissionHelpers.hpp"

namespace tovik::automation {

namespace {

const char* const kPixelFocusReceiptChanged =
    "Exact-window pixel-focus receipt changed before the Accessibility focus write";

} // namespace

bool BackgroundInputDriver::defaultExactWindowIdentityValidator(const WindowMutationIdentity& identity,
                                                                const platform::Rect& bounds) {
    return SystemIdentityResolver::validateWindowMutationIdentity(identity, bounds);
}

UIInputExecutionResult::Action
BackgroundInputDriver::focus(platform::Point at, const UIAutomationTarget::ExactWindow& exactWindow,
                             const HitTestLanes& lanes) {
    const WindowMutationIdentity& identity = exactWindow.identity();
    const std::int32_t pid = identity.ownerProcessIdentifier;
    validateLiveTarget(pid);
    // NaN and infinite coordinates are rejected before the bounds test has to compare them.
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !exactWindow.bounds().contains(at))
        throw TovikError::invalidInput("Background pixel-focus point is outside the exact target window");
    if (!ulmark::AXPermissionHelpers::hasAccessibilityPermissions())
        throw TovikError::permissionDeniedAccessibility();
    // The identity holds a wider integer than the 32-bit identifier used below; 4294967296, for
    // example, does not fit and is rejected, not truncated.
    const auto windowID = platform::narrow<std::uint32_t>(identity.windowID);
    if (!windowID)
        throw TovikError::snapshotStale("Exact-window pixel focus has an invalid window identifier");
    resolveTargetWindowID(at, pid, windowID, mouseWindowRouteCandidates(windowID));
    // The process start identity goes along with the pid because the system can reuse a pid for a
    // later process.
    const auto candidate =
        positionalFocusTarget(hitTestCandidates(at, pid, identity.ownerProcessStartIdentity, lanes), at);
    if (!candidate)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
            "Background pixel focus is unavailable at the requested point.",
            "Target a writable text field or use explicit foreground typing.", std::nullopt, std::nullopt);
    // An application can have several windows, so an element of the right process may still sit in
    // the wrong one.
    assertBelongsToTargetWindow(*candidate, *windowID, at);
    return performExactWindowFocusAction(*candidate, exactWindow);
}

UIInputExecutionResult::Action BackgroundInputDriver::performExactWindowFocusAction(
    const AutomationElementRepresenting& on, const UIAutomationTarget::ExactWindow& exactWindow,
    const ExactWindowIdentityValidator& exactWindowIdentityValidator) {
    const WindowMutationIdentity& identity = exactWindow.identity();
    const platform::Rect& bounds = exactWindow.bounds();
    if (!exactWindowIdentityValidator(identity, bounds))
        throw TovikError::snapshotStale(kPixelFocusReceiptChanged);
    if (!on.isAttributeSettable("AXFocused"))
        throw FocusedElementReceiptError::focusedAttributeNotSettable();
    // The callback repeats the window check because the window may have changed since the first
    // one, and also confirms the element's own window. Admission comes last, so a failed check
    // throws before reaching it.
    const UIInputExecutionResult::Action focused = ActionInputDriver().focusForClick(on, [&] {
        if (!exactWindowIdentityValidator(identity, bounds))
            throw TovikError::snapshotStale(kPixelFocusReceiptChanged);
        const auto elementWindow = windowOfElement(on.element().underlyingElement);
        // An element with no known window counts as moved. Widening its identifier keeps the
        // comparison exact.
        if (!elementWindow || std::int64_t{*elementWindow} != identity.windowID)
            throw TovikError::snapshotStale(
                "Exact-window pixel-focus element changed windows before the Accessibility focus write");
        InputDispatchAdmission::admit();
    });
    const DesktopActionOutcome& outcome = focused.outcome();
    // An unknown focus state is not taken as success, and a focused element without an identity
    // receipt also falls through to the error below.
    if (on.isFocused() == true) {
        if (auto receipt = on.focusedElementIdentity())
            return UIInputExecutionResult::Action(outcome, "AXFocused", actionInputAnchor(on.frame()),
                                                  on.role(), std::move(receipt), std::nullopt);
    }
    // The write may have taken effect, so this cannot be a refusal. When the outcome carries no
    // unit count, one is reported.
    throw DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, outcome.delivery(),
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        outcome.dispatchState().unitCount().value_or(DesktopActionOutcome::DispatchUnitCount::one()),
        "Background pixel focus was dispatched but could not be confirmed.",
        "Observe the exact target before deciding whether to retry typing.", std::nullopt);
}

} // namespace tovik::automation
