#pragma once

#include <optional>
#include <string>

#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueFormatOption.hpp"

// One-line texts of platform values for people and logs. Strings are always quoted and
// escaped; containers are written out recursively, their entries always in the `smart` form.
// Main domain: elements inside a value are described through their attribute reads.

namespace ulmark {

// "<nil>" for no value, otherwise the text of `value` by its own type identifier.
std::string formatCFTypeRef(const std::optional<platform::Value>& value, ValueFormatOption option);

// The text of `value` as a value of the type `typeID` names. A value that is not of that type
// gives the type's "<Invalid …>" placeholder.
std::string formatCFTypeByID(const platform::Value& value, platform::Value::TypeID typeID,
                             ValueFormatOption option);

// An element shown by role and title: "<AXButton: \"OK\">", or "AXButton:\"OK\"" with `raw`.
std::string formatElementValueDescription(const std::string& role, const std::optional<std::string>& title,
                                          ValueFormatOption option);

// A platform number's own text: integers in plain decimal, reals in their shortest form that
// reads back to the same value, without a trailing ".0" ("100", "2.5").
std::string numberStringValue(const platform::Value& number);

// `text` between double quotes with backslash, double quote, line feed, tab and carriage return
// escaped; nothing else is touched.
std::string quotedText(const std::string& text);

} // namespace ulmark
