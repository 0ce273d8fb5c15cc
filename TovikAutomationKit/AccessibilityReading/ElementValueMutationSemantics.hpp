#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ElementValueKind.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementValueReadback.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"

namespace tovik::automation {

// How a requested element value is coerced before it is written, and when a value read back
// afterwards counts as the one requested. Coercion failures are `ActionInputError::failed` with
// "Expected a boolean value" (plus " for <role>"), "Expected an integer value" or "Expected a
// finite numeric value".
struct ElementValueMutationSemantics {
    // true/false, 1/0 (integers and doubles), or a trimmed text that is, ignoring case, one of
    // "true", "1", "yes", "on" or "false", "0", "no", "off".
    static bool booleanValue(const UIElementValue& value, const std::optional<std::string>& role);

    // The value as `kind`: integers from whole doubles and from decimal texts (including exact
    // ones in fixed-point or exponent notation such as "1.50e1"), doubles from finite numbers and
    // decimal texts, texts from the display string of any value.
    static UIElementValue coerce(const UIElementValue& value, ElementValueKind kind,
                                 const std::optional<std::string>& role);

    // Typed comparison: a Boolean matches 1 or 0, an integer never matches through a double, a
    // double matches within one part in a billion (at least 1e-9), texts match byte for byte.
    static bool matches(const std::optional<ElementValueReadback>& readback, const UIElementValue& expected);
};

} // namespace tovik::automation
