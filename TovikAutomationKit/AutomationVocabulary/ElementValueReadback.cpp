/*
 * Converts a native value into a typed read-back, and writes and reads that read-back as text and
 * JSON. Native kinds without a typed counterpart give no read-back at all. In JSON the kind
 * travels beside the value and decides on reading which payload is rebuilt, and the same
 * finiteness rule guards both directions.
 */
#include "TovikAutomationKit/AutomationVocabulary/ElementValueReadback.hpp"

#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

namespace {
constexpr std::string_view kKind = "kind";
constexpr std::string_view kValue = "value";
// Shared by `encode` and `decode`, so both directions report a non-finite double in the same
// words.
constexpr const char* kNotFinite = "Native readback must be finite";
} // namespace

std::optional<ElementValueReadback> ElementValueReadback::make(const std::optional<platform::Value>& nativeValue) {
    if (!nativeValue) return std::nullopt;
    switch (nativeValue->kind()) {
    case platform::Value::Kind::string: return string(*nativeValue->stringValue());
    case platform::Value::Kind::boolean: return bool_(*nativeValue->boolValue());
    case platform::Value::Kind::number:
        // A whole real is still a double here: the writer asked for a floating value.
        if (nativeValue->isRealNumber()) return double_(*nativeValue->doubleValue());
        // Reals have already returned, so this sees integers only. An unsigned 2^63 has no signed
        // 64-bit form and falls through to nothing instead of wrapping.
        if (const auto integer = nativeValue->int64Value()) return int_(*integer);
        return std::nullopt;
    // The kinds are listed without a `default`, so a compiler that warns about unhandled
    // enumerators points here when a kind is added.
    case platform::Value::Kind::null:
    case platform::Value::Kind::attributedString:
    case platform::Value::Kind::array:
    case platform::Value::Kind::dictionary:
    case platform::Value::Kind::data:
    case platform::Value::Kind::date:
    case platform::Value::Kind::url:
    case platform::Value::Kind::box:
    case platform::Value::Kind::element:
    case platform::Value::Kind::opaque: break;
    }
    return std::nullopt;
}

ElementValueKind ElementValueReadback::kind() const {
    return visit(platform::Overloaded{
        [](const Bool&) { return ElementValueKind::bool_; },
        [](const Int&) { return ElementValueKind::int_; },
        [](const Double&) { return ElementValueKind::double_; },
        [](const String&) { return ElementValueKind::string; },
    });
}

std::string ElementValueReadback::displayString() const {
    using platform::text::describe;
    return visit(platform::Overloaded{
        [](const Bool& c) { return describe(c.value); },
        [](const Int& c) { return describe(c.value); },
        [](const Double& c) {
            // 3.0 becomes the integer 3 and prints "3". 2^63 is one past the signed maximum, so it
            // keeps its real text, as do fractions, infinities and NaN.
            if (const auto whole = platform::exactInteger<std::int64_t>(c.value)) return describe(*whole);
            return describe(c.value);
        },
        [](const String& c) { return c.value; },
    });
}

void ElementValueReadback::encode(platform::json::Encoder& encoder) const {
    // Checked before the object is opened, so a refused value is reported before any key is
    // written.
    if (const auto* real = as<Double>(); real != nullptr && !std::isfinite(real->value)) {
        encoder.invalidValue(platform::json::formatReal(real->value), kNotFinite);
    }
    auto object = encoder.object();
    // The kind is needed to restore the type: a whole double can be written as a bare 0, which
    // would otherwise read as an integer.
    object.encode(kKind, kind());
    visit(platform::Overloaded{
        [&](const Bool& c) { object.encode(kValue, c.value); },
        [&](const Int& c) { object.encode(kValue, c.value); },
        // Adding zero turns negative zero into zero, so the JSON never holds "-0".
        [&](const Double& c) { object.encode(kValue, c.value + 0.0); },
        [&](const String& c) { object.encode(kValue, c.value); },
    });
}

ElementValueReadback ElementValueReadback::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // The kind must be read first, since it selects the type that "value" is decoded as.
    switch (object.decode<ElementValueKind>(kKind)) {
    case ElementValueKind::bool_: return bool_(object.decode<bool>(kValue));
    case ElementValueKind::int_: return int_(object.decode<std::int64_t>(kValue));
    case ElementValueKind::double_: {
        const double value = object.decode<double>(kValue);
        if (!std::isfinite(value)) object.corrupted(kValue, kNotFinite);
        // Zero is normalised on reading too, so a "-0.0" in the input does not survive as a
        // negative zero.
        return double_(value + 0.0);
    }
    case ElementValueKind::string: return string(object.decode<std::string>(kValue));
    }
    object.corrupted(kKind, "Unknown element value kind");
}

} // namespace tovik::automation
