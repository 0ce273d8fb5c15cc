/*
 * Prepares a background window for keyboard input by activating it and then sending a left click,
 * and returns one outcome combined from both steps. A baseline of the window chrome and the
 * focused editor is read first, and later reads are compared against it before activation, before
 * the click and after it. Ownership is validated around those later reads. An accumulator shared
 * by the steps records each outcome, so a failure part way through is reported together with what
 * had already been recorded.
 */
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowKeyboardPreparation.hpp"

#include <set>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/BackgroundInput/BackgroundKeyboardReceiverState.hpp"
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowActivationDriver.hpp"
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowChromeReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Outcome = tovik::DesktopActionOutcome;
using Delivery = Outcome::Delivery;

constexpr const char* kPreparationDidNotFinish =
    "Background keyboard preparation did not finish; observe before another input.";

// Labels failures up to and including the activation; from the second revalidation onwards
// preparationWindowDelivery is used instead.
Delivery preparationNativeDelivery() {
    return Delivery{Delivery::Mechanism::nativeFramework, Delivery::Mode::background};
}

Delivery preparationWindowDelivery() {
    return Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background};
}

// The typed lookup yields null for any other kind of error, so only a CancellationError counts as
// cancellation.
bool isCancellation(const std::exception_ptr& error) {
    return platform::errorAs<platform::CancellationError>(error) != nullptr;
}

// Two-way choice: a CancellationError becomes requestCancelled, and every other error, whatever
// its cause, becomes targetUnavailable.
Outcome::RefusalReason preparationRefusalReason(const std::exception_ptr& error) {
    return isCancellation(error) ? Outcome::RefusalReason::requestCancelled
                                 : Outcome::RefusalReason::targetUnavailable;
}

// The chrome and the editor as the first observation saw them.
struct PreparationObservation {
    // Both members are passed back into their readers on later reads, as the expected state to
    // compare with.
    BackgroundWindowChromeAdmission admission;
    BackgroundKeyboardReceiverState receiver;
};

} // namespace

void BackgroundWindowKeyboardPreparation::rethrowObservationFailure(const std::exception_ptr& error) {
    // An existing DesktopActionFailure must be matched first and thrown unchanged; otherwise its
    // own details would be replaced by the generic refusal below.
    if (const auto* failure = platform::errorAs<tovik::DesktopActionFailure>(error))
        throw *failure;
    throw tovik::DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, preparationRefusalReason(error),
        "The exact background window and focused editor could not be observed unchanged.",
        "Observe the target again; this observation did not dispatch preparation input.",
        platform::localizedDescriptionOf(error), std::nullopt);
}

// Turns any caught error into a failure, trying the most specific type first. The delivery
// argument matters only for an indeterminate delivery; a ready-made failure keeps its own details,
// and anything else becomes a refusal stating that nothing was dispatched.
tovik::DesktopActionFailure BackgroundWindowKeyboardPreparation::leafFailure(const std::exception_ptr& error,
                                                                             Delivery delivery) {
    if (const auto* failure = platform::errorAs<tovik::DesktopActionFailure>(error))
        return *failure;
    if (const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error))
        return indeterminate->desktopActionFailure(delivery, Outcome::Route::local);
    return tovik::DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, preparationRefusalReason(error), platform::localizedDescriptionOf(error),
        std::nullopt, std::nullopt, std::nullopt);
}

tovik::DesktopActionOutcome BackgroundWindowKeyboardPreparation::perform(
    const UIAutomationTarget::ExactWindow& target, const std::function<void()>& validateOwnership,
    AXObservationWorkerPool& pool, std::shared_ptr<const ElementDetectionClock> clock) {
    // Without a focused element there is no editor to compare against, so the request is refused
    // before ownership is checked or anything is read.
    if (!target.focusedElement())
        throw tovik::DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::invalidRequest,
            "Background keyboard preparation requires an exact editor receipt.", std::nullopt, std::nullopt,
            std::nullopt);
    const FocusedElementIdentity receipt = *target.focusedElement();
    validateOwnership();

    // Takes the baseline. This runs before the accumulator exists, so an error here leaves without
    // passing through stepFailure. The closure captures target and receipt by value and so does
    // not depend on this frame's variables.
    const PreparationObservation observed = read(
        target,
        [target, receipt] {
            // Passing nullopt means there is no earlier state to match; revalidate passes the
            // observed values instead.
            BackgroundWindowChromeAdmission admission =
                BackgroundWindowChromeReader::read(target, std::nullopt);
            BackgroundKeyboardReceiverState receiver =
                BackgroundKeyboardReceiverState::read(receipt, std::nullopt);
            return PreparationObservation{std::move(admission), std::move(receiver)};
        },
        pool, clock);

    tovik::DesktopActionSequenceAccumulator accumulator;
    // Captures the accumulator by reference, so the failure it builds reflects the steps recorded
    // at the moment of the error, not at the moment this lambda was created.
    const auto stepFailure = [&accumulator](const std::exception_ptr& error, Delivery delivery) {
        return accumulator.failure(leafFailure(error, delivery), kPreparationDidNotFinish, std::nullopt,
                                   std::nullopt);
    };
    // The same window element, the same admitted point still hitting it, and the same editor.
    const std::function<void()> revalidate = [&] {
        // Ownership is checked on both sides of the read, so a loss that happens while the read is
        // running is still noticed before the next step.
        validateOwnership();
        read(
            target,
            [target, receipt, observed] {
                // The returned values are dropped; a mismatch can stop the sequence only by
                // throwing. The true result merely gives read something to return.
                BackgroundWindowChromeReader::read(target, observed.admission);
                BackgroundKeyboardReceiverState::read(receipt, observed.receiver);
                return true;
            },
            pool, clock);
        validateOwnership();
    };

    try {
        // Nothing has been recorded yet, so a failure here is reported with no earlier step.
        revalidate();
    } catch (...) {
        throw stepFailure(std::current_exception(), preparationNativeDelivery());
    }
    try {
        // The record happens only after prepare returns. If prepare throws, the accumulator holds
        // no activation outcome and the error alone describes that step.
        accumulator.record(tovik::DesktopActionSequenceAccumulator::Step::outcome(
            BackgroundWindowActivationDriver::prepare(target)));
    } catch (...) {
        throw stepFailure(std::current_exception(), preparationNativeDelivery());
    }
    try {
        // Activation may itself have altered the window or the editor, so the baseline is compared
        // again before the click. A failure now is combined with the activation already recorded.
        revalidate();
    } catch (...) {
        throw stepFailure(std::current_exception(), preparationWindowDelivery());
    }
    try {
        std::set<std::int64_t> allowedLayers;
        // The normal window level is looked up at run time and is the only layer allowed; if the
        // lookup gives no value, the set stays empty.
        if (const auto normal =
                platform::cg::windowListBackend()->windowLevelForKey(platform::cg::kCGNormalWindowLevelKey))
            allowedLayers.insert(*normal);
        // The activation has proven the window id to be 1…4294967295.
        const WindowRoutedPointerDriver driver;
        // The click uses the point admitted in the baseline, which is why revalidation must keep
        // confirming it. The driver also receives revalidate, and an error thrown from there
        // arrives in the same catch as a click failure.
        accumulator.record(tovik::DesktopActionSequenceAccumulator::Step::outcome(driver.click(
            observed.admission.point, ulmark::MouseButton::left, 1, target.identity().ownerProcessIdentifier,
            static_cast<std::uint32_t>(target.identity().windowID), target.identity(), target.bounds(),
            allowedLayers, revalidate)));
    } catch (...) {
        throw stepFailure(std::current_exception(), preparationWindowDelivery());
    }
    try {
        validateOwnership();
        // After the click only the editor is compared with the baseline; the chrome is not read
        // again. Success therefore means that the same editor state was still observed once both
        // steps were done.
        read(
            target,
            [receipt, observed] {
                BackgroundKeyboardReceiverState::read(receipt, observed.receiver);
                return true;
            },
            pool, clock);
        validateOwnership();
    } catch (...) {
        throw stepFailure(std::current_exception(), preparationWindowDelivery());
    }

    const auto resolution = accumulator.successResolution();
    // The combined outcome is optional. When it is absent, an operation error is sent through
    // stepFailure, so the caller still gets a failure that accounts for both recorded steps.
    if (!resolution.outcome)
        throw stepFailure(std::make_exception_ptr(tovik::TovikError::operationError(
                              "Background preparation did not report composable outcomes")),
                          preparationWindowDelivery());
    return *resolution.outcome;
}

} // namespace tovik::automation
