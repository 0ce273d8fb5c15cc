/*
 * Turns a platform value into a PlainValue by switching on its kind, recursing through arrays and
 * dictionaries. The two container helpers pass each child through entry and back into
 * convertCFValueToNative, then leave out children that come back as none. A kind with no plain
 * form is logged and kept whole as opaque, so it keeps its place in a container where a null loses
 * it.
 */
#include "Ulmark/AccessibilityVocabulary/NotificationValueConversion.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"

namespace ulmark {

using platform::Value;

namespace {

// Turns a null object into an absent value, which converts to none and is dropped. A null given
// straight to convertCFValueToNative skips this step and comes back opaque.
std::optional<Value> entry(const Value& item) {
    if (item.isNull())
        return std::nullopt;
    return item;
}

std::optional<bool> convertCFBoolean(const Value& value) {
    if (value == *CFConstants::cfBooleanTrue())
        return true;
    if (value == *CFConstants::cfBooleanFalse())
        return false;
    if (auto flag = value.boolValue())
        return flag;
    // The caller turns this failure into none, so inside a container the entry disappears and this
    // warning is its trace.
    axWarningLog("Could not convert CFBoolean to Bool: " + PlainValue::opaque(value).description());
    return std::nullopt;
}

PlainValue convertCFArray(const Value::Array& items) {
    std::vector<PlainValue> converted;
    for (const auto& item : items) {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "notification values are converted in the main domain");
        PlainValue value = convertCFValueToNative(entry(item));
        if (!value.isNone())
            converted.push_back(std::move(value));
    }
    return PlainValue::list(std::move(converted));
}

PlainValue convertCFDictionary(const Value& dictionary) {
    std::map<std::string, PlainValue> converted;
    for (const auto& [key, item] : *dictionary.dictionaryValue()) {
        const std::string* text = key.stringValue();
        // One such key gives up the whole dictionary, including entries already converted: {"a":
        // 1, 2: "x"} comes back opaque. An enclosing container still converts and holds this one
        // as an opaque item.
        if (text == nullptr) {
            axWarningLog("Failed to convert nested CFDictionary from userInfo.");
            return PlainValue::opaque(dictionary);
        }
        PlainValue value = convertCFValueToNative(entry(item));
        if (!value.isNone())
            converted.insert_or_assign(*text, std::move(value));
    }
    return PlainValue::map(std::move(converted));
}

} // namespace

PlainValue convertCFValueToNative(const std::optional<Value>& value) {
    if (!value)
        return PlainValue::none();
    switch (value->kind()) {
    case Value::Kind::string:
        return PlainValue::text(*value->stringValue());
    case Value::Kind::number:
        return PlainValue::number(*value);
    case Value::Kind::boolean:
        if (auto flag = convertCFBoolean(*value))
            return PlainValue::boolean(*flag);
        return PlainValue::none();
    case Value::Kind::array:
        return convertCFArray(*value->arrayValue());
    case Value::Kind::dictionary:
        return convertCFDictionary(*value);
    case Value::Kind::element:
        return PlainValue::element(*value->elementValue());
    case Value::Kind::null:
    case Value::Kind::attributedString:
    case Value::Kind::data:
    case Value::Kind::date:
    case Value::Kind::url:
    case Value::Kind::box:
    case Value::Kind::opaque:
        break;
    }
    axDebugLog("Unhandled CFTypeRef in convertCFValueToNative: typeID " +
               platform::text::describe(value->typeID()) +
               ". Value: " + PlainValue::opaque(*value).description());
    return PlainValue::opaque(*value);
}

} // namespace ulmark
