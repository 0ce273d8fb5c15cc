#pragma once

#include <string>
#include <utility>
#include <variant>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

// A value handed to an attribute write: text, a platform object (numbers and Booleans
// included) or an element. An empty value, or the platform's null, has no object to write, and
// the write refuses it before the platform sees it.
class AttributeWriteValue {
public:
    AttributeWriteValue() = default;
    AttributeWriteValue(std::string text) : value_(std::move(text)) {}
    AttributeWriteValue(const char* text) : value_(std::string(text)) {}
    AttributeWriteValue(platform::Value object) : value_(std::move(object)) {}
    AttributeWriteValue(const Element& element) : value_(element.underlyingElement) {}

    // The object written; nothing when there is none.
    std::optional<platform::Value> bridged() const {
        if (const auto* text = std::get_if<std::string>(&value_))
            return platform::Value::string(*text);
        if (const auto* element = std::get_if<platform::ax::ElementRef>(&value_))
            return platform::Value::element(*element);
        if (const auto* object = std::get_if<platform::Value>(&value_); object && !object->isNull())
            return *object;
        return std::nullopt;
    }

private:
    std::variant<std::monostate, std::string, platform::Value, platform::ax::ElementRef> value_;
};

} // namespace ulmark
