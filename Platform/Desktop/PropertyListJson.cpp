#include "Platform/Desktop/PropertyListJson.hpp"

namespace platform {

Value propertyListFromJson(const json::Value& json) {
    switch (json.kind()) {
    case json::Value::Kind::null: return Value::null();
    case json::Value::Kind::boolean: return Value::boolean(*json.asBool());
    case json::Value::Kind::integer: return Value::integer(*json.asInteger());
    case json::Value::Kind::unsignedInteger: return Value::unsignedInteger(*json.asUnsignedInteger());
    case json::Value::Kind::real: return Value::real(*json.asReal());
    case json::Value::Kind::string: return Value::string(*json.asString());
    case json::Value::Kind::array: {
        Value::Array items;
        for (const auto& item : *json.asArray()) items.push_back(propertyListFromJson(item));
        return Value::array(std::move(items));
    }
    case json::Value::Kind::object: {
        Value::Dictionary entries;
        for (const auto& member : *json.asObject()) {
            entries.emplace_back(Value::string(member.key), propertyListFromJson(member.value));
        }
        return Value::dictionary(std::move(entries));
    }
    }
    return Value::null();
}

} // namespace platform
