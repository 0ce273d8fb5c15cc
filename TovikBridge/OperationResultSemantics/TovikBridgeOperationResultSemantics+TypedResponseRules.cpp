#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+TypedResponseRules.hpp"

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

namespace {

// The sizes of a typing request: characters (grapheme clusters) of its texts, and its keys by
// kind and its clears.
struct TypingCounts {
    std::int64_t characters = 0;
    std::int64_t keys = 0;
    std::int64_t plainKeys = 0;
    std::int64_t navigationKeys = 0;
    std::int64_t deletionKeys = 0;
    std::int64_t clears = 0;
};

TypingCounts typingCounts(const std::vector<TypeAction>& actions) {
    TypingCounts counts;
    for (const TypeAction& action : actions) {
        action.visit(platform::Overloaded{
            [&](const TypeAction::Text& step) {
                counts.characters += platform::text::graphemeCount(step.text);
            },
            [&](const TypeAction::Key& step) {
                ++counts.keys;
                // Deleting may change nothing; the other value-editable keys move the caret.
                if (mayCompleteWithoutDispatch(step.key)) {
                    ++counts.deletionKeys;
                } else if (mayUseAccessibilityValueDelivery(step.key)) {
                    ++counts.navigationKeys;
                } else {
                    ++counts.plainKeys;
                }
            },
            [&](const TypeAction::Clear&) { ++counts.clears; },
        });
    }
    return counts;
}

// Foreground typing posts every character and key as events; a clear is two key presses.
TypeActionResultRule foregroundTypeActionResultRule(const std::vector<TypeAction>& actions) {
    const TypingCounts counts = typingCounts(actions);
    const std::int64_t special = counts.keys + 2 * counts.clears;
    TypeActionResultRule rule;
    rule.totalCharacters = counts.characters;
    rule.fixedTextEventKeyPresses = counts.characters;
    rule.fixedSpecialEventKeyPresses = special;
    rule.fixedEventDispatchUnits = counts.characters + special;
    return rule;
}

// Targeted typing may write texts, caret moves and clears through the accessibility value;
// only plain keys must be events.
TypeActionResultRule targetedTypeActionResultRule(const std::vector<TypeAction>& actions,
                                                  std::int64_t additionalAccessibilityUnits,
                                                  bool allowsConfirmedChange) {
    const TypingCounts counts = typingCounts(actions);
    TypeActionResultRule rule;
    rule.totalCharacters = counts.characters;
    rule.fixedSpecialEventKeyPresses = counts.plainKeys;
    rule.fixedEventDispatchUnits = counts.plainKeys;
    rule.flexibleTextAccessibilityUnits = counts.characters;
    rule.flexibleSpecialAccessibilityUnits = counts.navigationKeys;
    rule.noChangeCapableAccessibilityKeys = counts.deletionKeys;
    rule.flexibleClearCount = counts.clears;
    rule.additionalAccessibilityUnits = additionalAccessibilityUnits;
    rule.allowsConfirmedChange = allowsConfirmedChange;
    return rule;
}

[[noreturn]] void mismatch(const char* phrase) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(phrase);
}

// The payload of the response's case, or the family mismatch.
template <typename Case> const auto& boundPayload(const TovikBridgeResponse& response) {
    const Case* value = response.as<Case>();
    if (value == nullptr)
        mismatch("bound typed response family");
    return value->value;
}

} // namespace

TypedResponseRule typedResponseRule(const TovikBridgeRequest& request) {
    using TypedRequest = TovikBridgeRequest;
    return request.visit(platform::Overloaded{
        [](const TypedRequest::AgentExecutionTrace& trace) {
            return TypedResponseRule::agentExecutionTrace(trace.value);
        },
        [](const TypedRequest::ObserveProcessGeneration& observation) {
            return TypedResponseRule::processGenerationObservation(observation.value);
        },
        [](const TypedRequest::CertificationProducerAttestation& attestation) {
            return TypedResponseRule::certificationProducerAttestation(attestation.value);
        },
        [](const TypedRequest::TypeActions& typing) {
            return TypedResponseRule::typeActions(foregroundTypeActionResultRule(typing.value.actions));
        },
        [](const TypedRequest::TargetedTypeActions& typing) {
            return TypedResponseRule::typeActions(
                targetedTypeActionResultRule(typing.value.actions, 0, false));
        },
        [](const TypedRequest::ExactWindowTargetedTypeActions& typing) {
            const bool confirmable = typing.value.expectedFocusedElement.has_value() &&
                                     TypeActionResultRule::isDeterministicClearLiteral(typing.value.actions);
            return TypedResponseRule::typeActions(
                targetedTypeActionResultRule(typing.value.actions, 0, confirmable));
        },
        [](const TypedRequest::ExactWindowPixelFocusType& typing) {
            const std::vector<TypeAction>& actions = typing.value.request.actions;
            // The focusing click is the one unit of its own.
            return TypedResponseRule::typeActions(targetedTypeActionResultRule(
                actions, 1, TypeActionResultRule::isDeterministicClearLiteral(actions)));
        },
        [](const TypedRequest::SetValue& set) {
            return TypedResponseRule::setValue(set.value.target, canonicalSetValue(set.value.value));
        },
        [](const TypedRequest::SelectText& select) {
            return TypedResponseRule::selectText(select.value.target, select.value.request);
        },
        [](const TypedRequest::PerformAction& perform) {
            return TypedResponseRule::performAction(perform.value.target, perform.value.actionName);
        },
        [](const auto&) { return TypedResponseRule::none(); },
    });
}

bool TypedResponseRule::isConsistent(TypedResponseBinding binding) const {
    switch (binding) {
    case TypedResponseBinding::agentExecutionTrace:
        return is<AgentExecutionTrace>();
    case TypedResponseBinding::processGenerationObservation:
        return is<ProcessGenerationObservation>();
    case TypedResponseBinding::certificationProducerAttestation:
        return is<CertificationProducerAttestation>();
    case TypedResponseBinding::typeActions:
        return is<TypeActions>();
    case TypedResponseBinding::setValue:
        return is<SetValue>();
    case TypedResponseBinding::selectText:
        return is<SelectText>();
    case TypedResponseBinding::performAction:
        return is<PerformAction>();
    case TypedResponseBinding::familyOnly:
    case TypedResponseBinding::noSuccessResponse:
    case TypedResponseBinding::focusedElement:
    case TypedResponseBinding::applicationIdentifier:
    case TypedResponseBinding::applicationLaunch:
    case TypedResponseBinding::applicationRelaunch:
    case TypedResponseBinding::capture:
    case TypedResponseBinding::elementDetection:
    case TypedResponseBinding::desktopObservation:
    case TypedResponseBinding::postMutationWindow:
    case TypedResponseBinding::menuStructureApplication:
    case TypedResponseBinding::waitElementSelector:
    case TypedResponseBinding::dockItemSelector:
    case TypedResponseBinding::storedDetection:
    case TypedResponseBinding::detectionSnapshot:
    case TypedResponseBinding::snapshotMutationLease:
    case TypedResponseBinding::dialogResult:
    case TypedResponseBinding::preparedDialogAction:
    case TypedResponseBinding::targetedDialogElements:
        return is<None>();
    }
    return false;
}

std::optional<UnitPolicy> TypedResponseRule::typeActionDispatchUnits() const {
    const auto* typing = as<TypeActions>();
    if (typing == nullptr)
        return std::nullopt;
    const TypeActionResultRule& rule = typing->rule;
    const std::int64_t base = rule.fixedEventDispatchUnits + rule.flexibleTextAccessibilityUnits +
                              rule.flexibleSpecialAccessibilityUnits + rule.flexibleClearCount +
                              rule.additionalAccessibilityUnits;
    const std::int64_t top = base + rule.noChangeCapableAccessibilityKeys + rule.flexibleClearCount;
    if (base == top)
        return UnitPolicy::exact(base);
    return UnitPolicy::range(base, top);
}

void TypedResponseRule::validateBoundTypedResponse(const TovikBridgeResponse& response,
                                                   const std::optional<DesktopActionOutcome>& outcome) const {
    using Response = TovikBridgeResponse;
    if (response.is<Response::Error>())
        return;
    visit(platform::Overloaded{
        [&](const AgentExecutionTrace& rule) {
            boundPayload<Response::AgentExecutionTrace>(response).validate(rule.request);
        },
        [&](const ProcessGenerationObservation& rule) {
            boundPayload<Response::ProcessGenerationObservation>(response).validate(rule.request);
        },
        // Without the listener the evidence was bound to, only its envelope can be checked here;
        // the bundle's own check binds it to the listener (and validates the evidence) as well.
        [&](const CertificationProducerAttestation& rule) {
            boundPayload<Response::CertificationProducerAttestation>(response).validateEnvelope(rule.request);
        },
        [&](const TypeActions& typing) {
            const automation::TypeResult& result = boundPayload<Response::TypeResult>(response);
            const TypeActionResultRule& rule = typing.rule;
            const std::int64_t emittable =
                rule.fixedEventDispatchUnits + rule.flexibleTextAccessibilityUnits +
                rule.flexibleSpecialAccessibilityUnits + 2 * rule.flexibleClearCount +
                rule.additionalAccessibilityUnits + rule.noChangeCapableAccessibilityKeys;
            if (emittable < 1)
                mismatch("type response zero-emission success");
            if (result.totalCharacters != rule.totalCharacters)
                mismatch("type response request counts");
            if (!outcome || !rule.accepts(result.keyPresses, result.specialKeyPresses, *outcome))
                mismatch("type response key and dispatch units");
        },
        [&](const SetValue& rule) {
            const automation::ElementActionResult& result =
                boundPayload<Response::ElementActionResult>(response);
            const bool shown =
                result.valueVerification
                    ? result.valueVerification->matches(rule.value, result.newValue, result.actionName)
                    : result.actionName == "AXSetValue" && result.newValue == rule.value.displayString();
            if (result.target != rule.target || result.anchorPoint || !shown)
                mismatch("set-value response request semantics");
        },
        [&](const SelectText& rule) {
            const automation::ElementActionResult& result =
                boundPayload<Response::ElementActionResult>(response);
            if (!result.matchesTextSelection(rule.target, rule.request))
                mismatch("select-text response request semantics");
        },
        [&](const PerformAction& rule) {
            const automation::ElementActionResult& result =
                boundPayload<Response::ElementActionResult>(response);
            if (result.target != rule.target || result.actionName != rule.actionName || result.oldValue ||
                result.newValue || result.valueVerification) {
                mismatch("perform-action response request semantics");
            }
        },
        [](const None&) {},
    });
}

automation::UIElementValue canonicalSetValue(const automation::UIElementValue& value) {
    try {
        const platform::Bytes canonical = TovikBridgeOperationReceiptCoding::canonicalData(value);
        return platform::json::decode<automation::UIElementValue>(canonical,
                                                                  platform::json::CoderOptions::bridge());
    } catch (const platform::Error&) {
        return value;
    }
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
