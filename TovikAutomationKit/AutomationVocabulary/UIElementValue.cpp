/*
 * Converts an element value to display text and to and from a bare JSON value. The JSON carries no
 * case tag, so decoding infers the case from the kind of value found, and a whole double comes
 * back as an integer.
 */
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

using platform::text::describe;

// The text does not show the case: the string "5" and the integer 5 both give 5.
std::string UIElementValue::displayString() const {
    return visit(platform::Overloaded{
        [](const Bool& c) { return describe(c.value); },
        [](const Int& c) { return describe(c.value); },
        [](const Double& c) { return describe(c.value); },
        [](const String& c) { return c.value; },
    });
}

void UIElementValue::encode(platform::json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&](const Bool& c) { encoder.encode(c.value); },
        [&](const Int& c) { encoder.encode(c.value); },
        // Adding zero turns negative zero into zero, so the JSON never holds "-0".
        [&](const Double& c) { encoder.encode(c.value + 0.0); },
        [&](const String& c) { encoder.encode(c.value); },
    });
}

UIElementValue UIElementValue::decode(const platform::json::Decoder& decoder) {
    using Kind = platform::json::Value::Kind;
    const platform::json::Value& value = decoder.value();
    switch (value.kind()) {
    case Kind::boolean: return bool_(*value.asBool());
    case Kind::integer: return int_(*value.asInteger());
    case Kind::unsignedInteger:
        // A number that fits the signed range stays an integer. 9223372036854775808 is one too
        // large, so it is decoded again as a double, which may round it.
        if (const auto fitting = platform::narrow<std::int64_t>(*value.asUnsignedInteger())) return int_(*fitting);
        return double_(decoder.decode<double>());
    case Kind::real:
        // The reader keeps "2.0" apart from "2"; the integer rule takes every number it accepts.
        if (const auto whole = platform::exactInteger<std::int64_t>(*value.asReal())) return int_(*whole);
        return double_(*value.asReal());
    case Kind::string: return string(*value.asString());
    case Kind::null:
    case Kind::array:
    case Kind::object: break;
    }
    // Null, arrays and objects leave the switch and are rejected here.
    decoder.corrupted("UIElementValue must be a boolean, number, or string");
}

} // namespace tovik::automation
