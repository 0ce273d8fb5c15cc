// Background input into one exact dialog field: its value and caret are written through
// accessibility, without activating the application and without a key, then read back.

#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogPreparedActionSteps.hpp"
#include "TovikAutomationKit/DialogPreparedActions/PreparedDialogActions.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"

namespace tovik::automation {

using prepared_action_steps::admitDialogInput;
using prepared_action_steps::isSecureDialogField;

namespace {

using BackgroundEditError = PreparedDialogActions::DialogBackgroundTextEditError;

constexpr DesktopActionOutcome::Delivery kBackgroundValueDelivery{
    DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
    DesktopActionOutcome::Delivery::Mode::background};
const std::string kReadExactFieldHint = "Read the exact dialog field before retrying.";

DesktopActionFailure backgroundRefusal(DesktopActionOutcome::RefusalReason reason, std::string message,
                                       std::string hint, std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::move(cause),
                                                    std::nullopt);
}

DesktopActionFailure backgroundUnverified(std::int64_t units, std::string message,
                                          std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::dispatchedUnverified(
        DesktopActionOutcome::Route::local, kBackgroundValueDelivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::make(std::max<std::int64_t>(units, 1)), std::move(message),
        kReadExactFieldHint, std::move(cause));
}

DesktopActionFailure backgroundIndeterminate(std::int64_t units, std::string message) {
    return DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::local, kBackgroundValueDelivery,
                                               DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                               DesktopActionOutcome::DispatchUnitCount::make(units),
                                               std::move(message), kReadExactFieldHint, std::nullopt);
}

// The field's reads and writes go to its application: on its read lane when made on the main
// actor.
std::optional<std::string> backgroundFieldValue(const ulmark::Element& field) {
    const auto value = DialogAXReadRunner::offMainActor(field.underlyingElement.pid(),
                                                        [field] { return field.rawAttributeValue("AXValue"); });
    return value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt;
}

std::optional<platform::Range> backgroundFieldSelection(const ulmark::Element& field) {
    const auto range = TextSelectionRange::make(DialogAXReadRunner::offMainActor(
        field.underlyingElement.pid(), [field] { return field.rawAttributeValue("AXSelectedTextRange"); }));
    return range ? std::optional<platform::Range>(platform::Range{range->location(), range->length()})
                 : std::nullopt;
}

bool backgroundFieldSettable(const ulmark::Element& field, const std::string& attribute) {
    return DialogAXReadRunner::offMainActor(field.underlyingElement.pid(),
                                            [field, attribute] { return field.isAttributeSettable(attribute); });
}

} // namespace

std::string PreparedDialogActions::DialogBackgroundTextEditError::domain() const {
    return "TovikAutomationKit.DialogService.DialogBackgroundTextEditError";
}

std::int64_t PreparedDialogActions::DialogBackgroundTextEditError::code() const {
    return static_cast<std::int64_t>(platform::caseIndex(kind_));
}

PreparedDialogActions::DialogBackgroundTextEdit
PreparedDialogActions::backgroundDialogTextEdit(const OptionalText& currentValue,
                                                const std::optional<platform::Range>& selectedRange,
                                                const std::string& replacement, bool clearExisting) {
    const std::int64_t inserted = platform::text::utf16Length(replacement);
    if (clearExisting)
        return DialogBackgroundTextEdit{replacement, platform::Range{inserted, 0}};
    if (!currentValue)
        throw BackgroundEditError(BackgroundEditError::Kind::currentValueUnavailable);
    const std::string& current = *currentValue;
    if (replacement.empty())
        return DialogBackgroundTextEdit{
            current, selectedRange.value_or(platform::Range{platform::text::utf16Length(current), 0})};
    if (!selectedRange)
        throw BackgroundEditError(BackgroundEditError::Kind::selectionUnavailable);
    const platform::Range range = *selectedRange;
    const std::int64_t length = platform::text::utf16Length(current);
    // Both ends must fall inside the value and between two scalars (never inside a pair).
    const auto begin = range.location >= 0 && range.length >= 0 && range.location <= length &&
                               range.length <= length - range.location
                           ? platform::text::utf8Offset(current, range.location)
                           : std::nullopt;
    const auto end =
        begin ? platform::text::utf8Offset(current, range.location + range.length) : std::nullopt;
    if (!begin || !end)
        throw BackgroundEditError(BackgroundEditError::Kind::invalidSelection);
    std::string value = current;
    value.replace(static_cast<std::size_t>(*begin), static_cast<std::size_t>(*end - *begin), replacement);
    return DialogBackgroundTextEdit{std::move(value), platform::Range{range.location + inserted, 0}};
}

namespace {

std::optional<platform::Value> backgroundDialogCursorDispatchValue(
    const PreparedDialogActions::DialogBackgroundEditDispatchPlan& dispatchPlan,
    const platform::Range& cursorRange, const std::function<bool()>& isCursorSettable) {
    if (!dispatchPlan.placesCursor)
        return std::nullopt;
    const std::string hint = "Use an explicitly foreground input workflow for this field.";
    if (!isCursorSettable())
        throw backgroundRefusal(
            DesktopActionOutcome::RefusalReason::operationUnsupported,
            "The exact dialog field cannot establish its required cursor range through Accessibility.", hint);
    const auto box = platform::ValueBox::make(platform::BoxType::cfRange, cursorRange);
    if (!box)
        throw backgroundRefusal(
            DesktopActionOutcome::RefusalReason::operationUnsupported,
            "The exact dialog cursor range could not be encoded before background dispatch.", hint);
    return platform::Value::box(*box);
}

void setDialogSelectedTextRange(const platform::Value& value, const ulmark::Element& on,
                                std::int64_t priorSubmittedUnitCount) {
    bool accepted = false;
    try {
        accepted = DialogAXReadRunner::offMainActor(on.underlyingElement.pid(), [value, on] {
            return on.setValue(ulmark::AttributeWriteValue(value), "AXSelectedTextRange");
        });
    } catch (const TovikError& error) {
        // Not answered in time: it may still land.
        if (!error.is<TovikError::Timeout>())
            throw;
    }
    if (!accepted)
        throw backgroundIndeterminate(
            priorSubmittedUnitCount + 1,
            "Dialog AXValue changed, but cursor placement returned without acceptance evidence.");
}

} // namespace

DialogActionResult PreparedDialogActions::backgroundDialogInputResult(
    const DialogInputExecutionRequest& request, const ForegroundDialogPlan& plan,
    const ulmark::Element& field, const DesktopActionOutcome& outcome,
    const DialogBackgroundInputVerification& verification) const {
    auto details = dialogInputDetails(plan, field, platform::text::graphemeCount(request.text()),
                                      request.clearExisting(), verification.valueVerified, request.focus());
    details["delivery_mode"] = "background";
    details["delivery_mechanism"] = "accessibility_value";
    details["focus_applied"] = "false";
    details["cursor_updated"] = platform::text::describe(verification.cursorUpdated);
    return DialogActionResult(true, DialogActionType::enterText, std::move(details), outcome,
                              plan.targetReceipt(), plan.target.identity(), plan.target.bounds(),
                              plan.target.focusedElement(), plan.resolvedTarget);
}

DialogActionResult PreparedDialogActions::enterText(const DialogInputExecutionRequest& request) {
    return platform::MainActor::run([&] {
        return locator_->runDialogOperation(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                const ForegroundDialogPlan plan = exactForegroundDialogPlan(request.target());
                try {
                    const ClipboardPasteInput pasteInput = admitDialogInput(plan);
                    const ulmark::Element field =
                        exactDialogInputField(plan.dialog, request.fieldIdentifier());
                    return executeBackgroundDialogInput(request, plan, field);
                } catch (const DesktopActionFailure& failure) {
                    throw failure.attributed(plan.targetReceipt());
                }
            });
    });
}

DialogActionResult
PreparedDialogActions::executeBackgroundDialogInput(const DialogInputExecutionRequest& request,
                                                    const ForegroundDialogPlan& plan,
                                                    const ulmark::Element& retainedField) {
    logger_.info("Entering text into exact dialog field with background AXValue delivery");
    platform::checkCancellation();
    locator_->revalidateDialogTarget(plan.target, plan.window, plan.dialog,
                                     "background dialog input planning");
    ulmark::Element field = reproveDialogInputField(plan, retainedField, true, request.fieldIdentifier());
    const DesktopActionOutcome unchanged =
        DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local);
    if (request.text().empty() && !request.clearExisting())
        return backgroundDialogInputResult(request, plan, field, unchanged, {false, false});
    if (isSecureDialogField(field))
        throw backgroundRefusal(
            DesktopActionOutcome::RefusalReason::operationUnsupported,
            "Exact background dialog input cannot set a secure text field through Accessibility.",
            "Use an explicitly foreground input workflow for secure text.");
    if (!backgroundFieldSettable(field, "AXValue"))
        throw backgroundRefusal(
            DesktopActionOutcome::RefusalReason::operationUnsupported,
            "The exact dialog field does not expose a settable AXValue.",
            "Choose a settable text field or use an explicitly foreground input workflow.");

    const auto value = backgroundFieldValue(field);
    const auto selection = backgroundFieldSelection(field);
    DialogBackgroundTextEdit edit;
    try {
        edit = backgroundDialogTextEdit(value, selection, request.text(), request.clearExisting());
    } catch (const DialogBackgroundTextEditError& error) {
        throw backgroundRefusal(DesktopActionOutcome::RefusalReason::targetUnavailable,
                                "The exact dialog field did not expose a stable background text selection.",
                                "Refresh the dialog field or use clear-existing background input.",
                                error.localizedDescription());
    }
    if (backgroundFieldValue(field) != value ||
        (!request.clearExisting() && backgroundFieldSelection(field) != selection))
        throw backgroundRefusal(
            DesktopActionOutcome::RefusalReason::targetUnavailable,
            "The exact dialog field value or selection changed before background dispatch.",
            "Read the field again and retry against its current selection.");

    DialogBackgroundEditDispatchPlan dispatch;
    dispatch.valueAlreadyApplied = value == edit.value;
    const bool caretMatches = selection == edit.cursorRange;
    if (dispatch.valueAlreadyApplied && caretMatches) {
        platform::checkCancellation();
        return backgroundDialogInputResult(request, plan, field, unchanged, {true, false});
    }
    dispatch.placesCursor = !caretMatches;
    dispatch.writesValueOnly = !dispatch.valueAlreadyApplied && caretMatches;
    const auto caret = backgroundDialogCursorDispatchValue(
        dispatch, edit.cursorRange, [&] { return backgroundFieldSettable(field, "AXSelectedTextRange"); });

    std::int64_t units = 0;
    if (!dispatch.valueAlreadyApplied) {
        platform::checkCancellation();
        bool accepted = false;
        try {
            accepted = DialogAXReadRunner::offMainActor(field.underlyingElement.pid(), [field, value = edit.value] {
                return field.setValue(ulmark::AttributeWriteValue(platform::Value::string(value)), "AXValue");
            });
        } catch (const TovikError& error) {
            // Not answered in time: it may still land.
            if (!error.is<TovikError::Timeout>())
                throw;
        }
        if (!accepted)
            throw backgroundIndeterminate(
                1, "Background dialog AXValue delivery returned without acceptance evidence.");
        units = 1;
    }
    if (caret) {
        if (platform::isCancelled()) {
            if (units == 0)
                throw backgroundRefusal(DesktopActionOutcome::RefusalReason::requestCancelled,
                                        "Background dialog cursor placement was cancelled before dispatch.",
                                        "Submit a new request only if the input is still wanted.");
            throw backgroundUnverified(
                units, "Background dialog AXValue was accepted before cursor placement was cancelled.");
        }
        setDialogSelectedTextRange(*caret, field, units);
        units += 1;
    }

    try {
        platform::checkCancellation();
        locator_->revalidateDialogTarget(plan.target, plan.window, plan.dialog,
                                         "background dialog AXValue postcondition");
        field = reproveDialogInputField(plan, retainedField, true, request.fieldIdentifier());
    } catch (...) {
        throw backgroundUnverified(
            units, "Background dialog input was accepted, but its exact target changed during verification.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
    if (backgroundFieldValue(field) != edit.value)
        throw backgroundUnverified(
            units, "Background dialog input was accepted, but the retained AXValue did not match.");
    if (!dispatch.writesValueOnly && backgroundFieldSelection(field) != edit.cursorRange)
        throw backgroundUnverified(
            units, "Background dialog input was accepted, but its cursor range did not match.");
    return backgroundDialogInputResult(
        request, plan, field,
        DesktopActionOutcome::dispatchedUnverified(
            DesktopActionOutcome::Route::local, kBackgroundValueDelivery,
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::make(units)),
        {true, dispatch.placesCursor});
}

} // namespace tovik::automation
