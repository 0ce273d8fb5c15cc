#pragma once

// The typed attribute read of Element. Included by Element.hpp; not meant to be included on its
// own.

#include <concepts>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Ulmark/AccessibilityElementCore/Element+AttributeConversion.hpp"

namespace ulmark::detail {

// One live attribute read of an element.
platform::ax::AttributeRead copyAttribute(const platform::ax::ElementRef& element, const std::string& name);
std::string codeText(std::int32_t code);

} // namespace ulmark::detail

namespace ulmark {

template <AttributeType T> std::optional<T> Element::attribute(const Attribute<T>& attribute) const {
    requireElementDomain();
    if (auto stored = getStoredAttribute(attribute))
        return stored;
    logDebug("'" + attribute.rawValue + "' not in stored. Fetching...", "attribute(_:)");
    if constexpr (std::same_as<T, std::vector<platform::ax::ElementRef>>) {
        return fetchAXUIElementArray(attribute.rawValue);
    } else {
        return fetchAndConvertAttribute(attribute);
    }
}

// Which requested types the cache serves, and from which stored cases: text, Boolean, integer
// and real from their own case only (a cached integer is not a real), any value from every case
// (null included, as a present value holding none), lists of texts from arrays of texts only.
// Nothing else: a stored value never holds an element, geometry or a range.
template <AttributeType T> std::optional<T> Element::getStoredAttribute(const Attribute<T>& attribute) const {
    const AttributeValue* entry = storedEntry(attribute.rawValue);
    if (entry == nullptr)
        return std::nullopt;
    std::optional<T> result;
    if constexpr (std::same_as<T, std::string>) {
        result = entry->stringValue();
    } else if constexpr (std::same_as<T, bool>) {
        result = entry->boolValue();
    } else if constexpr (std::same_as<T, std::int64_t>) {
        result = entry->intValue();
    } else if constexpr (std::same_as<T, double>) {
        result = entry->doubleValue();
    } else if constexpr (std::same_as<T, PlainValue>) {
        result = entry->anyValue();
    } else if constexpr (std::same_as<T, std::vector<std::string>>) {
        if (const auto* array = entry->as<AttributeValue::Array>()) {
            std::vector<std::string> texts;
            texts.reserve(array->items.size());
            for (const auto& item : array->items) {
                const auto* text = item.as<AttributeValue::String>();
                if (text == nullptr)
                    break;
                texts.push_back(text->value);
            }
            if (texts.size() == array->items.size())
                result = std::move(texts);
        }
    }
    if (!result) {
        logDebug("Stored attribute '" + attribute.rawValue + "' (type AttributeValue) could not be cast to " +
                     std::string(attributeTypeName<T>()),
                 "getStoredAttribute(_:)");
    }
    return result;
}

template <AttributeType T>
std::optional<T> Element::fetchAndConvertAttribute(const Attribute<T>& attribute) const {
    const std::string& name = attribute.rawValue;
    logDebug("Using basic CFTypeRef conversion for T = " + std::string(attributeTypeName<T>()) +
                 ", Attribute: " + name + ".",
             "fetchAndConvertAttribute(_:)");
    const auto read = detail::copyAttribute(underlyingElement, name);
    if (read.error == platform::ax::error::noValue)
        return std::nullopt;
    if (read.error != platform::ax::error::success) {
        logDebug("Error " + detail::codeText(read.error) + " fetching '" + name + "' for basic conversion.",
                 "fetchAndConvertAttribute(_:)");
        return std::nullopt;
    }
    if (!read.value) {
        logDebug("Value was nil for '" + name + "' after fetch for basic conversion.",
                 "fetchAndConvertAttribute(_:)");
        return std::nullopt;
    }
    return convertCFTypeToNativeType(*read.value, attribute);
}

} // namespace ulmark
