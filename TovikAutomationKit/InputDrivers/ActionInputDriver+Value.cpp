#include <cmath>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementValueMutationSemantics.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementValueReadback.hpp"
#include "TovikAutomationKit/AccessibilityReading/NativeElementValuePresentation.hpp"

namespace tovik::automation {

namespace {

using Route = DesktopActionOutcome::Route;
using Attribute = ElementValueVerification::Attribute;

const char* const kValueAttribute = "AXValue";
const char* const kSelectedAttribute = "AXSelected";
const char* const kValueWriteAction = "AXSetValue";

ElementValueKind valueWriteKind(const UIElementValue& value) {
    return value.visit(platform::Overloaded{
        [](const UIElementValue::Bool&) { return ElementValueKind::bool_; },
        [](const UIElementValue::Int&) { return ElementValueKind::int_; },
        [](const UIElementValue::Double&) { return ElementValueKind::double_; },
        [](const UIElementValue::String&) { return ElementValueKind::string; },
    });
}

bool isSecureValueRole(const std::optional<std::string>& role) { return role == "AXSecureTextField"; }

// Leaves every error of a value write in the route's vocabulary: cancellations and desktop
// failures as they are, anything else classified.
template <typename F> auto mappingValueWriteErrors(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        throw ActionInputDriver::classify(std::current_exception());
    }
}

// The write itself. What the system refuses before the write leaves (a denied permission) is a
// refusal; any other error answers a write that was sent, and comes back as that answer for the
// read-back to judge.
template <typename F> std::optional<ActionInputDriver::WriteAnswer> valueWrite(F&& write) {
    try {
        write();
        return std::nullopt;
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        return ActionInputDriver::writeAnswer(std::current_exception());
    }
}

// A confirmed write changed what was read before it; without such a read there is nothing to
// compare with, so the delivery is all that is claimed.
DesktopActionOutcome confirmedWriteOutcome(bool readBeforeWrite) {
    if (readBeforeWrite)
        return DesktopActionOutcome::confirmedChange(Route::local, actionInputValueDelivery(), std::nullopt);
    return DesktopActionOutcome::dispatchedUnverified(Route::local, actionInputValueDelivery(),
                                                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                      std::nullopt);
}

} // namespace

bool ActionInputDriver::isTextRole(const std::optional<std::string>& role) {
    return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox";
}

bool ActionInputDriver::isBooleanRole(const std::optional<std::string>& role) {
    return role == "AXCheckBox" || role == "AXRadioButton" || role == "AXSwitch" || role == "AXToggle";
}

UIElementValue ActionInputDriver::coerceValue(const UIElementValue& value,
                                              const std::optional<platform::Value>& currentValue,
                                              const std::optional<std::string>& role) {
    if (isTextRole(role) || (currentValue && currentValue->stringValue() != nullptr))
        return UIElementValue::string(value.displayString());
    const auto current = ElementValueReadback::make(currentValue);
    if (isBooleanRole(role) || (current && current->kind() == ElementValueKind::bool_))
        return UIElementValue::bool_(ElementValueMutationSemantics::booleanValue(value, role));
    if (role == "AXSlider")
        return ElementValueMutationSemantics::coerce(value, ElementValueKind::double_, std::nullopt);
    if (!current || current->kind() == ElementValueKind::string)
        return value;
    return ElementValueMutationSemantics::coerce(value, current->kind(), std::nullopt);
}

ActionInputDriving::Action ActionInputDriver::setValue(const UIElementValue& value,
                                                       const AutomationElementRepresenting& on,
                                                       const BeforeMutation& beforeMutation) const {
    const auto role = on.role();
    if (isSecureValueRole(role) || isSecureValueRole(on.subrole()))
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::secureValueNotAllowed());
    if (!on.isAttributeSettable(kValueAttribute) && !on.isAttributeSettable(kSelectedAttribute))
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::valueNotSettable());
    const bool valueSettable = on.isAttributeSettable(kValueAttribute);
    const bool valuePath = valueSettable || !on.isAttributeSettable(kSelectedAttribute);
    return mappingValueWriteErrors([&] {
        return valuePath ? setValueOnValuePath(value, on, beforeMutation)
                         : setValueOnSelectedPath(value, on, beforeMutation);
    });
}

ActionInputDriving::Action ActionInputDriver::setValueOnValuePath(const UIElementValue& value,
                                                                  const AutomationElementRepresenting& on,
                                                                  const BeforeMutation& beforeMutation) const {
    const auto current = on.value();
    const auto readback = ElementValueReadback::make(current);
    if (current && current->kind() == platform::Value::Kind::number && !readback)
        throw ActionInputError::failed("Native accessibility integer is outside the supported Int range");
    const auto role = on.role();
    const auto coerced = coerceValue(value, current, role);
    const auto kind = valueWriteKind(coerced);
    if (readback && ElementValueMutationSemantics::matches(readback, coerced))
        return Action(DesktopActionOutcome::confirmedNoChange(Route::local), kValueWriteAction,
                      actionInputAnchor(on.frame()), role, std::nullopt,
                      ElementValueVerification(Attribute::value, kind, *readback,
                                               NativeElementValuePresentation::describe(current)));
    const auto target = observationTarget(on);
    if (beforeMutation)
        beforeMutation();
    platform::checkCancellation();
    const auto answer = valueWrite([&] { on.setAutomationValue(coerced); });
    const auto seen = readBackWrite(
        on, target, AXMutationObservationAttribute::value,
        [&](const AXMutationObservationSnapshot& snapshot) {
            if (!snapshot.value)
                return false;
            if (const auto* real = snapshot.value->as<ElementValueReadback::Double>();
                real != nullptr && !std::isfinite(real->value))
                return false;
            return ElementValueMutationSemantics::matches(snapshot.value, coerced);
        },
        [&](const AXMutationObservationSnapshot& snapshot) { return readback && snapshot.value == readback; });
    const auto& confirmed = seen.confirmed;
    if (!confirmed)
        throw unconfirmedWriteFailure(kValueWriteAction, answer, seen.unchanged);
    return Action(confirmedWriteOutcome(current.has_value()), kValueWriteAction, actionInputAnchor(confirmed->identity.frame),
                  confirmed->identity.role, std::nullopt,
                  ElementValueVerification(Attribute::value, kind, *confirmed->value, confirmed->legacyPresentation));
}

ActionInputDriving::Action ActionInputDriver::setValueOnSelectedPath(const UIElementValue& value,
                                                                     const AutomationElementRepresenting& on,
                                                                     const BeforeMutation& beforeMutation) const {
    const auto role = on.role();
    const bool requested = ElementValueMutationSemantics::booleanValue(value, role);
    const auto current = on.selectedValue();
    const auto verification = [](bool selected) {
        return ElementValueVerification(Attribute::selected, ElementValueKind::bool_, ElementValueReadback::bool_(selected),
                                        selected ? "true" : "false");
    };
    if (current == requested)
        return Action(DesktopActionOutcome::confirmedNoChange(Route::local), kSelectedAttribute,
                      actionInputAnchor(on.frame()), role, std::nullopt, verification(requested));
    const auto target = observationTarget(on);
    if (beforeMutation)
        beforeMutation();
    platform::checkCancellation();
    const auto answer = valueWrite([&] { on.setAutomationSelected(requested); });
    const auto seen = readBackWrite(
        on, target, AXMutationObservationAttribute::selected,
        [&](const AXMutationObservationSnapshot& snapshot) { return snapshot.selected == requested; },
        [&](const AXMutationObservationSnapshot& snapshot) { return current && snapshot.selected == current; });
    const auto& confirmed = seen.confirmed;
    if (!confirmed)
        throw unconfirmedWriteFailure(kSelectedAttribute, answer, seen.unchanged);
    return Action(confirmedWriteOutcome(current.has_value()), kSelectedAttribute, actionInputAnchor(confirmed->identity.frame),
                  confirmed->identity.role, std::nullopt, verification(requested));
}

} // namespace tovik::automation
