#include "TovikBridge/BridgeWireModel/TovikBridgeJSONValue.hpp"

#include <algorithm>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using Value = TovikBridgeJSONValue;

namespace {

bool objectsEqual(const std::map<std::string, Value>& a, const std::map<std::string, Value>& b) {
    if (a.size() != b.size())
        return false;
    for (const auto& entry : a) {
        // A named reference, not a binding: the search below captures it (clang 14 cannot
        // capture bindings).
        const std::string& key = entry.first;
        const Value& value = entry.second;
        // Keys spelled in another normalisation form still name the same member.
        auto match = b.find(key);
        if (match == b.end()) {
            match = std::find_if(b.begin(), b.end(), [&key](const auto& member) {
                return platform::text::canonicallyEquals(member.first, key);
            });
        }
        if (match == b.end() || !(value == match->second))
            return false;
    }
    return true;
}

} // namespace

bool operator==(const Value& a, const Value& b) {
    if (a.storage_.index() != b.storage_.index())
        return false;
    return a.visit(platform::Overloaded{
        [&b](const Value::Bool& x) { return x.value == b.as<Value::Bool>()->value; },
        [&b](const Value::Int& x) { return x.value == b.as<Value::Int>()->value; },
        [&b](const Value::Double& x) { return x.value == b.as<Value::Double>()->value; },
        [&b](const Value::String& x) {
            return platform::text::canonicallyEquals(x.value, b.as<Value::String>()->value);
        },
        [&b](const Value::Array& x) { return x.value == b.as<Value::Array>()->value; },
        [&b](const Value::Object& x) { return objectsEqual(x.value, b.as<Value::Object>()->value); },
        [](const Value::Null&) { return true; },
    });
}

void Value::encode(json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&encoder](const Bool& x) { encoder.encode(x.value); },
        [&encoder](const Int& x) { encoder.encode(x.value); },
        [&encoder](const Double& x) {
            // Either zero is written as a plain 0.
            if (x.value == 0) {
                encoder.encode(std::int64_t{0});
            } else {
                encoder.encode(x.value);
            }
        },
        [&encoder](const String& x) { encoder.encode(x.value); },
        [&encoder](const Array& x) {
            auto array = encoder.array();
            for (const Value& element : x.value)
                array.encode(element);
        },
        [&encoder](const Object& x) {
            auto object = encoder.object();
            for (const auto& [key, value] : x.value)
                object.encode(key, value);
        },
        [&encoder](const Null&) { encoder.encodeNull(); },
    });
}

Value Value::decode(const json::Decoder& decoder) {
    const json::Value& value = decoder.value();
    switch (value.kind()) {
    case json::Value::Kind::null:
        return null();
    case json::Value::Kind::boolean:
        return bool_(*value.asBool());
    case json::Value::Kind::integer:
        return int_(*value.asInteger());
    case json::Value::Kind::unsignedInteger:
        if (const auto exact = platform::narrow<std::int64_t>(*value.asUnsignedInteger()))
            return int_(*exact);
        return double_(decoder.decode<double>());
    case json::Value::Kind::real:
        if (const auto exact = platform::exactInteger<std::int64_t>(*value.asReal()))
            return int_(*exact);
        return double_(*value.asReal());
    case json::Value::Kind::string:
        return string(*value.asString());
    case json::Value::Kind::array: {
        auto reader = decoder.array();
        std::vector<Value> elements;
        elements.reserve(static_cast<std::size_t>(reader.count()));
        while (!reader.isAtEnd())
            elements.push_back(reader.decode<Value>());
        return array(std::move(elements));
    }
    case json::Value::Kind::object: {
        const auto reader = decoder.object();
        std::map<std::string, Value> members;
        for (const std::string& key : reader.allKeys())
            members.insert_or_assign(key, reader.decode<Value>(key));
        return object(std::move(members));
    }
    }
    decoder.mismatch(typeName);
}

} // namespace tovik::bridge
