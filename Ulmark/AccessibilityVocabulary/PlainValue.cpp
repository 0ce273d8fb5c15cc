/*
 * Builds the PlainValue cases that need more than a header one-liner, compares containers, and
 * writes values as text. The description starts in describeTop, which goes through describeNested
 * for the items of lists and maps, and that returns to describeTop for whatever is not a text.
 * Opaque objects and numbers are described from the platform object they hold. The type name is a
 * separate visit and does not depend on the content, except for opaque objects.
 */
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"

namespace ulmark {

using platform::text::describe;

// describeNumber relies on this check: an object without any numeric reading would be printed as
// the fallback 0.
PlainValue PlainValue::number(platform::Value object) {
    PLATFORM_PRECONDITION(object.kind() == platform::Value::Kind::number,
                          "a plain number holds a number object");
    return PlainValue(Number{std::move(object)});
}

bool operator==(const PlainValue::List& a, const PlainValue::List& b) { return a.items == b.items; }
// Compares the maps inside the boxes. Their keys are sorted, so the order of insertion plays no
// part, while the order of list items does.
bool operator==(const PlainValue::Map& a, const PlainValue::Map& b) { return *a.entries == *b.entries; }

PlainValue PlainValue::map(std::map<std::string, PlainValue> entries) {
    return PlainValue(Map{platform::Box<std::map<std::string, PlainValue>>(std::move(entries))});
}

namespace {

// A platform number prints as its integer when it holds one exactly, as its real otherwise.
std::string describeNumber(const platform::Value& number) {
    if (auto value = number.int64Value())
        return describe(*value);
    // Catches integers above the signed range: 9223372036854775808 has no int64 reading but has a
    // uint64 one. Tried after the signed reading and before the real one, which could round such a
    // value.
    if (auto value = number.uint64Value())
        return describe(*value);
    return describe(number.doubleValue().value_or(0));
}

// "2001-01-01 00:00:00 +0000", the platform's text of an instant.
std::string describeDate(platform::Date date) {
    std::string iso = date.iso8601().value_or(""); // "2001-01-01T00:00:00Z"
    // Twenty characters are ten of date, "T", eight of time and "Z". The two substr calls skip the
    // "T" at index 10 and drop the "Z". Text of another length, the empty one included, is
    // returned unchanged.
    if (iso.size() == 20)
        return iso.substr(0, 10) + " " + iso.substr(11, 8) + " +0000";
    return iso;
}

// Each accessor is dereferenced only under its own kind, so a new case must pair the two in the
// same way. Arrays and dictionaries give their count and not their content, unlike a converted
// list or map.
std::string describeObject(const platform::Value& object) {
    using Kind = platform::Value::Kind;
    switch (object.kind()) {
    case Kind::null:
        return "<null>";
    case Kind::boolean:
        return describe(object.boolValue().value_or(false));
    case Kind::number:
        return describeNumber(object);
    // An opaque string stays unquoted even inside a list, since describeNested quotes Text values
    // and no others.
    case Kind::string:
        return *object.stringValue();
    case Kind::attributedString:
        return *object.attributedStringText();
    case Kind::array:
        return "<CFArray " + describe(static_cast<std::uint64_t>(object.arrayValue()->size())) + " values>";
    case Kind::dictionary:
        return "<CFDictionary " + describe(static_cast<std::uint64_t>(object.dictionaryValue()->size())) +
               " entries>";
    case Kind::data:
        return "<" + describe(static_cast<std::uint64_t>(object.dataValue()->size())) + " bytes>";
    case Kind::date:
        return describeDate(*object.dateValue());
    case Kind::url:
        return *object.urlValue();
    case Kind::box:
        return "<AXValue type " + describe(static_cast<std::uint32_t>(object.boxValue()->type())) + ">";
    case Kind::element:
        return "<AXUIElement> {pid=" + describe(object.elementValue()->pid()) + "}";
    case Kind::opaque:
        return "<" + *object.opaqueTypeDescription() + ">";
    }
    // Each case above returns, so this is reached only by a kind the switch does not list.
    return "<unknown>";
}

// Declared ahead because the two functions call each other.
std::string describeNested(const PlainValue& value);

// The outermost text is returned bare, ready for a message: text "a" gives a, while a list of text
// "a" and number 1 gives ["a", 1].
std::string describeTop(const PlainValue& value) {
    return value.visit(platform::Overloaded{
        [](const PlainValue::None&) -> std::string { return "nil"; },
        [](const PlainValue::Text& text) { return text.value; },
        [](const PlainValue::Boolean& boolean) { return describe(boolean.value); },
        [](const PlainValue::Number& number) { return describeNumber(number.object); },
        [](const PlainValue::Point& point) {
            return "(" + describe(point.value.x) + ", " + describe(point.value.y) + ")";
        },
        [](const PlainValue::Size& size) {
            return "(" + describe(size.value.width) + ", " + describe(size.value.height) + ")";
        },
        [](const PlainValue::Rect& rect) {
            return "(" + describe(rect.value.origin.x) + ", " + describe(rect.value.origin.y) + ", " +
                   describe(rect.value.size.width) + ", " + describe(rect.value.size.height) + ")";
        },
        [](const PlainValue::Range& range) {
            return "CFRange(location: " + describe(range.value.location) +
                   ", length: " + describe(range.value.length) + ")";
        },
        [](const PlainValue::AxError& error) { return "AXError(rawValue: " + describe(error.code) + ")"; },
        [](const PlainValue::Element& element) {
            return "<AXUIElement> {pid=" + describe(element.element.pid()) + "}";
        },
        [](const PlainValue::List& list) {
            std::string text = "[";
            for (std::size_t i = 0; i < list.items.size(); ++i) {
                if (i > 0)
                    text += ", ";
                text += describeNested(list.items[i]);
            }
            return text + "]";
        },
        [](const PlainValue::Map& map) {
            // Keeps an empty map apart from an empty list, which prints as "[]".
            if (map.entries->empty())
                return std::string("[:]");
            std::string text = "[";
            bool first = true;
            // The map iterates in key order, so equal maps give equal text: "b" with 1 and "a"
            // with text "x" print as ["a": "x", "b": 1].
            for (const auto& [key, item] : *map.entries) {
                if (!first)
                    text += ", ";
                first = false;
                text += "\"" + key + "\": " + describeNested(item);
            }
            return text + "]";
        },
        [](const PlainValue::Opaque& opaque) { return describeObject(opaque.object); },
    });
}

// Inside a container texts are quoted, so that "1" and 1 stay apart.
std::string describeNested(const PlainValue& value) {
    if (const auto* text = value.as<PlainValue::Text>())
        return "\"" + text->value + "\"";
    // Lists and maps go back through describeTop, which returns here for their items, so texts are
    // quoted at any depth.
    return describeTop(value);
}

} // namespace

std::string PlainValue::description() const {
    return describeTop(*this);
}

std::string PlainValue::typeName() const {
    return visit(platform::Overloaded{
        [](const None&) -> std::string { return "nil"; },
        [](const Text&) -> std::string { return "String"; },
        [](const Boolean&) -> std::string { return "Bool"; },
        [](const Number&) -> std::string { return "NSNumber"; },
        [](const Point&) -> std::string { return "CGPoint"; },
        [](const Size&) -> std::string { return "CGSize"; },
        [](const Rect&) -> std::string { return "CGRect"; },
        [](const Range&) -> std::string { return "CFRange"; },
        [](const AxError&) -> std::string { return "AXError"; },
        [](const Element&) -> std::string { return "AXUIElement"; },
        [](const List&) -> std::string { return "Array"; },
        [](const Map&) -> std::string { return "Dictionary"; },
        [](const Opaque& opaque) {
            // The name comes from the type id of the object held, so two opaque values can have
            // different names. An id without a description gives "Unknown".
            return platform::Value::typeIDDescription(opaque.object.typeID()).value_or("Unknown");
        },
    });
}

} // namespace ulmark
