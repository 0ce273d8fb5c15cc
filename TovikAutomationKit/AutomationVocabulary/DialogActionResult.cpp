#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;

constexpr const char* kUpdateHostHint = "Observe the dialog before retrying and update the runtime host.";

} // namespace

DesktopActionOutcome
DialogActionResult::foregroundOutcomeOrUnverified(DesktopActionOutcome::Route route) const {
    if (outcome)
        return outcome->routed(route);
    return Outcome::dispatchedUnverified(
        route, Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
}

DesktopActionOutcome DialogActionResult::requiredPreparedOutcome(DialogPreparedActionKind kind) const {
    DialogActionType expectedAction = DialogActionType::clickButton;
    switch (kind) {
    case DialogPreparedActionKind::clickButton:
        expectedAction = DialogActionType::clickButton;
        break;
    case DialogPreparedActionKind::dismiss:
        expectedAction = DialogActionType::dismiss;
        break;
    }
    if (!outcome) {
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::local,
            Delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background},
            Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::one(),
            "Prepared dialog action returned without its canonical outcome.", kUpdateHostHint, std::nullopt);
    }
    DesktopActionFailure::requireConfirmedIfReported(
        outcome, "Prepared dialog action",
        "Follow the canonical escalation metadata before deciding whether to retry.");

    const std::optional<Outcome::DispatchUnitCount> unitCount = outcome->dispatchState().unitCount();
    const bool accepted = success && action == expectedAction &&
                          outcome->state() == Outcome::State::confirmedChange &&
                          outcome->delivery() == Delivery{Delivery::Mechanism::accessibilityAction,
                                                          Delivery::Mode::background} &&
                          outcome->dispatchState().mutationDispatched() && unitCount &&
                          *unitCount == Outcome::DispatchUnitCount::one();
    if (accepted)
        return *outcome;
    throw DesktopActionFailure::indeterminate(
        outcome->route(), outcome->delivery(), Outcome::IndeterminateEvidence::completionUnknown, unitCount,
        "Prepared dialog action returned contradictory confirmation evidence.", kUpdateHostHint,
        std::nullopt);
}

void DialogActionResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("success", success);
    object.encode("action", action);
    object.encode("details", details);
    object.encodeIfPresent("outcome", outcome);
    object.encodeIfPresent("targetReceipt", targetReceipt);
    object.encodeIfPresent("targetWindowIdentity", targetWindowIdentity);
    object.encodeIfPresent("targetWindowBounds", targetWindowBounds);
    object.encodeIfPresent("focusedElement", focusedElement);
    object.encodeIfPresent("resolvedTarget", resolvedTarget);
}

DialogActionResult DialogActionResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    const auto success = object.decode<bool>("success");
    const auto action = object.decode<DialogActionType>("action");
    auto details = object.decode<std::map<std::string, std::string>>("details");
    auto outcome = object.decodeIfPresent<DesktopActionOutcome>("outcome");
    const auto targetReceipt = object.decodeIfPresent<DesktopActionTargetReceipt>("targetReceipt");
    auto targetWindowIdentity = object.decodeIfPresent<WindowMutationIdentity>("targetWindowIdentity");
    const auto targetWindowBounds = object.decodeIfPresent<platform::Rect>("targetWindowBounds");
    auto focusedElement = object.decodeIfPresent<FocusedElementIdentity>("focusedElement");
    auto resolvedTarget = object.decodeIfPresent<ResolvedDialogTargetEvidence>("resolvedTarget");
    return DialogActionResult(success, action, std::move(details), std::move(outcome), targetReceipt,
                              std::move(targetWindowIdentity), targetWindowBounds, std::move(focusedElement),
                              std::move(resolvedTarget));
}

} // namespace tovik::automation
