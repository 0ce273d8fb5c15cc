/*
 * Derives the desktop target that a request claims to act on: a process, an application generation
 * or a window, with the identity, bounds and focus the client named. Wrappers are peeled off
 * first, then one visit picks the rule for the carried request, and small helpers build the
 * evidence in a common shape. Values are taken from the request as they stand, without looking at
 * the desktop, so contradictory ones are kept for whoever compares them. The result holds one
 * claim or none.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

#include "TovikAutomationKit/AutomationVocabulary/ApplicationHideRequest.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {

namespace {

using automation::ApplicationProcessIdentity;
using Evidence = automation::DesktopTargetIdentity::Evidence;
using Claim = std::optional<Evidence>;
namespace Adapter = automation::DesktopTargetPlanning::DesktopTargetEvidenceAdapter;

// A process named by id, with the generation the client expects when it gives one.
Evidence targetedProcess(std::int32_t processIdentifier,
                         const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity) {
    // The arguments are process id, process identity, window id, window identity, bounds and
    // focus; the last four stay empty because these requests name no window.
    return Evidence(processIdentifier, expectedProcessIdentity, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt);
}

// An exact window: its owner generation, id and identity, the bounds it was seen at and its focus.
Evidence exactWindow(const automation::WindowMutationIdentity& identity, const platform::Rect& bounds,
                     const std::optional<automation::FocusedElementIdentity>& focusedElement) {
    // The bounds come from the request, not from the identity: an identity captured at (10, 20)
    // with request bounds at (11, 21) claims (11, 21).
    return Adapter::evidence(identity, bounds, focusedElement);
}

Evidence exactWindow(const automation::UIAutomationTarget::ExactWindow& window) {
    return exactWindow(window.identity(), window.bounds(), window.focusedElement());
}

// An application pinned only by the generation the client expects; nothing without one.
Claim expectedApplication(const std::optional<ApplicationProcessIdentity>& expectedIdentity) {
    if (!expectedIdentity)
        return std::nullopt;
    // The application identifier in the request plays no part, so a quit of "TextEdit" without an
    // expected identity claims nothing.
    return Adapter::evidence(*expectedIdentity, std::nullopt, std::nullopt, std::nullopt);
}

// Serves the requests that select a window and may add an expected identity. There is always a
// claim, even an empty one: a title alone yields evidence with no field set, while window id 7
// alone yields just that id. With an identity but no id, as for the frontmost window, the id and
// bounds come from the identity; an id the target names itself is kept, even if it differs.
template <typename WindowRequest> Evidence windowTarget(const WindowRequest& request) {
    return Adapter::evidence(request.target, request.expectedIdentity);
}

} // namespace

std::vector<Evidence> TovikBridgeRequest::operationTargetEvidence() const {
    // A wrapper claims nothing of its own; the walk is linear in the nesting depth.
    const TovikBridgeRequest* request = this;
    // Follows the wrappers directly instead of calling unwrappedOperationRequest, which leaves a
    // wrapper in place when it fails validation. A badly nested request thus still reports the
    // target it carries. Only a pointer moves, so nothing is copied per layer.
    for (;;) {
        if (const auto* attested = request->as<AttestedOperation>()) {
            request = &attested->value->request;
        } else if (const auto* projected = request->as<ProjectedAction>()) {
            request = &projected->value->request;
        } else {
            break;
        }
    }

    // The generic lambda at the end catches the cases without a lambda of their own, as overload
    // resolution prefers an exact non-template match. A new request case therefore compiles
    // without any change here and claims nothing until it gets its own lambda.
    const Claim claim = request->visit(platform::Overloaded{
        [](const GetFocusedElement& c) -> Claim {
            return targetedProcess(c.value.targetProcessIdentifier, c.value.expectedProcessIdentity);
        },
        [](const TargetedTypeActions& c) -> Claim {
            return targetedProcess(c.value.targetProcessIdentifier, c.value.expectedProcessIdentity);
        },
        [](const TargetedHotkey& c) -> Claim {
            return targetedProcess(c.value.targetProcessIdentifier, c.value.expectedProcessIdentity);
        },
        [](const TargetedClick& c) -> Claim {
            Evidence evidence =
                targetedProcess(c.value.targetProcessIdentifier, c.value.expectedProcessIdentity);
            // Window fields are copied independently, so a click that names only a process leaves
            // all three empty, and a click that names a window id without an identity claims just
            // the id. The focus is never filled in.
            evidence.windowID = c.value.targetWindowID;
            evidence.windowIdentity = c.value.expectedWindowIdentity;
            evidence.windowBounds = c.value.expectedWindowBounds;
            return evidence;
        },
        [](const ExactWindowTargetedTypeActions& c) -> Claim {
            return exactWindow(c.value.expectedWindowIdentity, c.value.expectedWindowBounds,
                               c.value.expectedFocusedElement);
        },
        [](const ExactWindowTargetedHotkey& c) -> Claim {
            return exactWindow(c.value.expectedWindowIdentity, c.value.expectedWindowBounds,
                               c.value.expectedFocusedElement);
        },
        [](const ExactWindowPixelFocusType& c) -> Claim {
            // Pixel-focus typing names a point rather than a focused element, so the claim has no
            // focus.
            return exactWindow(c.value.request.windowIdentity, c.value.request.windowBounds, std::nullopt);
        },
        [](const ForegroundModifierClick& c) -> Claim {
            return exactWindow(c.value.request.windowIdentity, c.value.request.windowBounds, std::nullopt);
        },
        [](const BeginExactWindowHeldPointer& c) -> Claim {
            return exactWindow(c.value.request.windowIdentity, c.value.request.windowBounds, std::nullopt);
        },
        [](const ReleaseExactWindowHeldPointer& c) -> Claim {
            // Release and revoke carry no window of their own; they claim the one recorded in the
            // receipt.
            return exactWindow(c.value.receipt.windowIdentity, c.value.receipt.windowBounds, std::nullopt);
        },
        [](const RevokeExactWindowHeldPointer& c) -> Claim {
            return exactWindow(c.value.receipt.windowIdentity, c.value.receipt.windowBounds, std::nullopt);
        },
        [](const ExactWindowDrag& c) -> Claim { return exactWindow(c.value.target); },
        [](const TargetedScroll& c) -> Claim {
            // A scroll without an expected window claims nothing, even if it names a point.
            if (!c.value.request.expectedWindow)
                return std::nullopt;
            return exactWindow(*c.value.request.expectedWindow);
        },
        [](const ExactDialogClickButton& c) -> Claim { return exactWindow(c.value.target); },
        [](const ExactDialogDismiss& c) -> Claim { return exactWindow(c.value.target); },
        [](const InspectAccessibilityTree& c) -> Claim {
            // The generation comes only from the window identity, never from the context's own
            // start identity.
            if (!c.value.windowContext)
                return std::nullopt;
            return Adapter::selectorContextEvidence(*c.value.windowContext);
        },
        [](const FocusWindow& c) -> Claim { return windowTarget(c.value); },
        [](const CloseWindow& c) -> Claim { return windowTarget(c.value); },
        [](const BackgroundCloseWindow& c) -> Claim { return windowTarget(c.value); },
        [](const MinimizeWindow& c) -> Claim { return windowTarget(c.value); },
        [](const RestoreWindow& c) -> Claim { return windowTarget(c.value); },
        [](const MaximizeWindow& c) -> Claim { return windowTarget(c.value); },
        [](const MoveWindow& c) -> Claim { return windowTarget(c.value); },
        [](const ResizeWindow& c) -> Claim { return windowTarget(c.value); },
        [](const SetWindowBounds& c) -> Claim { return windowTarget(c.value); },
        [](const ActivateApplication& c) -> Claim { return expectedApplication(c.value.expectedIdentity); },
        [](const QuitApplication& c) -> Claim { return expectedApplication(c.value.expectedIdentity); },
        [](const ClickMenuItem& c) -> Claim { return expectedApplication(c.value.expectedIdentity); },
        [](const ClickMenuItemByName& c) -> Claim { return expectedApplication(c.value.expectedIdentity); },
        [](const HideApplication& c) -> Claim {
            // Only a hide the host could pin claims its target; any other identifier claims
            // nothing instead of failing here.
            if (!c.value.expectedIdentity)
                return std::nullopt;
            try {
                // Built only for the checks in its constructor, then discarded. "PID:123" with an
                // expected process 123 passes; "PID:124" or a bundle identifier throws, and the
                // hide then claims nothing. Only TovikError is turned into no claim, so other
                // exceptions leave this method.
                automation::ApplicationHideRequest(c.value.identifier, *c.value.expectedIdentity);
            } catch (const TovikError&) {
                return std::nullopt;
            }
            return expectedApplication(c.value.expectedIdentity);
        },
        // Every other request claims nothing by itself.
        [](const auto&) -> Claim { return std::nullopt; },
    });
    // No claim becomes an empty list. Evidence with no field set is still a claim and gives a list
    // of one.
    if (!claim)
        return {};
    return {*claim};
}

} // namespace tovik::bridge
