#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"
#include "Ulmark/AccessibilityVocabulary/FoundationNumber.hpp"

namespace ulmark {

bool operator==(const AttributeValue::Array& a, const AttributeValue::Array& b) { return a.items == b.items; }
bool operator==(const AttributeValue::Dictionary& a, const AttributeValue::Dictionary& b) {
    return *a.entries == *b.entries;
}

AttributeValue AttributeValue::dictionary(std::map<std::string, AttributeValue> entries) {
    return AttributeValue(
        Dictionary{platform::Box<std::map<std::string, AttributeValue>>(std::move(entries))});
}

namespace {

// A number object by its kind; an unsigned integer beyond the signed range keeps its value as a
// real rather than wrapping.
AttributeValue classified(const platform::Value& number) {
    return FoundationNumber(number).visit(platform::Overloaded{
        [](const FoundationNumber::Boolean& b) { return AttributeValue::bool_(b.value); },
        [](const FoundationNumber::SignedInteger& i) { return AttributeValue::int_(i.value); },
        [](const FoundationNumber::UnsignedInteger& u) {
            return AttributeValue::double_(static_cast<double>(u.value));
        },
        [](const FoundationNumber::Real& r) { return AttributeValue::double_(r.value); },
    });
}

AttributeValue fromPlatformObject(const platform::Value& object) {
    if (FoundationNumber::isNumberObject(object))
        return classified(object);
    if (object.isNull())
        return AttributeValue::null();
    return AttributeValue::string(PlainValue::opaque(object).description());
}

} // namespace

AttributeValue AttributeValue::from(const PlainValue& value) {
    return value.visit(platform::Overloaded{
        [](const PlainValue::None&) { return AttributeValue::null(); },
        [](const PlainValue::Number& number) { return classified(number.object); },
        [](const PlainValue::Text& text) { return AttributeValue::string(text.value); },
        [](const PlainValue::Boolean& boolean) { return AttributeValue::bool_(boolean.value); },
        [](const PlainValue::List& list) {
            std::vector<AttributeValue> items;
            items.reserve(list.items.size());
            for (const auto& item : list.items)
                items.push_back(from(item));
            return AttributeValue::array(std::move(items));
        },
        [](const PlainValue::Map& map) {
            std::map<std::string, AttributeValue> entries;
            for (const auto& [key, item] : *map.entries)
                entries.emplace(key, from(item));
            return AttributeValue::dictionary(std::move(entries));
        },
        [](const PlainValue::Opaque& opaque) { return fromPlatformObject(opaque.object); },
        [&value](const auto&) { return AttributeValue::string(value.description()); },
    });
}

AttributeValue AttributeValue::fromAnyCodable(const AnyCodable& value) {
    return std::visit(
        platform::Overloaded{
            [](const AnyCodable::Null&) { return AttributeValue::null(); },
            [](bool b) { return AttributeValue::bool_(b); },
            [](std::int64_t i) { return AttributeValue::int_(i); },
            [](std::uint64_t u) {
                if (auto i = platform::narrow<std::int64_t>(u))
                    return AttributeValue::int_(*i);
                return AttributeValue::double_(static_cast<double>(u));
            },
            [](double d) { return AttributeValue::double_(d); },
            [](const std::string& s) { return AttributeValue::string(s); },
            [](const AnyCodable::List& list) {
                std::vector<AttributeValue> items;
                items.reserve(list.size());
                for (const auto& item : list)
                    items.push_back(fromAnyCodable(item));
                return AttributeValue::array(std::move(items));
            },
            [](const AnyCodable::Map& map) {
                std::map<std::string, AttributeValue> entries;
                for (const auto& [key, item] : map)
                    entries.emplace(key, fromAnyCodable(item));
                return AttributeValue::dictionary(std::move(entries));
            },
            [](const platform::Value& object) { return fromPlatformObject(object); },
            [](const AnyCodable::Other& other) { return AttributeValue::string(other.description); },
        },
        value.value());
}

std::optional<std::string> AttributeValue::stringValue() const {
    if (const auto* v = as<String>())
        return v->value;
    return std::nullopt;
}

std::optional<bool> AttributeValue::boolValue() const {
    if (const auto* v = as<Bool>())
        return v->value;
    return std::nullopt;
}

std::optional<std::int64_t> AttributeValue::intValue() const {
    if (const auto* v = as<Int>())
        return v->value;
    return std::nullopt;
}

std::optional<double> AttributeValue::doubleValue() const {
    if (const auto* v = as<Double>())
        return v->value;
    return std::nullopt;
}

std::optional<std::vector<AttributeValue>> AttributeValue::arrayValue() const {
    if (const auto* v = as<Array>())
        return v->items;
    return std::nullopt;
}

std::optional<std::map<std::string, AttributeValue>> AttributeValue::dictionaryValue() const {
    if (const auto* v = as<Dictionary>())
        return *v->entries;
    return std::nullopt;
}

PlainValue AttributeValue::anyValue() const {
    return visit(platform::Overloaded{
        [](const String& s) { return PlainValue::text(s.value); },
        [](const Bool& b) { return PlainValue::boolean(b.value); },
        [](const Int& i) { return PlainValue::number(platform::Value::integer(i.value)); },
        [](const Double& d) { return PlainValue::number(platform::Value::real(d.value)); },
        [](const Array& a) {
            std::vector<PlainValue> items;
            items.reserve(a.items.size());
            for (const auto& item : a.items)
                items.push_back(item.anyValue());
            return PlainValue::list(std::move(items));
        },
        [](const Dictionary& d) {
            std::map<std::string, PlainValue> entries;
            for (const auto& [key, item] : *d.entries)
                entries.emplace(key, item.anyValue());
            return PlainValue::map(std::move(entries));
        },
        [](const Null&) { return PlainValue::none(); },
    });
}

std::string AttributeValue::description() const {
    using platform::text::describe;
    return visit(platform::Overloaded{
        [](const String& s) { return "\"" + s.value + "\""; },
        [](const Bool& b) { return describe(b.value); },
        [](const Int& i) { return describe(i.value); },
        [](const Double& d) { return describe(d.value); },
        [](const Array& a) {
            std::string text = "[";
            for (std::size_t i = 0; i < a.items.size(); ++i) {
                if (i > 0)
                    text += ", ";
                text += a.items[i].description();
            }
            return text + "]";
        },
        [](const Dictionary& d) {
            std::string text = "{";
            bool first = true;
            for (const auto& [key, item] : *d.entries) {
                if (!first)
                    text += ", ";
                first = false;
                text += "\"" + key + "\": " + item.description();
            }
            return text + "}";
        },
        [](const Null&) -> std::string { return "null"; },
    });
}

void AttributeValue::encode(platform::json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&](const String& s) { encoder.encode(s.value); },
        [&](const Bool& b) { encoder.encode(b.value); },
        [&](const Int& i) { encoder.encode(i.value); },
        [&](const Double& d) { encoder.encode(d.value); },
        [&](const Array& a) {
            auto array = encoder.array();
            for (const auto& item : a.items)
                array.encode(item);
        },
        [&](const Dictionary& d) {
            auto object = encoder.object();
            for (const auto& [key, item] : *d.entries)
                object.encode(key, item);
        },
        [&](const Null&) { encoder.encodeNull(); },
    });
}

AttributeValue AttributeValue::decode(const platform::json::Decoder& decoder) {
    using Kind = platform::json::Value::Kind;
    const auto& value = decoder.value();
    switch (value.kind()) {
    case Kind::null:
        return null();
    case Kind::boolean:
        return bool_(*value.asBool());
    case Kind::integer:
        return int_(*value.asInteger());
    case Kind::unsignedInteger:
        // Beyond the signed range an integer is only readable as a real.
        if (auto i = platform::narrow<std::int64_t>(*value.asUnsignedInteger()))
            return int_(*i);
        return double_(static_cast<double>(*value.asUnsignedInteger()));
    case Kind::real:
        // A whole real reads as an integer, as the platform's decoder reads it.
        if (auto i = platform::exactInteger<std::int64_t>(*value.asReal()))
            return int_(*i);
        return double_(*value.asReal());
    case Kind::string:
        return string(*value.asString());
    case Kind::array: {
        auto reader = decoder.array();
        std::vector<AttributeValue> items;
        while (!reader.isAtEnd())
            items.push_back(reader.decode<AttributeValue>());
        return array(std::move(items));
    }
    case Kind::object: {
        auto reader = decoder.object();
        std::map<std::string, AttributeValue> entries;
        for (const auto& key : reader.allKeys())
            entries.emplace(key, reader.decode<AttributeValue>(key));
        return dictionary(std::move(entries));
    }
    }
    decoder.corrupted("AttributeValue cannot decode value");
}

} // namespace ulmark
