// Keyboard input into one dialog field: the target, the field and the focus are proven again
// before and after every step that sends keys, and no failure after a key claims that nothing
// happened.

#include <chrono>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogPreparedActionSteps.hpp"
#include "TovikAutomationKit/DialogPreparedActions/PreparedDialogActions.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"

namespace tovik::automation {

using prepared_action_steps::admitDialogInput;
using prepared_action_steps::isSecureDialogField;

namespace {

using InputDelivery = DesktopActionOutcome::Delivery;

constexpr InputDelivery kKeyboardDelivery{InputDelivery::Mechanism::globalEvents,
                                          InputDelivery::Mode::foreground};
constexpr InputDelivery kFieldFocusDelivery{InputDelivery::Mechanism::accessibilityAction,
                                            InputDelivery::Mode::foreground};
const std::string kFieldFocusHint = "Refresh the dialog and select one exact field before retrying.";
const std::string kObserveFieldHint = "Observe the exact dialog and field before retrying.";
const std::string kReadFieldHint = "Read the retained dialog field before any retry.";

std::optional<DesktopActionOutcome::DispatchUnitCount> inputUnits(std::int64_t units) {
    return DesktopActionOutcome::DispatchUnitCount::make(units);
}

DesktopActionFailure inputUnverified(const InputDelivery& delivery, std::int64_t units, std::string message,
                                     std::string hint, std::optional<std::string> cause) {
    return DesktopActionFailure::dispatchedUnverified(
        DesktopActionOutcome::Route::local, delivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, inputUnits(units),
        std::move(message), std::move(hint), std::move(cause));
}

DesktopActionFailure inputIndeterminate(const InputDelivery& delivery, std::int64_t units,
                                        std::string message, std::string hint,
                                        std::optional<std::string> cause) {
    return DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::local, delivery,
                                               DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                               inputUnits(units), std::move(message), std::move(hint),
                                               std::move(cause));
}

DesktopActionFailure inputRefusal(std::string message, std::string hint, std::optional<std::string> cause) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::move(hint), std::move(cause), std::nullopt);
}

std::string currentInputCause() {
    return platform::localizedDescriptionOf(std::current_exception());
}

// A key step that failed after it may have reached the application.
template <typename F> void sendDialogKeys(std::int64_t units, F&& send) {
    try {
        send();
    } catch (...) {
        throw inputIndeterminate(kKeyboardDelivery, units,
                                 "Dialog keyboard input failed after delivery may have started.",
                                 kReadFieldHint, currentInputCause());
    }
}

} // namespace

bool prepared_action_steps::isSecureDialogField(const ulmark::Element& field) {
    return DialogAXReadRunner::offMainActor(field.underlyingElement.pid(), [field] {
        return field.role() == "AXSecureTextField" || field.subrole() == "AXSecureTextField";
    });
}

platform::cg::InputGate::Proof prepared_action_steps::dialogFocusProof(std::function<void()> validate,
                                                                       std::exception_ptr& lost) {
    return [validate = std::move(validate), &lost](const platform::cg::Event&) -> std::optional<std::string> {
        try {
            validate();
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            lost = std::current_exception();
            return platform::localizedDescriptionOf(lost);
        }
        return std::nullopt;
    };
}

ulmark::Element PreparedDialogActions::reproveDialogInputField(const ForegroundDialogPlan& plan,
                                                               const ulmark::Element& retained,
                                                               bool exactFieldSelection,
                                                               const OptionalText& identifier) const {
    const ulmark::Element fresh = exactFieldSelection ? exactDialogInputField(plan.dialog, identifier)
                                                      : locator_->textField(plan.dialog, identifier);
    if (fresh != retained ||
        DialogLocator::rawElementPresence(retained, plan.dialog) != DialogPresence::present)
        throw inputRefusal("Prepared dialog input field changed before keyboard delivery.",
                           "List the dialog again and prepare a fresh exact action.", std::nullopt);
    return fresh;
}

ClipboardPasteInput
prepared_action_steps::admitDialogInput(const PreparedDialogActions::ForegroundDialogPlan& plan) {
    // Text entered into a dialog of the receiver of a pending paste could show its payload in the
    // receiver's field (a dialog's own field may be that receiver).
    return ClipboardPasteInput::admit(plan.target.identity().processIdentity());
}

DialogActionResult PreparedDialogActions::enterText(const std::string& text,
                                                    const OptionalText& fieldIdentifier, bool clearExisting,
                                                    const OptionalText& windowTitle,
                                                    const OptionalText& appName) {
    return enterText(
        DialogLegacyInputExecutionRequest(text, fieldIdentifier, clearExisting, windowTitle, appName,
                                          DialogForegroundFocusPolicy{true, 5.0, 3, false, false}));
}

DialogActionResult PreparedDialogActions::enterText(const DialogLegacyInputExecutionRequest& request) {
    return platform::MainActor::run([&] {
        return locator_->runDialogOperation(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                ForegroundDialogPlan plan =
                    prepareForegroundDialogPlan(request.windowTitle(), request.appName());
                const ClipboardPasteInput pasteInput = admitDialogInput(plan);
                ulmark::Element field = locator_->textField(plan.dialog, request.fieldIdentifier());
                return executeDialogInput(RetainedDialogInputPlan{
                    request.text(), request.fieldIdentifier(), request.clearExisting(), request.focus(),
                    std::move(plan), std::move(field), false, false});
            });
    });
}

DialogActionResult
PreparedDialogActions::enterTextForegroundCompatible(const DialogInputExecutionRequest& request) {
    return platform::MainActor::run([&] {
        return locator_->runDialogOperation(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                ForegroundDialogPlan plan = exactForegroundDialogPlan(request.target());
                const DesktopActionTargetReceipt receipt = plan.targetReceipt();
                try {
                    const ClipboardPasteInput pasteInput = admitDialogInput(plan);
                    ulmark::Element field = exactDialogInputField(plan.dialog, request.fieldIdentifier());
                    return executeDialogInput(RetainedDialogInputPlan{
                        request.text(), request.fieldIdentifier(), request.clearExisting(), request.focus(),
                        std::move(plan), std::move(field), true, true});
                } catch (const DesktopActionFailure& failure) {
                    throw failure.attributed(receipt);
                }
            });
    });
}

void PreparedDialogActions::logDialogInput(const RetainedDialogInputPlan& plan) const {
    logger_.info("Entering text into dialog field");
    logger_.debug("Text length: {} chars, clear existing: {}", platform::text::graphemeCount(plan.text),
                  plan.clearExisting);
    if (plan.fieldIdentifier)
        logger_.debug("Target field: {}", *plan.fieldIdentifier);
}

bool PreparedDialogActions::focusTextFieldForInput(const ulmark::Element& field) const {
    // Every read and change goes to the field's application, on its read lane when made on the
    // main actor; a change it does not answer in time may still land.
    const std::int32_t pid = field.underlyingElement.pid();
    const auto isFocused = [pid, field] {
        return DialogAXReadRunner::offMainActor(pid, [field] { return field.isFocused() == true; });
    };
    if (isFocused())
        return false;
    // A focus write the application answers with an error went out all the same: it may land.
    bool focusAnswered = false;
    const auto focusWritten = [pid, field, &focusAnswered] {
        if (!DialogAXReadRunner::offMainActor(pid, [field] { return field.isAttributeSettable("AXFocused"); }))
            return false;
        try {
            const bool accepted = DialogAXReadRunner::offMainActor(pid, [field] {
                return field.setValue(ulmark::AttributeWriteValue(platform::Value::boolean(true)), "AXFocused");
            });
            focusAnswered = !accepted;
            return accepted;
        } catch (const TovikError& error) {
            if (!error.is<TovikError::Timeout>())
                throw;
            throw inputIndeterminate(kFieldFocusDelivery, 1,
                                     "Dialog field focus mutation was not answered in time and may have landed.",
                                     kFieldFocusHint, error.localizedDescription());
        }
    };
    if (focusWritten()) {
        if (isFocused())
            return true;
        throw inputUnverified(kFieldFocusDelivery, 1,
                              "Dialog field focus mutation was accepted but focus did not remain verified.",
                              kFieldFocusHint, std::nullopt);
    }
    if (DialogAXReadRunner::offMainActor(pid, [field] { return field.isActionSupported("AXPress"); })) {
        try {
            DialogAXReadRunner::offMainActor(pid, [field] {
                field.performAction("AXPress");
                return true;
            });
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            throw inputIndeterminate(kFieldFocusDelivery, 1,
                                     "Dialog field focus action failed after AXPress may have started.",
                                     kFieldFocusHint, currentInputCause());
        }
        if (isFocused())
            return true;
        throw inputUnverified(kFieldFocusDelivery, 1,
                              "Dialog field focus action was accepted but focus remained unverified.",
                              kFieldFocusHint, std::nullopt);
    }
    if (focusAnswered) {
        if (isFocused())
            return true;
        throw inputIndeterminate(kFieldFocusDelivery, 1,
                                 "Dialog field focus write was answered with an error and may have landed; no "
                                 "key was sent.",
                                 kFieldFocusHint, std::nullopt);
    }
    throw inputRefusal("Dialog text field did not confirm focus before keyboard dispatch.", kFieldFocusHint,
                       std::nullopt);
}

namespace {

void checkDialogInputCancellation(std::int64_t dispatchedUnits) {
    try {
        platform::checkCancellation();
    } catch (const platform::CancellationError&) {
        if (dispatchedUnits < 1)
            throw;
        throw inputIndeterminate(kKeyboardDelivery, dispatchedUnits,
                                 "Dialog keyboard input was cancelled after delivery started.",
                                 kReadFieldHint, currentInputCause());
    }
}

DesktopActionFailure dialogDispatchFocusFailure(bool focusMutationDispatched,
                                                std::int64_t dispatchedKeyboardUnits,
                                                const std::exception_ptr& cause) {
    const std::string description = platform::localizedDescriptionOf(cause);
    if (dispatchedKeyboardUnits > 0)
        return inputUnverified(kKeyboardDelivery, dispatchedKeyboardUnits,
                               "Dialog field lost exact focus after keyboard delivery started.",
                               "Observe the exact dialog field before any retry.", description);
    if (focusMutationDispatched)
        return inputUnverified(kFieldFocusDelivery, 1,
                               "Dialog lost exact foreground focus after field focus was accepted.",
                               kObserveFieldHint, description);
    return inputRefusal("Dialog lost exact foreground focus before keyboard delivery.",
                        "Focus the exact dialog or enable automatic focus before retrying.", description);
}

std::optional<DesktopActionOutcome::DispatchUnitCount>
dispatchDialogInput(const std::string& text, bool clearExisting, bool validateEachCharacter,
                    const std::function<void(std::int64_t)>& unitFocusValidation) {
    std::int64_t sent = 0;
    const auto guardUnit = [&] {
        checkDialogInputCancellation(sent);
        unitFocusValidation(sent);
        checkDialogInputCancellation(sent);
    };
    // Every key goes to whatever holds the keyboard when it is posted: right before each, the
    // focus proven for its unit still holds. A focus lost is the validation's own failure, with
    // the units sent before it (the unit under way among them once a key of it went out).
    std::int64_t stepUnits = 0;
    std::int64_t stepStartPresses = 0;
    std::exception_ptr focusLost;
    platform::cg::InputGate* active = nullptr;
    auto gate = platform::cg::InputGate::desktop(prepared_action_steps::dialogFocusProof(
        [&] { unitFocusValidation(active && active->presses() > stepStartPresses ? stepUnits : sent); },
        focusLost));
    active = &gate;
    const auto send = [&](std::int64_t units, const std::function<platform::cg::InputGate::Run()>& keys) {
        stepUnits = units;
        stepStartPresses = gate.presses();
        platform::cg::InputGate::Run run = platform::cg::InputGate::Run::posted;
        sendDialogKeys(units, [&] { run = keys(); });
        if (run != platform::cg::InputGate::Run::posted && focusLost)
            std::rethrow_exception(focusLost);
    };
    if (clearExisting) {
        guardUnit();
        send(1, [&] { return ulmark::Element::performHotkey({"cmd", "a"}, 0.05, gate); });
        sent = 1;
        guardUnit();
        send(2, [&] {
            return ulmark::Element::typeKey(ulmark::SpecialKey::delete_, platform::cg::EventFlags(), gate);
        });
        sent = 2;
    }
    const std::int64_t textUnits = sent + 1;
    if (!text.empty()) {
        if (!validateEachCharacter)
            guardUnit();
        for (const auto& character : platform::text::graphemeClusters(text)) {
            if (validateEachCharacter)
                guardUnit();
            send(textUnits, [&] { return ulmark::Element::typeText(character, 0.01, gate); });
            sent = textUnits;
        }
    }
    return inputUnits(sent);
}

} // namespace

std::optional<DesktopActionOutcome::DispatchUnitCount>
PreparedDialogActions::dispatchValidatedDialogInput(const RetainedDialogInputPlan& plan,
                                                    bool focusMutationDispatched) {
    return dispatchDialogInput(plan.text, plan.clearExisting, true, [&](std::int64_t sent) {
        try {
            if (!focusService_)
                throw TovikError::serviceUnavailable("dialog field focus");
            focusService_->requireDialogDispatchFocus(plan.dialog.target, plan.dialog.window,
                                                      plan.dialog.dialog, plan.field);
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            throw dialogDispatchFocusFailure(focusMutationDispatched, sent, std::current_exception());
        }
    });
}

std::optional<std::string>
PreparedDialogActions::readDialogInputValue(const ulmark::Element& from,
                                            const OptionalText& expectedValue) const {
    const auto read = [&]() -> std::optional<std::string> {
        const auto value = DialogAXReadRunner::offMainActor(from.underlyingElement.pid(),
                                                            [from] { return from.rawAttributeValue("AXValue"); });
        return value && value->stringValue() ? std::optional<std::string>(*value->stringValue())
                                             : std::nullopt;
    };
    if (!expectedValue) {
        platform::checkCancellation();
        return read();
    }
    std::optional<std::string> last;
    for (std::int64_t attempt = 1; attempt <= 5; ++attempt) {
        platform::checkCancellation();
        if (auto value = read()) {
            if (*value == *expectedValue)
                return value;
            last = std::move(value);
        }
        if (attempt < 5)
            discoveryReaders_->sleep(std::chrono::milliseconds(50));
    }
    return last;
}

namespace {

[[noreturn]] void
rethrowDialogInputReadCancellation(std::optional<DesktopActionOutcome::DispatchUnitCount> dispatchedUnitCount) {
    if (!dispatchedUnitCount)
        throw platform::CancellationError();
    throw DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, kKeyboardDelivery,
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, dispatchedUnitCount,
        "Dialog input was cancelled after keyboard delivery.", kReadFieldHint, std::nullopt);
}

} // namespace

DialogActionResult PreparedDialogActions::executeDialogInput(const RetainedDialogInputPlan& plan) {
    logDialogInput(plan);
    const bool secure = isSecureDialogField(plan.field);
    platform::checkCancellation();
    const ForegroundDialogPlan& dialog = plan.dialog;
    const auto revalidate = [&](const std::string& operation) {
        locator_->revalidateDialogTarget(dialog.target, dialog.window, dialog.dialog, operation);
    };
    const auto reprove = [&] {
        return reproveDialogInputField(dialog, plan.field, plan.exactFieldSelection, plan.fieldIdentifier);
    };
    const auto answer = [&](DesktopActionOutcome outcome, const ulmark::Element& field,
                            std::int64_t textLength, bool cleared, bool verified) {
        return DialogActionResult(
            true, DialogActionType::enterText,
            dialogInputDetails(dialog, field, textLength, cleared, verified, plan.focusPolicy),
            std::move(outcome),
            plan.publishTargetReceipt ? std::optional<DesktopActionTargetReceipt>(dialog.targetReceipt())
                                      : std::nullopt,
            dialog.target.identity(), dialog.target.bounds(), dialog.target.focusedElement(),
            plan.publishTargetReceipt ? dialog.resolvedTarget : std::nullopt);
    };

    if (plan.text.empty() && !plan.clearExisting) {
        revalidate("no-change input postcondition");
        const ulmark::Element field = reprove();
        return answer(DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local), field, 0,
                      false, false);
    }

    revalidate("dialog focus");
    establishDialogWindowFocus(dialog, plan.focusPolicy);
    revalidate("dialog input");
    ulmark::Element field = reprove();
    const bool focusMutationDispatched = focusTextFieldForInput(field);
    try {
        revalidate("keyboard dispatch");
        field = reprove();
    } catch (...) {
        if (!focusMutationDispatched)
            throw;
        throw inputUnverified(kFieldFocusDelivery, 1,
                              "Dialog target changed after the field focus mutation was accepted.",
                              kObserveFieldHint, currentInputCause());
    }

    std::optional<DesktopActionOutcome::DispatchUnitCount> units;
    try {
        units = dispatchValidatedDialogInput(plan, focusMutationDispatched);
    } catch (const platform::CancellationError&) {
        if (!focusMutationDispatched)
            throw;
        throw inputUnverified(kFieldFocusDelivery, 1,
                              "Dialog input was cancelled after the field focus mutation was accepted.",
                              "Refresh the dialog and field focus before retrying.", std::nullopt);
    }
    const std::int64_t sent = units ? units->rawValue() : 0;
    const auto afterKeys = [&](const std::string& operation, const std::string& message) {
        try {
            revalidate(operation);
            field = reprove();
        } catch (...) {
            throw inputUnverified(kKeyboardDelivery, sent, message, kObserveFieldHint, currentInputCause());
        }
    };

    afterKeys("input retained-value read",
              "Dialog input was dispatched, but the exact field could not be refreshed for verification.");
    std::optional<std::string> value;
    try {
        value = readDialogInputValue(field, plan.clearExisting ? OptionalText(plan.text) : std::nullopt);
    } catch (const platform::CancellationError&) {
        rethrowDialogInputReadCancellation(units);
    }
    afterKeys("input postcondition",
              "Dialog input was dispatched, but the exact dialog field receipt changed.");

    const bool compared = plan.clearExisting && !secure && value;
    if (compared && *value != plan.text)
        throw inputUnverified(
            kKeyboardDelivery, sent,
            "Dialog keyboard input was dispatched, but the retained field value did not match.",
            "Read the exact field and observe the dialog before any retry.", std::nullopt);
    logger_.info("{} Dialog input delivery completed", "[ok]");
    return answer(DesktopActionOutcome::dispatchedUnverified(
                      DesktopActionOutcome::Route::local, kKeyboardDelivery,
                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, units),
                  field, platform::text::graphemeCount(plan.text), plan.clearExisting, compared);
}

} // namespace tovik::automation
