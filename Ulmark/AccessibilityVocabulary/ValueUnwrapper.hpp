#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

// Takes platform attribute values apart into plain values. Stateless; callable from any thread
// (it logs only through the queueing log functions).
struct ValueUnwrapper {
    // Unwraps `value` by the platform type identifier `typeID` (callers pass the value's own).
    // Elements stay elements, value boxes give their content, texts and attributed texts give
    // their characters, numbers stay number objects, arrays and text-keyed dictionaries are
    // unwrapped item by item (the platform's null object inside a container is a null entry and
    // becomes none); anything else is handed back as an opaque object. Never fails.
    static PlainValue unwrapByTypeID(const platform::Value& value, platform::Value::TypeID typeID);

private:
    static PlainValue unwrapAXValue(const platform::ValueBox& box);
    static PlainValue unwrapCFArray(const platform::Value::Array& items);
    static PlainValue unwrapCFDictionary(const platform::Value::Dictionary& entries);
    static PlainValue unwrapItem(const platform::Value& item);
};

// The printed name of a value-box type ("CGPoint (kAXValueCGPointType)").
std::string stringFromAXValueType(platform::BoxType type);

// One attribute read in which "no value" and "unsupported attribute" are silent absence; other
// failures are logged. Any thread.
std::optional<platform::Value> copyAttributeValue(const platform::ax::ElementRef& element,
                                                  std::string_view attribute);

} // namespace ulmark
