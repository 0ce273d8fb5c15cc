/*
 * Puts keyboard focus on one element or one point of an exact window and returns a receipt for the
 * element that took it. The element path runs an action-only plan whose steps share slots:
 * preparation matches the live element to the snapshot, the focus step records what the driver
 * reported, and a final step reads the element again. Its reads of the live element run on a lane
 * for the owning process. The pixel path hands the point to an executor and validates the window
 * before and after it. On both, a failed check after dispatch is told differently from one before
 * it.
 */
#include <memory>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceSupport.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using namespace click_service_detail;

namespace {

// What the steps of one exact-element focus hand each other.
struct ExactFocusSlots {
    // Found once in prepare and reused by the later steps, so the element that was checked is also
    // the one focused and read back.
    std::optional<AutomationElement> element;
    // Built from the snapshot's data and not from the live element, which is what makes comparing
    // the two meaningful.
    std::optional<FocusedElementIdentity> expectedReceipt;
    // Set only after the driver's report has passed validation, so an empty value means that no
    // focus was confirmed.
    std::optional<FocusedElementIdentity> dispatchedReceipt;
};

} // namespace

// Compares process, then window, then position, and the first mismatch decides the error.
void ClickService::validateFocusedElement(const FocusedElementIdentity& focusedElement,
                                          const UIAutomationTarget::ExactWindow& exactWindow) {
    const auto& identity = exactWindow.identity();
    if (focusedElement.processIdentifier != identity.ownerProcessIdentifier)
        throw FocusedElementReceiptError::processMismatch();
    if (focusedElement.windowID != identity.windowID)
        throw FocusedElementReceiptError::windowMismatch();
    // Only the centre of the element is tested. In a window spanning x 100 to 500, a frame at x
    // 460 with width 60 has its centre at 490 and passes although its right edge is at 520; at x
    // 480 the centre is 510 and it is rejected.
    if (!exactWindow.bounds().contains(
            platform::Point{focusedElement.frame.midX(), focusedElement.frame.midY()}))
        throw FocusedElementReceiptError::elementOutsideWindow();
}

UIAutomationActionResult<FocusedElementIdentity>
ClickService::focusExactElementWithOutcome(const ClickTarget& target, const std::string& snapshotId,
                                           const WindowMutationIdentity& expectedWindowIdentity,
                                           const platform::Rect& expectedWindowBounds) const {
    // Runs before a plan is built. Bounds must be exactly equal, and an identity without captured
    // bounds is let through.
    if (expectedWindowIdentity.capturedBounds &&
        !platform::exactlyEqualBounds(*expectedWindowIdentity.capturedBounds, expectedWindowBounds))
        throw TovikError::snapshotStale(
            "Exact-window receipt bounds do not match the captured window identity");
    // No element is focused yet, so the last argument is empty. The window is built again with the
    // receipt once the plan has run.
    const UIAutomationTarget::ExactWindow exactWindow(expectedWindowIdentity, expectedWindowBounds,
                                                      std::nullopt);
    const auto trimmedSnapshot = clickTrimmedSnapshotId(snapshotId);
    const DesktopOperationPlan::CaptureReceipt receipt(
        trimmedSnapshot, std::nullopt, UIAutomationTarget::exactWindow(exactWindow), std::nullopt);
    const auto exactTarget = UIAutomationTarget::exactWindow(exactWindow);
    const std::int32_t ownerPid = expectedWindowIdentity.ownerProcessIdentifier;
    // Shared ownership also keeps the slots alive for lane work that is still running after a
    // time-out.
    auto slots = std::make_shared<ExactFocusSlots>();
    // The element's reads and its focus are the owner's to answer: on its lane, with a copy of
    // this service, since work left behind by the time-out may outlive the caller.
    const auto self = std::make_shared<const ClickService>(*this);
    // Passed to the lanes along with the process number, since the number alone could later belong
    // to another process.
    const std::optional<std::uint64_t> ownerStart = expectedWindowIdentity.ownerProcessStartIdentity;

    // Called in prepare and again right before the focus is admitted, because the process or
    // window can change between the two.
    const auto requireGenerationAndWindow = [self, exactTarget] {
        self->requireClickTargetStillHolds(exactTarget, true);
    };
    // The live element must still be the snapshot's element, inside the exact window.
    const auto requireObservedReceipt = [exactWindow](const AutomationElement& element,
                                                      const FocusedElementIdentity& expected) {
        // A live element that yields no identity cannot be tied to a window, so it fails here and
        // is not assumed to match.
        const auto observed = element.focusedElementIdentity();
        if (!observed)
            throw FocusedElementReceiptError::missingWindowIdentifier();
        validateFocusedElement(*observed, exactWindow);
        FocusedElementReceiptResolver::validate(*observed, expected, KeyboardFocusValidationPhase::initial);
    };

    // This outer part runs while the caller waits, so it may use this. The closure given to the
    // lane captures self instead, because it may run on after the caller has left.
    const auto prepare = [this, self, target, snapshotId, trimmedSnapshot, ownerPid, ownerStart, exactWindow,
                          receipt, slots, requireGenerationAndWindow, requireObservedReceipt] {
        validateSnapshotTarget(target, snapshotId, ownerPid, exactWindow.identity().windowID, receipt);
        requireGenerationAndWindow();
        // What the snapshot says is read here, the live element on the owner's lane.
        const auto search = clickElementSearch(target, trimmedSnapshot, ownerPid);
        // A target that gives nothing to search for is rejected before the owner's lane is
        // entered.
        if (!search)
            throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
        // Stays empty if the snapshot ID is blank or has no stored result. The lane work below
        // reports that as a stale element.
        const auto result =
            trimmedSnapshot ? snapshotManager_->getDetectionResult(*trimmedSnapshot) : std::nullopt;
        InputTargetLane::run(
            ownerPid, ownerStart, "Exact-element focus",
            [self, target, search = *search, ownerPid, result, slots,
             requireObservedReceipt](InputTargetLane::Gate&) {
                // The live lookup comes before the snapshot result is tested, so an element that
                // cannot be found is reported as missing even if the snapshot is gone too.
                auto element = self->resolveClickElement(search, ownerPid);
                if (!element)
                    throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
                if (!result)
                    throw ActionInputError::staleElement();
                // Looks up the snapshot's own record of the element, by ID or by the same query.
                // Any other kind of target gives nothing and ends as stale.
                const auto detected =
                    target.is<ClickTarget::ElementId>()
                        ? result->elements.findById(target.as<ClickTarget::ElementId>()->value)
                    : target.is<ClickTarget::Query>()
                        ? resolveTargetElement(target.as<ClickTarget::Query>()->value, *result)
                        : std::nullopt;
                // The expected receipt needs both the detected element and the window it was
                // captured in, so lacking either makes it impossible to build.
                if (!detected || !result->metadata.windowContext)
                    throw ActionInputError::staleElement();
                const auto expected =
                    FocusedElementReceiptResolver::receipt(*detected, *result->metadata.windowContext);
                // Must pass before the slots are filled. If it throws, they stay empty and the
                // focus step refuses to run.
                requireObservedReceipt(*element, expected);
                slots->element = std::move(element);
                slots->expectedReceipt = expected;
                return true;
            });
    };

    const auto focus = [self, slots, exactWindow, ownerPid, ownerStart, requireGenerationAndWindow,
                        requireObservedReceipt] {
        // Guards the dereferences inside the lane work below.
        if (!slots->element || !slots->expectedReceipt)
            throw TovikError::operationError("Exact focus target was not prepared");
        return InputTargetLane::run(
            ownerPid, ownerStart, "Exact-element focus",
            [self, slots, exactWindow, requireGenerationAndWindow,
             requireObservedReceipt](InputTargetLane::Gate& gate) {
                const AutomationElement& element = *slots->element;
                // Asked before the driver is called, so an element that cannot take focus this way
                // fails with nothing attempted.
                if (!element.isAttributeSettable("AXFocused"))
                    throw FocusedElementReceiptError::focusedAttributeNotSettable();
                // The driver gets the final checks as a callback. Time has passed since prepare,
                // so the window, the generation and the element's identity are all compared again.
                auto action = self->actionInputDriver_->focusForClick(element, [&] {
                    requireGenerationAndWindow();
                    requireObservedReceipt(element, *slots->expectedReceipt);
                    platform::checkCancellation();
                    // Admission comes last, after the cancellation check, so a cancelled or
                    // outdated focus is stopped before it is admitted.
                    InputTargetLane::admit(&gate);
                });
                // The driver's return alone is not taken as proof; it must also name the element
                // that received the focus.
                const auto& focused = action.focusedElement();
                if (!focused)
                    throw FocusedElementReceiptError::focusNotConfirmed();
                // The reported element has to lie in the exact window and match the snapshot's
                // receipt, which catches focus landing on a neighbouring element.
                validateFocusedElement(*focused, exactWindow);
                FocusedElementReceiptResolver::validate(*focused, *slots->expectedReceipt,
                                                        KeyboardFocusValidationPhase::initial);
                // Stored after both validations, since the final step and the returned result rely
                // on this value.
                slots->dispatchedReceipt = focused;
                return action;
            });
    };

    const auto postvalidate = [self, slots, exactWindow, exactTarget, ownerPid,
                               ownerStart](const UIInputExecutionResult& result) {
        // One try surrounds all the checks, so the handler can decide in a single place how a
        // failure is told.
        try {
            // The generation and the window are confirmed before the element is read, so that a
            // replaced process or a changed window is named as the cause.
            if (!self->processGenerationHolds(exactTarget))
                throw InputDeliveryIndeterminateError(
                    InputDeliveryIndeterminateError::Operation::click, 1,
                    "The target process changed generation before completion "
                    "validation",
                    std::nullopt);
            if (!self->exactWindowIdentityValidator_(exactWindow.identity(), exactWindow.bounds()))
                throw InputDeliveryIndeterminateError(
                    InputDeliveryIndeterminateError::Operation::click, std::nullopt,
                    "The exact window changed before completion validation", std::nullopt);
            if (!slots->element || !slots->dispatchedReceipt)
                throw FocusedElementReceiptError::focusNotConfirmed();
            // The element says itself whether it holds the focus: read on the owner's lane.
            ApplicationReadLane::run(ownerPid, ownerStart, InputTargetLane::kSeconds,
                                     "The focused element of application PID " +
                                         platform::text::describe(ownerPid),
                                     [slots, exactWindow] {
                                         // Anything other than true counts as unconfirmed.
                                         if (slots->element->isFocused() != true)
                                             throw FocusedElementReceiptError::focusNotConfirmed();
                                         const auto live = slots->element->focusedElementIdentity();
                                         if (!live)
                                             throw FocusedElementReceiptError::focusNotConfirmed();
                                         validateFocusedElement(*live, exactWindow);
                                         // Compared with the receipt recorded at dispatch, which
                                         // was itself matched to the snapshot, so this shows that
                                         // the focus is still on the same element.
                                         FocusedElementReceiptResolver::validate(
                                             *live, *slots->dispatchedReceipt,
                                             KeyboardFocusValidationPhase::initial);
                                         return true;
                                     });
        } catch (...) {
            // Without a dispatched mutation the original error is accurate and passes on. With
            // one, it is wrapped with the outcome so that the caller learns the focus may have
            // moved.
            if (!result.outcome.dispatchState().mutationDispatched())
                throw;
            throw clickPostDispatchFailure(result.outcome,
                                           "Element focus was dispatched, but its exact receipt could not be "
                                           "revalidated",
                                           std::current_exception());
        }
    };

    // The strategy is fixed to actionOnly here and in the routing callback, so the input policy
    // that executeClick consults plays no part in a focus.
    const DesktopOperationPlan plan(
        UIInputVerb::click, clickPlanSelector(target), receipt, UIInputStrategy::actionOnly, prepare,
        std::function<DesktopOperationPlan::Routing()>([] {
            return DesktopOperationPlan::Routing{UIInputStrategy::actionOnly, std::nullopt};
        }),
        DesktopOperationPlan::ActionRoute(focus),
        DesktopOperationPlan::SynthesisRoute([]() -> DesktopActionOutcome {
            // The plan still takes a synthesis route, so this one only throws. The return type is
            // spelled out because a body with no return would otherwise deduce void.
            throw TovikError::serviceUnavailable(
                "Exact semantic focus never falls back to synthetic pointer input");
        }),
        postvalidate, [](const UIInputExecutionResult&) {}, operationFinalizer_);
    const auto result = desktopOperationExecutor_->execute(plan);
    // Protects the dereferences below in case the plan finishes without the focus step having
    // stored a receipt.
    if (!slots->dispatchedReceipt)
        throw FocusedElementReceiptError::focusNotConfirmed();
    // The same window as before, now carrying the focused element, so the returned target identity
    // names both.
    const UIAutomationTarget::ExactWindow focusedWindow(expectedWindowIdentity, expectedWindowBounds,
                                                        slots->dispatchedReceipt);
    return UIAutomationActionResult<FocusedElementIdentity>(*slots->dispatchedReceipt, result.outcome,
                                                            DesktopTargetIdentity(focusedWindow));
}

// Makes no plan and runs no finalizer itself; the injected executor does the focusing, and this
// method checks what surrounds it.
UIAutomationActionResult<FocusedElementIdentity>
ClickService::focusExactWindowPixelOwned(platform::Point at,
                                         const UIAutomationTarget::ExactWindow& exactWindow) const {
    const auto& identity = exactWindow.identity();
    // Nothing has been sent at this point, so a stale window can honestly be a pre-dispatch
    // refusal. The attribution names the process, its start identity and the window that were
    // meant.
    if (!exactWindowIdentityValidator_(identity, exactWindow.bounds()))
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            "Pixel-focus exact-window receipt is stale.", std::nullopt, std::nullopt, std::nullopt)
            .attributed(DesktopActionTargetReceipt{identity.ownerProcessIdentifier,
                                                   identity.ownerProcessStartIdentity, identity.windowID});
    const auto action = exactWindowPixelFocusExecutor_(at, exactWindow);
    const auto& outcome = action.outcome();
    // The executor has already acted, so a missing receipt leaves the result unknown, not refused.
    // The delivery and unit count are taken from its outcome to keep what is known about the
    // input.
    if (!action.focusedElement())
        throw DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, outcome.delivery(),
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            outcome.dispatchState().unitCount(),
            "Pixel focus completed without an exact focused-element receipt.",
            "Observe the exact target before deciding whether to retry typing.", std::nullopt);
    try {
        validateFocusedElement(*action.focusedElement(), exactWindow);
        // The same test as at the top, repeated because the window may have moved or closed while
        // the input was delivered.
        if (!exactWindowIdentityValidator_(identity, exactWindow.bounds()))
            throw TovikError::snapshotStale("Pixel-focus exact-window receipt changed after dispatch");
    } catch (...) {
        // Either failure above is wrapped with the outcome, so that the caller knows input went
        // out before the check failed.
        throw clickPostDispatchFailure(
            outcome, "Pixel focus was dispatched, but its exact target could not be revalidated",
            std::current_exception());
    }
    // The focused element is returned as the value, while the target identity describes the window
    // as it was passed in.
    return UIAutomationActionResult<FocusedElementIdentity>(*action.focusedElement(), outcome,
                                                            DesktopTargetIdentity(exactWindow));
}

} // namespace tovik::automation
