#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"

#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityVocabulary/FoundationNumber.hpp"

namespace ulmark {

namespace {

using platform::json::Decoder;
using platform::json::Encoder;
using Kind = platform::Value::Kind;

bool isPlatformNumber(const platform::Value& value) { return value.kind() == Kind::number; }

// Texts, arrays and text-keyed dictionaries of the platform read as the native kinds.
AnyCodable::Value bridged(const platform::Value& value) {
    if (const std::string* text = value.stringValue()) return *text;
    if (const platform::Value::Array* items = value.arrayValue()) {
        AnyCodable::List list;
        list.reserve(items->size());
        for (const platform::Value& item : *items) list.emplace_back(item);
        return list;
    }
    if (const platform::Value::Dictionary* entries = value.dictionaryValue()) {
        AnyCodable::Map map;
        bool allTextKeys = true;
        for (const auto& [key, item] : *entries) {
            const std::string* text = key.stringValue();
            if (text == nullptr) {
                allTextKeys = false;
                break;
            }
            map.insert_or_assign(*text, AnyCodable(item));
        }
        if (allTextKeys) return map;
    }
    return value;
}

std::string platformDescription(const platform::Value& value) {
    switch (value.kind()) {
    case Kind::null: return "<null>";
    case Kind::boolean: return *value.boolValue() ? "1" : "0";
    case Kind::number: {
        if (auto integer = value.int64Value()) return std::to_string(*integer);
        if (auto integer = value.uint64Value()) return std::to_string(*integer);
        return platform::json::formatReal(value.doubleValue().value_or(0));
    }
    case Kind::string: return *value.stringValue();
    case Kind::attributedString: return *value.attributedStringText();
    case Kind::url: return *value.urlValue();
    case Kind::array:
    case Kind::dictionary:
    case Kind::data:
    case Kind::date:
    case Kind::box:
    case Kind::element:
    case Kind::opaque: break;
    }
    return "<" + value.typeIDDescription(value.typeID()).value_or("Unknown") + ">";
}

std::string platformTypeName(const platform::Value& value) {
    return platform::Value::typeIDDescription(value.typeID()).value_or("Unknown");
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string describe(const AnyCodable::Value& value, bool nested);

std::string describeItem(const AnyCodable& item) { return describe(item.value(), true); }

std::string describe(const AnyCodable::Value& value, bool nested) {
    return std::visit(platform::Overloaded{
                          [](const AnyCodable::Null&) { return std::string("nil"); },
                          [](bool v) { return platform::text::describe(v); },
                          [](std::int64_t v) { return platform::text::describe(v); },
                          [](std::uint64_t v) { return platform::text::describe(v); },
                          [](double v) { return platform::text::describe(v); },
                          [nested](const std::string& v) { return nested ? quoted(v) : v; },
                          [](const AnyCodable::List& list) {
                              std::string out = "[";
                              for (std::size_t i = 0; i < list.size(); ++i) {
                                  if (i > 0) out += ", ";
                                  out += describeItem(list[i]);
                              }
                              return out + "]";
                          },
                          [](const AnyCodable::Map& map) {
                              if (map.empty()) return std::string("[:]");
                              std::string out = "[";
                              bool first = true;
                              for (const auto& [key, item] : map) {
                                  if (!first) out += ", ";
                                  first = false;
                                  out += quoted(key) + ": " + describeItem(item);
                              }
                              return out + "]";
                          },
                          [](const platform::Value& v) { return platformDescription(v); },
                          [](const AnyCodable::Other& v) { return v.description; },
                      },
                      value);
}

// The views the equality steps take of a value, with platform numbers taking part where they
// convert exactly.
bool isBoolean(const AnyCodable::Value& value) {
    if (std::holds_alternative<bool>(value)) return true;
    const auto* object = std::get_if<platform::Value>(&value);
    return object != nullptr && object->kind() == Kind::boolean;
}

bool isNumberOrBoolean(const AnyCodable::Value& value) {
    if (isBoolean(value)) return true;
    if (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<std::uint64_t>(value) ||
        std::holds_alternative<double>(value)) {
        return true;
    }
    const auto* object = std::get_if<platform::Value>(&value);
    return object != nullptr && isPlatformNumber(*object);
}

bool isNull(const AnyCodable::Value& value) {
    if (std::holds_alternative<AnyCodable::Null>(value)) return true;
    const auto* object = std::get_if<platform::Value>(&value);
    return object != nullptr && object->isNull();
}

std::optional<bool> asBoolean(const AnyCodable::Value& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
    if (const auto* object = std::get_if<platform::Value>(&value)) {
        if (auto b = object->boolValue()) return b;
        if (isPlatformNumber(*object)) {
            if (auto integer = object->int64Value(); integer && (*integer == 0 || *integer == 1)) return *integer == 1;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> asSignedInteger(const AnyCodable::Value& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    if (const auto* object = std::get_if<platform::Value>(&value); object != nullptr && isPlatformNumber(*object)) {
        return object->int64Value();
    }
    return std::nullopt;
}

std::optional<double> asReal(const AnyCodable::Value& value) {
    if (const auto* real = std::get_if<double>(&value)) return *real;
    const auto* object = std::get_if<platform::Value>(&value);
    if (object == nullptr || !isPlatformNumber(*object)) return std::nullopt;
    if (object->isRealNumber()) return object->doubleValue();
    // An integer takes part only when a real holds it exactly.
    const double real = object->doubleValue().value_or(0);
    if (auto signedValue = object->int64Value()) {
        if (platform::exactInteger<std::int64_t>(real) == signedValue) return real;
    } else if (auto unsignedValue = object->uint64Value()) {
        if (platform::exactInteger<std::uint64_t>(real) == unsignedValue) return real;
    }
    return std::nullopt;
}

bool equal(const AnyCodable::Value& a, const AnyCodable::Value& b) {
    if (isNumberOrBoolean(a) && isNumberOrBoolean(b) && isBoolean(a) != isBoolean(b)) return false;
    const bool nullA = isNull(a);
    const bool nullB = isNull(b);
    if (nullA || nullB) return nullA && nullB;
    if (auto x = asBoolean(a)) {
        if (auto y = asBoolean(b)) return *x == *y;
    }
    if (auto x = asSignedInteger(a)) {
        if (auto y = asSignedInteger(b)) return *x == *y;
    }
    if (auto x = asReal(a)) {
        if (auto y = asReal(b)) return *x == *y;
    }
    const auto* textA = std::get_if<std::string>(&a);
    const auto* textB = std::get_if<std::string>(&b);
    if (textA != nullptr && textB != nullptr) return *textA == *textB;
    const auto* listA = std::get_if<AnyCodable::List>(&a);
    const auto* listB = std::get_if<AnyCodable::List>(&b);
    if (listA != nullptr && listB != nullptr) return *listA == *listB;
    const auto* mapA = std::get_if<AnyCodable::Map>(&a);
    const auto* mapB = std::get_if<AnyCodable::Map>(&b);
    if (mapA != nullptr && mapB != nullptr) {
        if (mapA->size() != mapB->size()) return false;
        for (const auto& [key, item] : *mapA) {
            const auto other = mapB->find(key);
            if (other == mapB->end() || !(item == other->second)) return false;
        }
        return true;
    }
    return describe(a, false) == describe(b, false);
}

[[noreturn]] void refuse(const std::string& typeName, const std::string& description) {
    throw platform::json::EncodingError(description, {},
                                        "AnyCodable value (" + typeName + ") cannot be encoded " +
                                            "and does not conform to Encodable.");
}

} // namespace

AnyCodable::AnyCodable() : AnyCodable(Value(Null{})) {}
AnyCodable::AnyCodable(std::nullopt_t) : AnyCodable() {}
AnyCodable::AnyCodable(bool value) : AnyCodable(Value(value)) {}
AnyCodable::AnyCodable(std::int64_t value) : AnyCodable(Value(value)) {}
AnyCodable::AnyCodable(std::uint64_t value) : AnyCodable(Value(value)) {}
AnyCodable::AnyCodable(double value) : AnyCodable(Value(value)) {}
AnyCodable::AnyCodable(std::string value) : AnyCodable(Value(std::move(value))) {}
AnyCodable::AnyCodable(std::string_view value) : AnyCodable(Value(std::string(value))) {}
AnyCodable::AnyCodable(const char* value) : AnyCodable(Value(std::string(value))) {}
AnyCodable::AnyCodable(List value) : AnyCodable(Value(std::move(value))) {}
AnyCodable::AnyCodable(Map value) : AnyCodable(Value(std::move(value))) {}
AnyCodable::AnyCodable(const platform::Value& value) : AnyCodable(bridged(value)) {}
AnyCodable::AnyCodable(Value value) : value_(std::make_shared<const Value>(std::move(value))) {}

AnyCodable AnyCodable::decode(const Decoder& decoder) {
    const platform::json::Value& json = decoder.value();
    switch (json.kind()) {
    case platform::json::Value::Kind::null: return AnyCodable();
    case platform::json::Value::Kind::boolean: return AnyCodable(*json.asBool());
    case platform::json::Value::Kind::integer: return AnyCodable(*json.asInteger());
    case platform::json::Value::Kind::unsignedInteger: {
        const std::uint64_t integer = *json.asUnsignedInteger();
        if (auto fits = platform::narrow<std::int64_t>(integer)) return AnyCodable(*fits);
        return AnyCodable(integer);
    }
    case platform::json::Value::Kind::real: {
        // A whole number written with a fraction or an exponent still reads as an integer,
        // as the platform's integer decoding accepts it.
        const double real = *json.asReal();
        if (auto integer = platform::exactInteger<std::int64_t>(real)) return AnyCodable(*integer);
        if (auto integer = platform::exactInteger<std::uint64_t>(real)) return AnyCodable(*integer);
        return AnyCodable(real);
    }
    case platform::json::Value::Kind::string: return AnyCodable(*json.asString());
    case platform::json::Value::Kind::array: {
        platform::json::ArrayReader items = decoder.array();
        List list;
        list.reserve(static_cast<std::size_t>(items.count()));
        while (!items.isAtEnd()) list.push_back(items.decode<AnyCodable>());
        return AnyCodable(std::move(list));
    }
    case platform::json::Value::Kind::object: {
        const platform::json::ObjectReader members = decoder.object();
        Map map;
        for (std::string& key : members.allKeys()) {
            AnyCodable item = members.decode<AnyCodable>(key);
            map.insert_or_assign(std::move(key), std::move(item));
        }
        return AnyCodable(std::move(map));
    }
    }
    decoder.corrupted("AnyCodable value cannot be decoded");
}

void AnyCodable::encode(Encoder& encoder) const {
    if (const auto* object = std::get_if<platform::Value>(value_.get());
        object != nullptr && FoundationNumber::isNumberObject(*object)) {
        FoundationNumber(*object).encode(encoder);
        return;
    }
    std::visit(platform::Overloaded{
                   [&](const Null&) { encoder.encodeNull(); },
                   [&](bool v) { encoder.encode(v); },
                   [&](std::int64_t v) { encoder.encode(v); },
                   [&](std::uint64_t v) { encoder.encode(v); },
                   [&](double v) { encoder.encode(v); },
                   [&](const std::string& v) { encoder.encode(v); },
                   [&](const List& list) {
                       platform::json::ArrayWriter items = encoder.array();
                       for (const AnyCodable& item : list) items.encode(item);
                   },
                   [&](const Map& map) {
                       platform::json::ObjectWriter members = encoder.object();
                       for (const auto& [key, item] : map) members.encode(key, item);
                   },
                   [&](const platform::Value& v) {
                       if (v.isNull()) {
                           encoder.encodeNull();
                           return;
                       }
                       refuse(platformTypeName(v), platformDescription(v));
                   },
                   [&](const Other& v) {
                       if (!v.encode) refuse(v.typeName, v.description);
                       v.encode(encoder);
                   },
               },
               *value_);
}

std::string AnyCodable::description() const { return describe(*value_, false); }

bool operator==(const AnyCodable& a, const AnyCodable& b) { return equal(*a.value_, *b.value_); }

} // namespace ulmark
