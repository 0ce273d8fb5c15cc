#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+TypedResponseRules.hpp"

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"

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

} // namespace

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
