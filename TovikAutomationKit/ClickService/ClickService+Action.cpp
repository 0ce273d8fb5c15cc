/*
 * Delivers a click through an element's accessibility actions instead of pointer events.
 * performActionClick turns the request into an element search, then hands over to
 * performActionClickOnLane, on the application's lane when there is one and directly otherwise.
 * That second step finds the live element and right-clicks, presses or focuses it, then checks
 * what came of a press or focus. A click this route cannot do ends as an unsupported
 * ActionInputError, an element that changed ends as a stale-snapshot refusal, and trouble noticed
 * after a dispatch is reported as a failure that keeps the dispatch on record.
 */
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceSupport.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using namespace click_service_detail;

namespace {

// True for one reason only: another unsupported reason, such as missingElement, gives false, and
// so does an error of another kind, for which as() yields null.
bool clickActionUnsupported(const ActionInputError& error) {
    const auto* unsupported = error.as<ActionInputError::Unsupported>();
    return unsupported && unsupported->reason.kind() == ActionInputUnsupportedReason::Kind::actionUnsupported;
}

// What a click's work on a lane takes of its request: never the caller's own closures, which
// belong where the caller runs.
ClickExecutionRequest clickLaneRequest(const ClickExecutionRequest& request) {
    ClickExecutionRequest copy{request.target,
                               request.clickType,
                               request.snapshotID,
                               request.automationTarget,
                               request.validatesProcessIdentity,
                               request.allowsAccessibilityValueDelivery};
    // Set by hand because the braces above do not cover it. A request field that is neither listed
    // there nor assigned here keeps its default on the lane, so a new one the lane needs must be
    // added.
    copy.acquireLane = request.acquireLane;
    return copy;
}

// What `element` shows of itself now, in words.
std::string clickElementNow(const AutomationElement& element) {
    // Used for the wording of a refusal, so a failed read becomes "unreadable" instead of hiding
    // the refusal behind a second error.
    const auto read = AXDescriptorReader::describe(element.element().underlyingElement);
    const auto* described = read.as<AXDescriptorReader::ReadResult::Descriptor>();
    return described ? SnapshotElementIdentity::described(described->descriptor) : std::string("unreadable");
}

} // namespace

UIInputExecutionResult::Action
ClickService::performActionClick(const ClickExecutionRequest& request,
                                 const DesktopOperationPlan::CaptureReceipt& captureReceipt) const {
    const auto& target = captureReceipt.target;
    const auto snapshotId = clickTrimmedSnapshotId(request.snapshotID);
    // What the snapshot says is read here; a point names no element, and the route leaves it
    // to pointer input without reading anything.
    const auto search = clickElementSearch(request.target, snapshotId, target.processIdentifier());
    if (!search)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
    const auto lane = clickLane(request.target, snapshotId, target);
    // Without a lane the work runs on the caller's thread with the full request and a null gate.
    if (!lane)
        return performActionClickOnLane(request, captureReceipt, *search, nullptr);
    // The live element, its reads and the press are the application's to answer: on its lane,
    // with a copy of this service, since a press left behind by the time-out may outlive the
    // caller.
    return InputTargetLane::run(
        lane->processIdentifier, lane->processStartIdentity, "Click",
        [self = std::make_shared<const ClickService>(*this), request = clickLaneRequest(request), captureReceipt,
         search = *search](InputTargetLane::Gate& gate) {
            // The lambda owns copies of all it captures; only the gate is borrowed, for the length
            // of this call.
            return self->performActionClickOnLane(request, captureReceipt, search, &gate);
        });
}

UIInputExecutionResult::Action
ClickService::performActionClickOnLane(const ClickExecutionRequest& request,
                                       const DesktopOperationPlan::CaptureReceipt& captureReceipt,
                                       const ClickElementSearch& search, InputTargetLane::Gate* gate) const {
    const auto& target = captureReceipt.target;
    const auto resolved = resolveClickElement(search, target.processIdentifier());
    if (!resolved)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
    const AutomationElement& element = *resolved;
    // Finding the element takes calls to the application, during which the target may have
    // changed, so it is checked after the search and before anything is read or sent.
    requireClickTargetStillHolds(target, request.validatesProcessIdentity);

    // Only a single click goes on below the switch. A right click ends here, and the remaining
    // types have no accessibility counterpart on this route.
    switch (request.clickType) {
    case ClickType::single:
        break;
    case ClickType::right:
        InputTargetLane::admit(gate);
        return actionInputDriver_->tryRightClick(element);
    case ClickType::double_:
    case ClickType::middle:
    case ClickType::triple:
    case ClickType::longPress:
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    }

    // Must be read before the press: the tab check at the end compares the selection with this
    // value.
    const auto valueBefore = clickIntegerValue(element);
    const auto subrole = element.subrole();
    const auto role = element.role();
    // A tab whose value read 0 is verified after the press; one that read 1 is not, since its
    // press need not change anything.
    const bool unselectedTab = subrole == "AXTabButton" && valueBefore == 0;

    // What the element looked like when it was chosen; right before the mutation it must still
    // be that element, in the same generation and exact window.
    const auto plannedIdentity = element.focusedElementIdentity();
    // Empty when the search carries no detected element; the snapshot comparison below is then
    // skipped and the planned identity alone guards the press.
    const auto snapshotIdentity =
        search.detected ? std::optional<SnapshotElementIdentity>(*search.detected) : std::nullopt;
    // Right before the press: an element that is no longer the one chosen, or no longer the
    // snapshot's (the application gave it another title or role in place), refuses the click,
    // nothing sent.
    const auto beforeMutation = [&] {
        requireClickTargetStillHolds(target, request.validatesProcessIdentity);
        // A button recorded as "Archive" that now reads "Delete" is refused here, while "  ARCHIVE
        // " still agrees.
        if (snapshotIdentity && !snapshotIdentity->agreesWith(element.element().underlyingElement))
            throw clickStaleSnapshotRefusal("element " + search.detected->id + " (" +
                                            snapshotIdentity->description() + ") is now " +
                                            clickElementNow(element));
        const auto currentIdentity = element.focusedElementIdentity();
        if (plannedIdentity) {
            if (!currentIdentity)
                throw clickStaleSnapshotRefusal(kClickElementGone);
            try {
                FocusedElementReceiptResolver::validate(*currentIdentity, *plannedIdentity,
                                                        KeyboardFocusValidationPhase::initial);
            } catch (const FocusedElementReceiptError& error) {
                throw clickStaleSnapshotRefusal(error.localizedDescription());
            }
        } else if (currentIdentity || element.role() != role) {
            // The element had no focus identity when chosen, so there is nothing to validate
            // against; gaining one since, or changing role, counts as being another element.
            throw clickStaleSnapshotRefusal(kClickElementGone);
        }
        // Comes last, so a click refused by a check above never asks the gate for admission.
        InputTargetLane::admit(gate);
    };

    const bool focusSettable = element.isAttributeSettable("AXFocused");
    // Text fields and areas are focused without trying a press. A combo box is not listed, so it
    // is pressed first and focused only if the press is unsupported.
    const bool directFocus = request.allowsAccessibilityValueDelivery && focusSettable &&
                             (role == "AXTextField" || role == "AXTextArea");
    std::optional<UIInputExecutionResult::Action> action;
    if (directFocus) {
        action.emplace(actionInputDriver_->focusForClick(element, beforeMutation));
    } else {
        try {
            action.emplace(actionInputDriver_->performPressAction(element, beforeMutation));
        } catch (const ActionInputError& error) {
            const bool textInput = role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox" ||
                                   subrole == "AXSearchField" || element.isAttributeSettable("AXValue");
            // Focus replaces the press only when the press action itself is unsupported, value
            // delivery is allowed, and the element is a text input with settable focus; otherwise
            // the original error goes on unchanged.
            if (!clickActionUnsupported(error) || !request.allowsAccessibilityValueDelivery ||
                !focusSettable || !textInput)
                throw;
            action.emplace(actionInputDriver_->focusForClick(element, beforeMutation));
        }
    }

    // Refers into `action`, so it must not be used once the result is moved out at the end.
    const auto& outcome = action->outcome();
    if (const auto* exact = target.as<UIAutomationTarget::ExactWindow>(); exact && action->focusedElement()) {
        try {
            validateFocusedElement(*action->focusedElement(), *exact);
        } catch (...) {
            // With nothing dispatched the original error stands; after a dispatch it is wrapped,
            // so the caller learns that the application may already have changed.
            if (!outcome.dispatchState().mutationDispatched())
                throw;
            throw clickPostDispatchFailure(outcome,
                                           "Element focus was dispatched outside the exact target receipt",
                                           std::current_exception());
        }
    }

    if (unselectedTab) {
        const bool dispatched = outcome.dispatchState().mutationDispatched();
        const auto tabFailure = [&](std::optional<std::string> cause) {
            return DesktopActionFailure::indeterminate(
                DesktopActionOutcome::Route::local, outcome.delivery(),
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                outcome.dispatchState().unitCount().value_or(DesktopActionOutcome::DispatchUnitCount::one()),
                "Accessibility tab press was accepted but selection could not be confirmed",
                "Observe the target tab before taking another click action.", std::move(cause));
        };
        bool stillUnselected = false;
        try {
            // True means the tab still looks as it did before the press, although the press was
            // accepted.
            stillUnselected = tabSelectionVerifier_(element, valueBefore);
        } catch (...) {
            if (!dispatched)
                throw;
            throw tabFailure(platform::localizedDescriptionOf(std::current_exception()));
        }
        // Stands outside the try above, so its errors are not wrapped a second time by that
        // handler.
        if (stillUnselected) {
            if (!dispatched)
                throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
            throw tabFailure(std::nullopt);
        }
    }
    return std::move(*action);
}

} // namespace tovik::automation
