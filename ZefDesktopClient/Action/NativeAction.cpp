/*
 * Carries out one validated desktop action against the exact window a snapshot was taken of, and
 * turns the result or any failure into a reply. A run validates the request, resolves its target
 * from the snapshot's detection result, takes a mutation lease, makes one bridge call, checks the
 * evidence that comes back and finishes the lease. Literal insertion leaves this path before the
 * lease and uses a transaction of the host. The current phase is kept as the run advances, because
 * the same error is judged differently before and after the action was handed over.
 */
#include "ZefDesktopClient/Action/NativeAction.hpp"

#include <exception>

#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceipt.hpp"
#include "TovikAutomationKit/ScreenCaptureService/CaptureCoordinateMapper.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/SnapshotTargetReceiptPlanner.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "ZefDesktopClient/Action/ActionError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ActionVocabulary.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"

namespace zef::client {

namespace automation = tovik::automation;

namespace {

using DispatchedOperation = ActionRequest::Operation;
using ActionExactWindow = automation::UIAutomationTarget::ExactWindow;

// Refuses a mapped click, scroll or drag point that falls outside the window bounds.
constexpr const char* kOutsideCapturedWindow = "The screenshot point is outside its exact captured window.";

// One `action` run: the running values the reply reads, and the phase the run is in.
class ActionRun {
public:
    // `bridge` is null for a run that only checks the request.
    ActionRun(ActionBridge* bridge, const ActionRequest& request) : bridge_(bridge), request_(request) {
        // Filled in at construction so that a failure reply, too, names its action and snapshot.
        reply_.data.action = std::string(platform::rawValue(request.op));
        reply_.data.snapshot_id = request.snapshot;
    }

    // Turns what the run throws into a reply, so the steps inside can simply throw at the first
    // thing that is wrong. The phase reached by then decides how the failure is described.
    ActionReply perform() {
        try {
            return prepareAndDispatch();
        } catch (...) {
            return failureReply(std::current_exception());
        }
    }

    // The reply when the request breaks one of its own rules.
    std::optional<ActionReply> refusal() {
        // The chord is built as well as the rules checked, so a key the chord parser rejects is
        // also reported here. No lease exists at this point, so failureReply does not touch the
        // null bridge.
        try {
            (void)validatedChord();
            return std::nullopt;
        } catch (...) {
            return failureReply(std::current_exception());
        }
    }

private:
    // The request's own rules, before the host is asked anything; the chord of a key press.
    std::optional<tovik::KeyboardChord> validatedChord() const {
        // Must come first: later code dereferences key, element, text, direction, amount and the
        // drag endpoints without testing them, relying on the rules enforced here.
        request_.validate();
        if (request_.op != DispatchedOperation::key)
            return std::nullopt;
        return actionKeyChord(*request_.key, request_.modifiers.value_or(std::vector<std::string>{}));
    }

    ActionReply prepareAndDispatch() {
        // Only the run made by actionRequestRefusal has no bridge, and it calls refusal instead of
        // this method.
        PLATFORM_PRECONDITION(bridge_ != nullptr, "an action run needs its bridge");
        const std::optional<tovik::KeyboardChord> chord = validatedChord();

        // From here a failure counts as preparation: the request itself was acceptable, and
        // nothing has been handed to the host yet.
        phase_ = MutationPhase::preparation;
        // Asked before the detection result is fetched, so a snapshot the running desktop does not
        // own is refused with advice the agent can act on.
        if (!bridge_->ownsSnapshot(request_.snapshot))
            throw ActionError(
                "This observation no longer belongs to the running desktop. Inspect the window again.");
        const automation::ElementDetectionResult detection = bridge_->getDetectionResult(request_.snapshot);
        const auto& context = detection.metadata.windowContext;
        // The window and process IDs are each recorded twice, and both pairs must agree: a context
        // naming window 41 with an identity for window 42 is refused. Every optional is tested
        // before it is dereferenced, so the order of the conditions matters. The references taken
        // below point into detection, which lives until this method returns.
        if (!context || !context->windowMutationIdentity || !context->windowBounds || !context->windowID ||
            *context->windowID != context->windowMutationIdentity->windowID ||
            !context->applicationProcessId ||
            *context->applicationProcessId != context->windowMutationIdentity->ownerProcessIdentifier)
            throw ActionError(
                "This observation has no exact-window action target. Inspect the window again.");
        const automation::WindowMutationIdentity& identity = *context->windowMutationIdentity;
        const platform::Rect& bounds = *context->windowBounds;
        // Set before anything is dispatched, so replies to later failures also tell which window
        // was meant.
        reply_.target_receipt = Receipt{identity.ownerProcessIdentifier, identity.windowID,
                                        std::to_string(identity.ownerProcessStartIdentity)};

        const DispatchedOperation op = request_.op;
        // Type and select always name an element once validated. Click and scroll do so only when
        // they were not given a point, so the lookup below can dereference the element.
        const bool namesElement =
            op == DispatchedOperation::type || op == DispatchedOperation::select ||
            ((op == DispatchedOperation::click || op == DispatchedOperation::scroll) && request_.element);
        if (namesElement) {
            const auto element = detection.elements.findById(*request_.element);
            if (!element)
                throw ActionError("The element ID is not in this snapshot. Inspect the window again.");
            // Comparing with false refuses only an element known to be disabled.
            if (element->knownIsEnabled() == false)
                throw ActionError("The observed element is disabled.");
        }
        // These two operations act on the focused control instead of naming an element. The key
        // dispatch dereferences focusedElement on the strength of this check.
        if ((op == DispatchedOperation::key || op == DispatchedOperation::insert) && !context->focusedElement)
            throw ActionError(
                "The snapshot has no exact focused control. Click a control, then inspect the window again.");
        if (op == DispatchedOperation::insert)
            return insert(identity);

        // Built without a focused element, which is the form the coordinate authority is compared
        // with below. Scroll and drag get their own targets that do carry the focus.
        const ActionExactWindow target(identity, bounds, std::nullopt);
        std::optional<ActionExactWindow> scrollTarget;
        if (op == DispatchedOperation::scroll)
            scrollTarget = ActionExactWindow(identity, bounds, context->focusedElement);

        std::optional<platform::Point> mapped;
        std::optional<automation::ExactWindowDragRequest> drag;
        // Only requests with screenshot coordinates need this authority; those that name an
        // element skip the whole block.
        if (request_.point || op == DispatchedOperation::drag) {
            const auto authority = automation::SnapshotTargetReceiptPlanner::assemble(
                                       request_.snapshot, std::nullopt, detection, {}, false, std::nullopt,
                                       std::nullopt, std::nullopt)
                                       .receipt.requireCoordinateAuthority();
            const auto& logical = authority.context.logicalBounds;
            // Coordinates count only if the authority names this same window, its logical bounds
            // exist and lie within the window, and a screenshot backs the snapshot. The test for
            // logical comes before its dereference.
            if (!(authority.target == target) || !logical || !target.bounds().contains(*logical) ||
                detection.screenshotPath.empty())
                throw ActionError(
                    "This observation has no pixel-backed coordinate authority for its exact window.");
            const auto map = [&](const PointerPoint& point) {
                const platform::Point global = automation::CaptureCoordinateMapper::globalPoint(
                    platform::Point{point.x, point.y}, automation::CaptureCoordinateSpace::normalized,
                    authority.context);
                // Checked again after mapping, because a normalized point within 0 to 1 says
                // nothing yet about where it lands on the screen.
                if (!authority.target.bounds().contains(global))
                    throw ActionError(kOutsideCapturedWindow);
                return global;
            };
            if (request_.point) {
                mapped = map(*request_.point);
            } else {
                // Without a point the operation must be a drag, as validate lets only clicks and
                // scrolls carry one. It has also made sure that both endpoints are present.
                const ActionExactWindow dragTarget(identity, bounds, context->focusedElement);
                const platform::Point from = map(*request_.from);
                const platform::Point to = map(*request_.to);
                // An absent duration becomes 500 milliseconds. An absent button or "left" gives
                // the left button, since validate has already refused anything but left and right.
                drag =
                    automation::ExactWindowDragRequest{request_.snapshot,
                                                       dragTarget,
                                                       from,
                                                       to,
                                                       request_.duration_ms.value_or(500),
                                                       20,
                                                       request_.button == std::optional<std::string>("right")
                                                           ? automation::ExactWindowHeldPointerButton::right
                                                           : automation::ExactWindowHeldPointerButton::left};
                // Runs before the lease is taken, so a drag refused here leaves nothing to finish.
                drag->validate();
            }
        }

        // The phase changes only after the lease is granted. If granting it throws, the failure
        // still counts as preparation and lease_ stays empty; from the next line on, the action
        // may have taken effect.
        lease_ = bridge_->beginSnapshotMutation(request_.snapshot);
        phase_ = MutationPhase::handedOver;
        dispatch(identity, bounds, context->focusedElement, mapped, scrollTarget, drag, chord);
        // Has to precede the reads of evidence_.outcome below, which dereference it without a
        // test.
        check(identity, bounds);

        // Both the success road and the failure road after it read the action's own outcome.
        const bool flag = actionRequiresFreshObservation(*evidence_.outcome);
        bridge_->finishSnapshotMutation(*lease_, flag);
        // Cleared only once finishing has succeeded. If that call throws, the lease is still held
        // and failureReply can try again.
        lease_.reset();
        reply_.data.outcome = actionOutcomeWord(*evidence_.outcome);
        reply_.data.requires_fresh_observation = flag;
        return reply_;
    }

    // The host owns the whole transaction, so no lease is taken here; its receipt must still
    // name the snapshot's exact window before its word is believed.
    ActionReply insert(const automation::WindowMutationIdentity& identity) {
        // Set before the call, because a throw from the host may come after the text was already
        // inserted.
        phase_ = MutationPhase::handedOver;
        const automation::LiteralInsertResult result =
            bridge_->literalInsert(request_.snapshot, *request_.text);
        // Copied before the receipt is checked, so a refusal there can still report what the host
        // said about the clipboard.
        ActionResult& data = reply_.data;
        data.native_outcome = result.native_outcome;
        data.clipboard_changed = result.clipboard_changed;
        data.clipboard_cleanup = result.clipboard_cleanup;
        data.clipboard_ownership = result.clipboard_ownership;
        data.consumption = result.consumption;
        const auto& receipt = result.target_receipt();
        // The process start identity is compared along with the pid because a system can give an
        // ended process's pid to a new one.
        if (!receipt || receipt->pid() != identity.ownerProcessIdentifier ||
            receipt->window_id() != identity.windowID ||
            receipt->process_start_identity_decimal() != std::to_string(identity.ownerProcessStartIdentity))
            throw ActionError("Literal insertion returned without its expected exact-window receipt. Inspect "
                              "before retrying.");
        // The word follows the native outcome, as every other action's does: a host's word that
        // disagreed with its own outcome would tell the agent "completed" of a paste still unproven.
        data.outcome = result.native_outcome ? actionOutcomeWord(*result.native_outcome) : "unknown";
        // Taken from the host as given, unlike the leased operations, which derive this flag from
        // the outcome.
        data.requires_fresh_observation = result.requires_fresh_observation;
        // An error reported by the host is passed on beside the outcome and does not throw, so the
        // reply keeps both.
        if (result.error)
            data.error = ActionMessage{result.error->code(), result.error->message(), result.error->hint,
                                       result.error->cause};
        return reply_;
    }

    // The results differ only in their payload type, so this keeps the shared parts: the evidence
    // for check and the native fields for the reply. A caller that needs the payload reads it
    // itself, as select does.
    template <typename Payload> void record(const automation::UIAutomationActionResult<Payload>& result) {
        evidence_ = ActionEvidence{result.outcome, result.targetIdentity, result.selectedLeafEvidence};
        reply_.data.native_outcome = result.outcome;
        reply_.data.selected_leaf_evidence = result.selectedLeafEvidence;
    }

    // Makes the one bridge call for the operation and records its result. The optional arguments
    // were prepared by prepareAndDispatch, and each case dereferences only those its own operation
    // guarantees.
    void dispatch(const automation::WindowMutationIdentity& identity, const platform::Rect& bounds,
                  const std::optional<automation::FocusedElementIdentity>& focusedElement,
                  const std::optional<platform::Point>& mapped,
                  const std::optional<ActionExactWindow>& scrollTarget,
                  const std::optional<automation::ExactWindowDragRequest>& drag,
                  const std::optional<tovik::KeyboardChord>& chord) {
        const std::optional<std::string> snapshotId = request_.snapshot;
        switch (request_.op) {
        case DispatchedOperation::click: {
            // Validation requires exactly one of point and element, so without a mapped point the
            // element is present.
            const auto target = mapped ? automation::ClickTarget::coordinates(*mapped)
                                       : automation::ClickTarget::elementId(*request_.element);
            // The conversion is dereferenced untested because validate accepts only known click
            // kinds. No kind means a single click.
            const auto clickType = request_.kind ? *platform::fromRawValue<tovik::ClickType>(*request_.kind)
                                                 : tovik::ClickType::single;
            record(bridge_->clickWithOutcome(target, clickType, snapshotId,
                                            automation::ExactWindowClickEvidence{identity, bounds}, true));
            return;
        }
        case DispatchedOperation::type:
            // Empty text is a valid value here, while insert and select require nonempty text.
            record(bridge_->setValueWithOutcome(
                *request_.element, automation::UIElementValue::string(*request_.text), snapshotId));
            return;
        case DispatchedOperation::key:
            record(bridge_->hotkeyWithOutcome(chord->serviceKeys(), 0,
                                              automation::ExactWindowKeyboardTarget{identity, bounds, *focusedElement},
                                              request_.snapshot));
            return;
        case DispatchedOperation::select: {
            const automation::TextSelectionRequest selection{
                *request_.text, request_.prefix, request_.suffix,
                request_.selection
                    ? *platform::fromRawValue<automation::TextSelectionType>(*request_.selection)
                    : automation::TextSelectionType::text};
            // Kept in a variable because the payload's selection is still needed after record has
            // taken the shared parts.
            const auto result = bridge_->selectText(*request_.element, selection, snapshotId);
            record(result);
            reply_.data.selection = result.payload.textSelection;
            return;
        }
        case DispatchedOperation::scroll: {
            // The fields are filled by position, so their order must follow the request type. The
            // element is left empty when a point was mapped, so that only one of the two targets
            // is set.
            automation::ScrollRequest scroll{
                *platform::fromRawValue<tovik::ScrollDirection>(*request_.direction),
                *request_.amount,
                mapped ? std::optional<std::string>() : request_.element,
                mapped,
                false,
                0,
                snapshotId,
                scrollTarget,
                false};
            record(bridge_->scrollWithOutcome(scroll));
            return;
        }
        case DispatchedOperation::drag:
            record(bridge_->dragExactWindow(*drag));
            return;
        // Insertion returns from prepareAndDispatch before a lease is taken. Throwing here keeps
        // it from running inside a leased transaction if that early return is ever moved.
        case DispatchedOperation::insert:
            throw ActionError("Literal insertion must use its GUI-owned transaction.");
        }
    }

    // The six typed operations answer for the same thing: an outcome, and the snapshot's exact
    // window at its observed bounds. Its focused element and minimized state may have moved on.
    void check(const automation::WindowMutationIdentity& identity, const platform::Rect& bounds) const {
        const auto exact = evidence_.target ? evidence_.target->exactWindow() : std::nullopt;
        // A missing target leaves exact empty and is refused like a wrong one. The throw happens
        // while the lease is held, so failureReply is what finishes it.
        if (!evidence_.outcome || !exact || !exact->identity().hasSameStableReceipt(identity) ||
            !platform::exactlyEqualBounds(exact->bounds(), bounds))
            throw ActionError(
                "The action returned without its expected outcome and exact-window receipt. Inspect "
                "before retrying.");
    }

    // Builds the reply from the error and the phase, writing over what the run had stored so far.
    // Fields it does not set, such as the target receipt and the clipboard facts, keep their
    // values.
    ActionReply failureReply(const std::exception_ptr& error) {
        const ActionFailureTerms terms = actionFailureTerms(error, phase_);
        ActionResult& data = reply_.data;
        data.outcome = terms.outcome;
        data.requires_fresh_observation = terms.requiresFreshObservation;
        data.error = terms.error;
        // Without a lease flag the native fields recorded earlier stay as they are.
        if (terms.leaseFlag) {
            data.native_outcome = terms.nativeOutcome;
            data.selected_leaf_evidence = terms.selectedLeafEvidence;
            // Empty when the failure came before the lease was granted, or in a run that only
            // checks the request; the bridge is then left alone.
            if (lease_) {
                try {
                    bridge_->finishSnapshotMutation(*lease_, *terms.leaseFlag);
                    lease_.reset();
                } catch (...) {
                    // The store may still hold the snapshot open: the agent must look again.
                    data.requires_fresh_observation = true;
                }
            }
        }
        return reply_;
    }

    ActionBridge* bridge_;
    // Held by reference, so the request must outlive the run.
    const ActionRequest& request_;
    ActionReply reply_;
    // Moves only forward, from request validation through preparation to handed over.
    MutationPhase phase_ = MutationPhase::requestValidation;
    // Holds a value only from the grant of the lease until it has been finished.
    std::optional<automation::SnapshotMutationLease> lease_;
    ActionEvidence evidence_;
};

} // namespace

tovik::KeyboardChord actionKeyChord(const std::string& key, const std::vector<std::string>& modifiers) {
    std::string text;
    // The modifiers come first, each followed by a plus sign, then the key: command and shift with
    // "delete" give "command+shift+forwarddelete".
    for (const std::string& modifier : modifiers)
        text += modifier + "+";
    // The request's "delete" is the key that erases forward; the parser reads "delete" as backward.
    text += key == "delete" ? "forwarddelete" : key;
    return tovik::KeyboardChord(text);
}

ActionReply performAction(ActionBridge& bridge, const ActionRequest& request) {
    return ActionRun(&bridge, request).perform();
}

// Checks a request without reaching the desktop. An empty result means its own rules hold, not
// that the snapshot is still owned or its target usable.
std::optional<ActionReply> actionRequestRefusal(const ActionRequest& request) {
    return ActionRun(nullptr, request).refusal();
}

std::string nativeAction(tovik::bridge::TovikBridgeClient& client, const ActionRequest& request) {
    // The adapter lives only for this call, which is enough because the action has finished by the
    // time the reply is encoded.
    ActionBridgeClient bridge(client);
    return encodeReply(performAction(bridge, request));
}

} // namespace zef::client
