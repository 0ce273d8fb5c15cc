#pragma once

#include <optional>
#include <string>

#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

// Text turned into a platform value of the type an attribute holds now, for writing the
// attribute from text: strings unchanged, numbers, booleans and boxed points, sizes, rectangles
// and ranges. Every failure is logged and thrown as an AccessibilityError. Main domain.

namespace ulmark {

// Reads the attribute's current value and parses `stringValue` into a value of its type.
platform::Value createCFTypeRefFromString(const std::string& stringValue, const Element& element,
                                          const std::string& attributeName);

// Parses `stringValue` into a value of the type of `currentValue`.
platform::Value convertStringValue(const std::string& stringValue, const std::string& attributeName,
                                   const platform::Value& currentValue, const Element& element);

// A box of `targetAXValueType` parsed from text; points, sizes, rectangles and ranges only.
platform::Value parseStringToAXValue(const std::string& stringValue, platform::BoxType targetAXValueType);

// The whole text as a real number ("42" too gives a real).
platform::Value parseNumberValue(const std::string& text, const std::string& attributeName);

// "true" or "false" in any letter case.
platform::Value parseBooleanValue(const std::string& text, const std::string& attributeName);

// Geometry in the keyed form ("x=10,y=20"), the plain form ("10,20") or anything the scanner
// can read ("10 20", "x:10 y:20"). Nothing when the platform refuses to box the result.
std::optional<platform::Value> parseCGPoint(const std::string& from);
std::optional<platform::Value> parseCGSize(const std::string& from);
std::optional<platform::Value> parseCGRect(const std::string& from);
std::optional<platform::Value> parseCFRange(const std::string& from);

// Box types without a parser; always throws.
[[noreturn]] void parseDefaultAXValueType(const std::string& from, platform::BoxType targetType);

// Logs the refusal and returns the error to throw for a box type that cannot be parsed.
AccessibilityError unsupportedValueType(const std::string& typeName);

// The type identifier and the box type of the attribute's current value; nothing when it has
// none (or, for the box type, when it is not a box).
std::optional<platform::Value::TypeID> getCFTypeIDForAttribute(const Element& element,
                                                               const std::string& attributeName);
std::optional<platform::BoxType> getAXValueTypeForAttribute(const Element& element, const std::string& attributeName);

} // namespace ulmark
