#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/AXValue.hpp"

namespace ulmark {

using platform::Value;
using platform::text::describe;

namespace {

// Trims spaces, tabs and line breaks at both ends.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

PlainValue ValueUnwrapper::unwrapByTypeID(const Value& value, Value::TypeID typeID) {
    // A type identifier that does not describe the value is treated like an unknown type: the
    // object goes back unchanged rather than being read as something it is not.
    if (typeID == Value::typeIDOf(Value::Kind::element)) {
        if (const auto* element = value.elementValue())
            return PlainValue::element(*element);
    } else if (typeID == Value::typeIDOf(Value::Kind::box)) {
        if (const auto* box = value.boxValue())
            return unwrapAXValue(*box);
    } else if (typeID == Value::typeIDOf(Value::Kind::string)) {
        if (const auto* text = value.stringValue())
            return PlainValue::text(*text);
    } else if (typeID == Value::typeIDOf(Value::Kind::attributedString)) {
        if (const auto* text = value.attributedStringText())
            return PlainValue::text(*text);
    } else if (typeID == Value::typeIDOf(Value::Kind::boolean)) {
        if (auto flag = value.boolValue())
            return PlainValue::boolean(*flag);
    } else if (typeID == Value::typeIDOf(Value::Kind::number)) {
        if (value.kind() == Value::Kind::number)
            return PlainValue::number(value);
    } else if (typeID == Value::typeIDOf(Value::Kind::array)) {
        if (const auto* items = value.arrayValue())
            return unwrapCFArray(*items);
    } else if (typeID == Value::typeIDOf(Value::Kind::dictionary)) {
        if (const auto* entries = value.dictionaryValue())
            return unwrapCFDictionary(*entries);
    }
    axDebugLog("Unhandled CFTypeID: " + describe(typeID) + " - " +
               Value::typeIDDescription(typeID).value_or("Unknown") + ". Returning raw value.");
    return PlainValue::opaque(value);
}

PlainValue ValueUnwrapper::unwrapAXValue(const platform::ValueBox& box) {
    const std::string typeName = stringFromAXValueType(AXValue::valueType(box));
    axDebugLog(trimmed("ValueUnwrapper.unwrapAXValue: Encountered AXValue with type: " + typeName +
                       "\n(rawValue: " + describe(static_cast<std::uint32_t>(AXValue::valueType(box))) +
                       ")"));
    const std::optional<PlainValue> content = AXValue::value(box);
    axDebugLog("ValueUnwrapper.unwrapAXValue: axVal.value() returned: " +
               (content ? content->description() : std::string("nil")) + " for type: " + typeName);
    return content.value_or(PlainValue::none());
}

PlainValue ValueUnwrapper::unwrapItem(const Value& item) {
    if (item.isNull())
        return PlainValue::none();
    return unwrapByTypeID(item, item.typeID());
}

PlainValue ValueUnwrapper::unwrapCFArray(const Value::Array& items) {
    std::vector<PlainValue> unwrapped;
    unwrapped.reserve(items.size());
    for (const auto& item : items)
        unwrapped.push_back(unwrapItem(item));
    return PlainValue::list(std::move(unwrapped));
}

PlainValue ValueUnwrapper::unwrapCFDictionary(const Value::Dictionary& entries) {
    std::map<std::string, PlainValue> unwrapped;
    for (const auto& [key, item] : entries) {
        const std::string* text = key.stringValue();
        if (text == nullptr) {
            axWarningLog(
                "Failed to bridge CFDictionary to [String: AnyObject]. Full iteration not implemented yet.");
            return PlainValue::map({});
        }
        unwrapped.insert_or_assign(*text, unwrapItem(item));
    }
    return PlainValue::map(std::move(unwrapped));
}

std::string stringFromAXValueType(platform::BoxType type) {
    switch (type) {
    case platform::BoxType::illegal:
        return "Illegal (kAXValueIllegalType)";
    case platform::BoxType::cgPoint:
        return "CGPoint (kAXValueCGPointType)";
    case platform::BoxType::cgSize:
        return "CGSize (kAXValueCGSizeType)";
    case platform::BoxType::cgRect:
        return "CGRect (kAXValueCGRectType)";
    case platform::BoxType::cfRange:
        return "CFRange (kAXValueCFRangeType)";
    case platform::BoxType::axError:
        return "AXError (kAXValueAXErrorType)";
    }
    return "Unknown AXValueType (rawValue: " + describe(static_cast<std::uint32_t>(type)) + ")";
}

std::optional<Value> copyAttributeValue(const platform::ax::ElementRef& element, std::string_view attribute) {
    const auto read = platform::ax::backend()->copyAttributeValue(element, attribute);
    if (read.error == platform::ax::error::success)
        return read.value;
    if (read.error == platform::ax::error::noValue ||
        read.error == platform::ax::error::attributeUnsupported) {
        return std::nullopt;
    }
    axDebugLog("Error copying attribute '" + std::string(attribute) + "': " + describe(read.error));
    return std::nullopt;
}

} // namespace ulmark
