// Forced dismissal: one Escape, sent only once the exact dialog is proven to hold the desktop's
// keyboard focus, then one look at whether it is still there.

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogPreparedActionSteps.hpp"
#include "TovikAutomationKit/DialogPreparedActions/PreparedDialogActions.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using prepared_action_steps::dialogWindowFocusFailure;

// Both public forms turn their input into a plan naming one exact dialog, then hand it to
// executeForcedDialogDismiss, which revalidates the target, establishes window focus, checks
// keyboard focus, posts Escape through a gate and reads the dialog's presence. The request form
// runs plan and key press inside a single write operation on the global desktop scope. A result
// that returns normally is still marked dispatched but unverified, and failures carry the receipt
// of the planned target.
DialogActionResult
PreparedDialogActions::forceDismissDialog(const DialogForcedDismissExecutionRequest& request) {
    return platform::MainActor::run([&] {
        return locator_->runDialogOperation(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                return executeForcedDialogDismiss(exactForegroundDialogPlan(request.target()),
                                                  request.focus());
            });
    });
}

// With autoFocus off, establishDialogWindowFocus reads only the timeout of this policy, 5.0; the
// retry count and the space flags go unused.
DialogActionResult PreparedDialogActions::forceDismissDialog(const OptionalText& windowTitle,
                                                             const OptionalText& appName) {
    // Without automatic focus: the legacy entry never brings a window forward on its own.
    static const DialogForegroundFocusPolicy legacy{false, 5.0, 3, false, false};
    return executeForcedDialogDismiss(prepareForegroundDialogPlan(windowTitle, appName), legacy);
}

DialogActionResult
PreparedDialogActions::executeForcedDialogDismiss(const ForegroundDialogPlan& plan,
                                                  const DialogForegroundFocusPolicy& focus) {
    // Taken before the try so that the handler at the end can attach it to a failure from any
    // step.
    const DesktopActionTargetReceipt receipt = plan.targetReceipt();
    try {
        // The plan may have aged since it was resolved, so the target is checked again before
        // focus is touched.
        locator_->revalidateDialogTarget(plan.target, plan.window, plan.dialog, "forced Escape");
        platform::checkCancellation();
        establishDialogWindowFocus(plan, focus);
        try {
            platform::checkCancellation();
            if (!focusService_)
                throw TovikError::serviceUnavailable("dialog keyboard focus");
            focusService_->requireDialogGlobalKeyboardFocus(plan.target, plan.window, plan.dialog);
        } catch (const platform::CancellationError&) {
            // Without automatic focus nothing has been changed yet, so a cancellation leaves as
            // itself. With it, the desktop may already have changed, and the caller gets an
            // indeterminate failure instead.
            if (!focus.autoFocus)
                throw;
            throw dialogWindowFocusFailure(true, std::current_exception());
        } catch (...) {
            // Even a DesktopActionFailure from the keyboard check is replaced here; only its
            // description survives, as the cause.
            throw dialogWindowFocusFailure(focus.autoFocus, std::current_exception());
        }
        try {
            platform::checkCancellation();
        } catch (...) {
            // Unlike the step above, a cancellation here is wrapped in both modes: with autoFocus
            // off it becomes a refusal before dispatch.
            throw dialogWindowFocusFailure(focus.autoFocus, std::current_exception());
        }
        const DesktopActionOutcome::Delivery keyboard{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                                      DesktopActionOutcome::Delivery::Mode::foreground};
        // The Escape goes to whatever holds the keyboard when it is posted: right before it, the
        // exact dialog still does.
        std::exception_ptr focusLost;
        auto gate = platform::cg::InputGate::desktop(prepared_action_steps::dialogFocusProof(
            [&] { focusService_->requireDialogGlobalKeyboardFocus(plan.target, plan.window, plan.dialog); },
            focusLost));
        try {
            // Fails only when the run was not completed and nothing went out. If the run stops
            // after one posted event, posted() is 1 and the code goes on to report a dispatch,
            // because the dialog may already have reacted.
            if (ulmark::Element::typeKey(ulmark::SpecialKey::escape, platform::cg::EventFlags(), gate) !=
                    platform::cg::InputGate::Run::posted &&
                gate.posted() == 0)
                throw dialogWindowFocusFailure(focus.autoFocus, focusLost);
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            // The key may have gone out before the exception, so one unit is counted and the
            // outcome stays unknown, which keeps a caller from blindly sending a second Escape.
            throw DesktopActionFailure::indeterminate(
                DesktopActionOutcome::Route::local, keyboard,
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                DesktopActionOutcome::DispatchUnitCount::one(),
                "Forced dialog Escape returned without a reliable dispatch receipt.",
                "Observe the exact dialog before any retry.",
                platform::localizedDescriptionOf(std::current_exception()));
        }
        // The presence is only recorded in the details; a dialog that is still there does not turn
        // the result into a failure.
        const DialogPresence presence =
            locator_->exactWindowElementPresence(plan.target.identity(), plan.dialog);
        auto details = DialogLocator::dialogTargetDetails(plan.target);
        details["method"] = "escape";
        details["dialog_presence_after_dispatch"] = std::string(platform::rawValue(presence));
        return DialogActionResult(true, DialogActionType::dismiss, std::move(details),
                                  DesktopActionOutcome::dispatchedUnverified(
                                      DesktopActionOutcome::Route::local, keyboard,
                                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      DesktopActionOutcome::DispatchUnitCount::one()),
                                  receipt, plan.target.identity(), plan.target.bounds(),
                                  plan.target.focusedElement(), plan.resolvedTarget);
    } catch (const DesktopActionFailure& failure) {
        // Only DesktopActionFailure gains the receipt; a cancellation or other error from the
        // early steps passes through unchanged.
        throw failure.attributed(receipt);
    }
}

} // namespace tovik::automation
