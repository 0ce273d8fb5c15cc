#pragma once

// The conversion of a live platform value to the type an attribute is read as. Included by
// Element.hpp; not meant to be included on its own.

#include <concepts>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityElementCore/Attribute.hpp"
#include "Ulmark/AccessibilityVocabulary/FoundationNumber.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

namespace ulmark::detail {

// A platform number or Boolean read as a number of another kind, only when that kind holds it
// exactly (the platform's bridging rule): 1.5 is no integer, 2 is no Boolean.
std::optional<std::int64_t> exactInt(const platform::Value& number);
std::optional<double> exactDouble(const platform::Value& number);
std::optional<bool> exactBool(const platform::Value& number);

// Every item of a platform array as a T, or nothing when any item is not one.
template <typename T, typename Read>
std::optional<std::vector<T>> allItems(const platform::Value& value, Read read) {
    const auto* items = value.arrayValue();
    if (items == nullptr)
        return std::nullopt;
    std::vector<T> result;
    result.reserve(items->size());
    for (const auto& item : *items) {
        auto converted = read(item);
        if (!converted)
            return std::nullopt;
        result.push_back(std::move(*converted));
    }
    return result;
}

// Every item of a plain list as a T, or nothing when any item is not one.
template <typename T, typename Read>
std::optional<std::vector<T>> allPlainItems(const PlainValue& value, Read read) {
    const auto* list = value.as<PlainValue::List>();
    if (list == nullptr)
        return std::nullopt;
    std::vector<T> result;
    result.reserve(list->items.size());
    for (const auto& item : list->items) {
        auto converted = read(item);
        if (!converted)
            return std::nullopt;
        result.push_back(std::move(*converted));
    }
    return result;
}

// The conversions made without any log entry: text (plain or attributed), Booleans, numbers
// that are exactly 64-bit integers, and elements.
template <AttributeType T> std::optional<T> convertToSpecificType(const platform::Value& value) {
    if constexpr (std::same_as<T, std::string>) {
        if (const auto* text = value.stringValue())
            return *text;
        if (const auto* text = value.attributedStringText())
            return *text;
        return std::nullopt;
    } else if constexpr (std::same_as<T, bool>) {
        return value.boolValue();
    } else if constexpr (std::same_as<T, std::int64_t>) {
        if (value.kind() != platform::Value::Kind::number)
            return std::nullopt;
        return value.int64Value();
    } else if constexpr (std::same_as<T, platform::ax::ElementRef>) {
        if (const auto* element = value.elementValue())
            return *element;
        return std::nullopt;
    } else {
        return std::nullopt;
    }
}

// The platform object itself taken as a T, without unwrapping: numbers and Booleans as exact
// numbers of the requested kind, an attributed string as one, arrays whose items all fit.
// Value boxes are not geometry by themselves; they are unwrapped first.
template <AttributeType T> std::optional<T> directCast(const platform::Value& value) {
    if constexpr (std::same_as<T, std::string>) {
        if (const auto* text = value.stringValue())
            return *text;
        return std::nullopt;
    } else if constexpr (std::same_as<T, bool>) {
        return exactBool(value);
    } else if constexpr (std::same_as<T, std::int64_t>) {
        return exactInt(value);
    } else if constexpr (std::same_as<T, double>) {
        return exactDouble(value);
    } else if constexpr (std::same_as<T, FoundationNumber>) {
        return FoundationNumber::make(value);
    } else if constexpr (std::same_as<T, AttributedString>) {
        if (const auto* text = value.attributedStringText())
            return AttributedString{*text};
        return std::nullopt;
    } else if constexpr (std::same_as<T, std::vector<std::string>>) {
        return allItems<std::string>(value, [](const platform::Value& item) -> std::optional<std::string> {
            if (const auto* text = item.stringValue())
                return *text;
            return std::nullopt;
        });
    } else if constexpr (std::same_as<T, platform::ax::ElementRef>) {
        if (const auto* element = value.elementValue())
            return *element;
        return std::nullopt;
    } else if constexpr (std::same_as<T, std::vector<platform::ax::ElementRef>>) {
        return allItems<platform::ax::ElementRef>(
            value, [](const platform::Value& item) -> std::optional<platform::ax::ElementRef> {
                if (const auto* element = item.elementValue())
                    return *element;
                return std::nullopt;
            });
    } else {
        return std::nullopt;
    }
}

// An unwrapped value that is a T or converts directly to one.
template <AttributeType T> std::optional<T> plainAs(const PlainValue& value) {
    const auto* number = value.as<PlainValue::Number>();
    if constexpr (std::same_as<T, PlainValue>) {
        return value;
    } else if constexpr (std::same_as<T, std::string>) {
        if (const auto* text = value.as<PlainValue::Text>())
            return text->value;
        return std::nullopt;
    } else if constexpr (std::same_as<T, bool>) {
        if (const auto* flag = value.as<PlainValue::Boolean>())
            return flag->value;
        if (number != nullptr)
            return exactBool(number->object);
        return std::nullopt;
    } else if constexpr (std::same_as<T, std::int64_t>) {
        if (number != nullptr)
            return exactInt(number->object);
        return std::nullopt;
    } else if constexpr (std::same_as<T, double>) {
        if (number != nullptr)
            return exactDouble(number->object);
        return std::nullopt;
    } else if constexpr (std::same_as<T, FoundationNumber>) {
        if (number != nullptr)
            return FoundationNumber(number->object);
        return std::nullopt;
    } else if constexpr (std::same_as<T, platform::Point>) {
        if (const auto* point = value.as<PlainValue::Point>())
            return point->value;
        return std::nullopt;
    } else if constexpr (std::same_as<T, platform::Size>) {
        if (const auto* size = value.as<PlainValue::Size>())
            return size->value;
        return std::nullopt;
    } else if constexpr (std::same_as<T, platform::Rect>) {
        if (const auto* rect = value.as<PlainValue::Rect>())
            return rect->value;
        return std::nullopt;
    } else if constexpr (std::same_as<T, platform::Range>) {
        if (const auto* range = value.as<PlainValue::Range>())
            return range->value;
        return std::nullopt;
    } else if constexpr (std::same_as<T, platform::ax::ElementRef>) {
        if (const auto* element = value.as<PlainValue::Element>())
            return element->element;
        return std::nullopt;
    } else if constexpr (std::same_as<T, std::vector<std::string>>) {
        return allPlainItems<std::string>(value, [](const PlainValue& item) -> std::optional<std::string> {
            if (const auto* text = item.as<PlainValue::Text>())
                return text->value;
            return std::nullopt;
        });
    } else if constexpr (std::same_as<T, std::vector<platform::ax::ElementRef>>) {
        return allPlainItems<platform::ax::ElementRef>(
            value, [](const PlainValue& item) -> std::optional<platform::ax::ElementRef> {
                if (const auto* element = item.as<PlainValue::Element>())
                    return element->element;
                return std::nullopt;
            });
    } else {
        // An attributed string never survives unwrapping (it becomes plain text).
        return std::nullopt;
    }
}

// A debug entry of the conversion, written now.
void logConversion(std::string message);

} // namespace ulmark::detail

namespace ulmark {

template <AttributeType T>
std::optional<T> Element::convertCFTypeToNativeType(const platform::Value& value,
                                                    const Attribute<T>& attribute) {
    if (auto converted = detail::convertToSpecificType<T>(value))
        return converted;
    const std::string typeName(attributeTypeName<T>());
    if constexpr (std::same_as<T, PlainValue>) {
        detail::logConversion("Attribute " + attribute.rawValue +
                              ": T is Any/AnyObject. Using ValueUnwrapper.");
        return ValueUnwrapper::unwrapByTypeID(value, value.typeID());
    } else {
        if (auto converted = detail::directCast<T>(value)) {
            detail::logConversion("Basic conversion succeeded with direct cast for T = " + typeName +
                                  ", Attribute: " + attribute.rawValue + ".");
            return converted;
        }
        detail::logConversion("Attempting ValueUnwrapper for T = " + typeName +
                              ", Attribute: " + attribute.rawValue + ".");
        return detail::plainAs<T>(ValueUnwrapper::unwrapByTypeID(value, value.typeID()));
    }
}

} // namespace ulmark
