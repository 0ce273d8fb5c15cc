/*
 * Asks an automation facade for the interfaces and capability flags that exact-window key delivery
 * needs, and judges the receipt that comes back afterwards. The require functions run before
 * delivery and return the same facade seen through the needed interface, so the reference lasts no
 * longer than the facade. The receipt check runs after delivery, which is why its failures are
 * indeterminate rather than refusals. The templates in the header choose a policy and pass the
 * outcome on to that one check.
 */
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ExactWindowKeyboardRuntime.hpp"

#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CompositeTypeDeliveryServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using KeyboardRouteMechanism = DesktopActionOutcome::Delivery::Mechanism;

constexpr const char* keyboardRouteReceiptHint =
    "Observe the target before any retry and update the runtime host.";

// The paste checks throw this instead of serviceUnavailable, so the failure itself records that
// nothing was dispatched.
DesktopActionFailure clipboardPasteRefusal(std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
        std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

} // namespace

UIAutomationActionOutcomeProviding&
ExactWindowKeyboardRuntime::requireOutcomeProvider(UIAutomationServiceProtocol& automation,
                                                   const std::string& operation) {
    // The cast gives null when the facade's class lacks the interface. The flag is asked as well,
    // because a class can implement the interface and still report the capability as off.
    auto* keyboard = dynamic_cast<ExactWindowTargetedKeyboardServiceProtocol*>(&automation);
    if (keyboard && keyboard->supportsExactWindowTargetedKeyboard()) {
        // Tried only once keyboard delivery is known to work, so a facade that lacks both is told
        // about the delivery and not about the receipts.
        if (auto* provider = dynamic_cast<UIAutomationActionOutcomeProviding*>(&automation))
            return *provider;
        throw TovikError::serviceUnavailable(operation + " requires exact-window typed outcome receipts");
    }
    // The facade's own reason replaces the general message when it gives one. With no interface
    // there is nobody to ask, and the message starts with the operation.
    std::optional<std::string> reason =
        keyboard ? keyboard->exactWindowTargetedKeyboardUnavailableReason() : std::nullopt;
    throw TovikError::serviceUnavailable(
        reason ? *reason : operation + " requires atomic exact-window keyboard delivery");
}

void ExactWindowKeyboardRuntime::requireCompositeTypeDelivery(UIAutomationServiceProtocol& automation,
                                                              const std::string& operation) {
    auto* composite = dynamic_cast<CompositeTypeDeliveryServiceProtocol*>(&automation);
    if (composite && composite->supportsExactWindowCompositeTypeDelivery())
        return;
    std::optional<std::string> reason =
        composite ? composite->exactWindowCompositeTypeDeliveryUnavailableReason() : std::nullopt;
    throw TovikError::serviceUnavailable(
        reason ? *reason : operation + " requires truthful composite type-delivery receipts");
}

UIAutomationActionOutcomeProviding&
ExactWindowKeyboardRuntime::requireTypeOutcomeProvider(UIAutomationServiceProtocol& automation,
                                                       const std::string& operation) {
    // Runs first, so when both capabilities are missing the caller sees the keyboard delivery
    // message.
    UIAutomationActionOutcomeProviding& provider = requireOutcomeProvider(automation, operation);
    requireCompositeTypeDelivery(automation, operation);
    return provider;
}

ClipboardGuardedExactWindowHotkeyServiceProtocol&
ExactWindowKeyboardRuntime::requireClipboardGuardedPasteProvider(UIAutomationServiceProtocol& automation,
                                                                 const std::string& operation) {
    auto* guarded = dynamic_cast<ClipboardGuardedExactWindowHotkeyServiceProtocol*>(&automation);
    if (guarded && guarded->supportsClipboardGuardedExactWindowHotkeys())
        return *guarded;
    throw clipboardPasteRefusal(
        operation + " requires clipboard-guarded exact-window hotkey delivery.",
        "Update the selected Tovik host before writing a temporary clipboard payload.");
}

PreparedClipboardGuardedExactWindowHotkeyServiceProtocol&
ExactWindowKeyboardRuntime::requirePreparedClipboardGuardedPasteProvider(
    UIAutomationServiceProtocol& automation, const std::string& operation) {
    // The prepared form builds on the guarded one: a facade without guarded delivery is refused
    // here with that message, before the prepared interface is looked for.
    ClipboardGuardedExactWindowHotkeyServiceProtocol& guarded =
        requireClipboardGuardedPasteProvider(automation, operation);
    auto* prepared = dynamic_cast<PreparedClipboardGuardedExactWindowHotkeyServiceProtocol*>(&guarded);
    if (prepared && prepared->supportsPreparedClipboardGuardedExactWindowHotkeys())
        return *prepared;
    throw clipboardPasteRefusal(operation + " requires prepared clipboard-guarded exact-window delivery.",
                                "Update the selected host before writing a temporary clipboard payload.");
}

ExactWindowKeyboardRuntime::ReceiptPolicy
ExactWindowKeyboardRuntime::hotkeyReceiptPolicy(const std::string& keys) {
    // An unparsable chord is no error here: it is held to the plain rule.
    return HotkeyService::isSelectAllShortcut(keys) ? ReceiptPolicy::selectAll : ReceiptPolicy::plain;
}

void ExactWindowKeyboardRuntime::requireRouteReceipt(const std::optional<DesktopActionOutcome>& outcome,
                                                     const std::string& operation, ReceiptPolicy policy) {
    // The call returned, so keys may have gone out although nothing says so. The delivery named
    // here is the one that was required, not one that was observed, and the unit count stays
    // empty.
    if (!outcome)
        throw DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local,
            DesktopActionOutcome::Delivery{KeyboardRouteMechanism::windowTargetedEvents,
                                           DesktopActionOutcome::Delivery::Mode::background},
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            operation + " returned without its required exact-window route receipt.",
            keyboardRouteReceiptHint, std::nullopt);
    // Nothing was sent: whatever the refusal, no route can be contradicted.
    if (outcome->dispatchState().is<DesktopActionOutcome::DispatchState::None>())
        return;
    const std::optional<DesktopActionOutcome::Delivery>& delivery = outcome->delivery();
    const std::optional<DesktopActionOutcome::DispatchUnitCount> units = outcome->dispatchState().unitCount();
    // A missing delivery makes this false, which also keeps the switch below from reading through
    // an empty optional. Foreground mode fails here whatever the policy.
    bool acceptable = delivery && delivery->mode == DesktopActionOutcome::Delivery::Mode::background;
    if (acceptable) {
        const KeyboardRouteMechanism mechanism = delivery->mechanism;
        switch (policy) {
        case ReceiptPolicy::plain:
            acceptable = mechanism == KeyboardRouteMechanism::windowTargetedEvents;
            break;
        // Typed text may be delivered by a value write, by window events or by a composite, so all
        // three mechanisms are accepted; the unit count is not looked at.
        case ReceiptPolicy::compositeAllowed:
            acceptable = mechanism == KeyboardRouteMechanism::composite ||
                         mechanism == KeyboardRouteMechanism::accessibilityValue ||
                         mechanism == KeyboardRouteMechanism::windowTargetedEvents;
            break;
        case ReceiptPolicy::selectAll:
            acceptable = mechanism == KeyboardRouteMechanism::accessibilityValue ||
                         mechanism == KeyboardRouteMechanism::windowTargetedEvents;
            break;
        // The only policy that reads the unit count and the state besides the mechanism.
        case ReceiptPolicy::preparedPaste: {
            const bool native = mechanism == KeyboardRouteMechanism::nativeFramework;
            const bool composite = mechanism == KeyboardRouteMechanism::composite;
            // A count that is not given passes. Otherwise native needs exactly 1 and composite 2
            // to 8: composite with 1 or 9 fails, and so does native with 2. Other mechanisms are
            // measured by the composite range too, but the mechanism test below rejects them.
            const bool unitsFit = !units || (native ? units->rawValue() == 1
                                                    : (units->rawValue() >= 2 && units->rawValue() <= 8));
            // A receipt claiming a confirmed change is rejected for a prepared paste, even when
            // its mechanism and units fit.
            const bool unconfirmed = outcome->state() == DesktopActionOutcome::State::dispatchedUnverified ||
                                     outcome->state() == DesktopActionOutcome::State::indeterminate;
            acceptable = (native || composite) && unitsFit && unconfirmed;
            break;
        }
        }
    }
    if (acceptable)
        return;
    // The route and unit count are carried over from the receipt, but its delivery is left out
    // because that is the part that may be contradictory. A value write of 1 unit under the plain
    // policy therefore ends as indeterminate with 1 unit and no delivery.
    throw DesktopActionFailure::indeterminate(
        outcome->route(), std::nullopt, DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        outcome->dispatchState().unitCount(),
        operation + " returned a contradictory exact-window route receipt.", keyboardRouteReceiptHint,
        std::nullopt);
}

} // namespace tovik::automation
