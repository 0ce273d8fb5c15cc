#include "TovikAutomationKit/AccessibilityReading/NativeElementValuePresentation.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeValueFormatting.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueFormatOption.hpp"

namespace tovik::automation {

using PresentedReadback = ElementValueReadback;

std::optional<std::string> NativeElementValuePresentation::describe(const std::optional<platform::Value>& value) {
    if (!value) return std::nullopt;
    if (const std::string* text = value->stringValue()) return *text;
    if (const auto boolean = value->boolValue()) return platform::text::describe(*boolean);
    if (value->kind() == platform::Value::Kind::number) {
        // A number that is exactly 1 or 0 reads as a Boolean whatever its storage.
        if (*value == platform::Value::integer(1)) return "true";
        if (*value == platform::Value::integer(0)) return "false";
        if (const auto integer = value->int64Value()) return platform::text::describe(*integer);
        if (value->isRealNumber()) return platform::text::describe(*value->doubleValue());
        // An unsigned number above the signed maximum: its double only when that is exact.
        const std::uint64_t unsignedValue = *value->uint64Value();
        if (const auto exact = platform::exactInteger<std::uint64_t>(static_cast<double>(unsignedValue));
            exact && *exact == unsignedValue) {
            return platform::text::describe(static_cast<double>(unsignedValue));
        }
        // No wider float holds it exactly, so no single-precision text either.
    }
    // The generic text of the kinds left here (boxes, containers, elements by type) reads
    // nothing from the desktop.
    return ulmark::formatRawCFValueForTextContent(value, ulmark::ValueFormatOption::smart);
}

std::string NativeElementValuePresentation::canonicalText(const PresentedReadback& readback) {
    return readback.visit(platform::Overloaded{
        [](const PresentedReadback::Bool& c) { return platform::text::describe(c.value); },
        [](const PresentedReadback::Int& c) { return platform::text::describe(c.value); },
        [](const PresentedReadback::Double& c) { return platform::text::describe(c.value); },
        [](const PresentedReadback::String& c) { return c.value; },
    });
}

bool NativeElementValuePresentation::accepts(const std::string& presentation,
                                             const PresentedReadback& readback) {
    const auto* real = readback.as<PresentedReadback::Double>();
    if (real != nullptr && !std::isfinite(real->value)) return false;
    if (presentation == canonicalText(readback)) return true;

    if (const auto* integer = readback.as<PresentedReadback::Int>()) {
        return presentation == describe(platform::Value::integer(integer->value));
    }
    if (real == nullptr) return false;
    const double x = real->value;
    if (presentation == describe(platform::Value::real(x))) return true;
    if (x == 0 && (presentation == "-0.0" || presentation == "0.0")) return true;
    // A value the element holds in single precision is recorded by the float's own digits.
    if (std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max())) return false;
    const auto single = static_cast<float>(x);
    return static_cast<double>(single) == x && presentation == platform::text::describe(single);
}

} // namespace tovik::automation
