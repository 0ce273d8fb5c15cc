#include "TovikAutomationKit/AutomationVocabulary/ElementValueVerification.hpp"

#include <cmath>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementValueMutationSemantics.hpp"
#include "TovikAutomationKit/AccessibilityReading/NativeElementValuePresentation.hpp"

namespace tovik::automation {

namespace {
constexpr std::string_view kAttribute = "attribute";
constexpr std::string_view kResolvedKind = "resolvedKind";
constexpr std::string_view kReadback = "readback";
constexpr std::string_view kLegacyPresentation = "legacyPresentation";
} // namespace

ElementValueVerification::ElementValueVerification(Attribute writtenAttribute, ElementValueKind kind,
                                                   ElementValueReadback value, std::optional<std::string> presentation)
    : attribute(writtenAttribute),
      resolvedKind(kind),
      readback(std::move(value)),
      legacyPresentation(presentation ? std::move(*presentation)
                                      : NativeElementValuePresentation::canonicalText(readback)) {}

std::string ElementValueVerification::displayString() const { return readback.displayString(); }

bool ElementValueVerification::matches(const UIElementValue& requested, const std::optional<std::string>& newValue,
                                       const std::optional<std::string>& actionName) const {
    const char* expectedAction = nullptr;
    switch (attribute) {
    case Attribute::value: expectedAction = "AXSetValue"; break;
    case Attribute::selected: expectedAction = "AXSelected"; break;
    }
    if (!actionName || *actionName != expectedAction) return false;
    if (!newValue || *newValue != displayString()) return false;
    const auto* real = readback.as<ElementValueReadback::Double>();
    if (real != nullptr && !std::isfinite(real->value)) return false;
    if (!NativeElementValuePresentation::accepts(legacyPresentation, readback)) return false;
    if (attribute == Attribute::selected &&
        (resolvedKind != ElementValueKind::bool_ || !readback.is<ElementValueReadback::Bool>())) {
        return false;
    }
    try {
        const UIElementValue coerced = ElementValueMutationSemantics::coerce(requested, resolvedKind, std::nullopt);
        return ElementValueMutationSemantics::matches(readback, coerced);
    } catch (const ActionInputError&) {
        return false;
    }
}

void ElementValueVerification::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode(kAttribute, attribute);
    object.encode(kResolvedKind, resolvedKind);
    object.encode(kReadback, readback);
    object.encode(kLegacyPresentation, legacyPresentation);
}

ElementValueVerification ElementValueVerification::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto attribute = object.decode<Attribute>(kAttribute);
    auto resolvedKind = object.decode<ElementValueKind>(kResolvedKind);
    auto readback = object.decode<ElementValueReadback>(kReadback);
    return ElementValueVerification(attribute, resolvedKind, std::move(readback),
                                    object.decode<std::string>(kLegacyPresentation));
}

} // namespace tovik::automation
