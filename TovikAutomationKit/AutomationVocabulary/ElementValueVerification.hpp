#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementValueKind.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementValueReadback.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"

namespace tovik::automation {

// The proof of one element write: which attribute was written, the kind the request was coerced
// to, what was read back afterwards and the native text that read-back was recorded as.
class ElementValueVerification {
public:
#define TOVIK_ELEMENT_VALUE_VERIFICATION_ATTRIBUTE_CASES(X) X(value, "value") X(selected, "selected")
    PLATFORM_NESTED_ENUM(Attribute, TOVIK_ELEMENT_VALUE_VERIFICATION_ATTRIBUTE_CASES)
#undef TOVIK_ELEMENT_VALUE_VERIFICATION_ATTRIBUTE_CASES

    // Without a recorded text the read-back's canonical text is kept (a double by its
    // round-trip text, 3.0 as "3.0").
    ElementValueVerification(Attribute attribute, ElementValueKind resolvedKind, ElementValueReadback readback,
                             std::optional<std::string> legacyPresentation = std::nullopt);

    Attribute attribute;
    ElementValueKind resolvedKind;
    ElementValueReadback readback;
    std::string legacyPresentation;

    // The read-back's display string.
    std::string displayString() const;

    // True only when the action wrote this attribute ("AXSetValue" for the value, "AXSelected"
    // for the selection), `newValue` is the read-back's display string, the recorded text
    // belongs to a finite read-back, a selection is Boolean on both sides, and the request,
    // coerced to the resolved kind, matches the read-back. Never throws.
    bool matches(const UIElementValue& requested, const std::optional<std::string>& newValue,
                 const std::optional<std::string>& actionName) const;

    friend bool operator==(const ElementValueVerification&, const ElementValueVerification&) = default;

    static constexpr std::string_view typeName = "ElementValueVerification";
    void encode(platform::json::Encoder& encoder) const;
    static ElementValueVerification decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
