#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"
#include "Ulmark/AccessibilityVocabulary/OutputFormat.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueFormatOption.hpp"

// One attribute of one element turned into an output value: typed values for the JSON formats,
// one readable text per attribute for `textContent`. Main domain; nothing here fails: missing
// data gives nothing, the null value or a placeholder text.

namespace ulmark {

// "<CGPoint: x=10.0 y=20.5>", or only "x=10.0 y=20.5" with `raw`. Rectangles show the absolute
// width and height. A box whose content cannot be read gives "AXValue (<type name>)".
std::string formatAXValue(const platform::ValueBox& value, ValueFormatOption option);

// The readable text of any platform value: "n/a" for none, texts unquoted, numbers in their own
// form, "true"/"false", boxes through `formatAXValue`; any other type "<type description>".
std::string formatRawCFValueForTextContent(const std::optional<platform::Value>& value,
                                           ValueFormatOption valueFormatOption);

// The attribute by its own formatting rule when it has one that answers, otherwise by its raw
// value (unwrapped, or as text for `textContent`).
std::optional<AttributeValue> extractAndFormatAttribute(const Element& element, const std::string& attributeName,
                                                        OutputFormat outputFormat,
                                                        ValueFormatOption valueFormatOption);

// The children's brief descriptions: one text "[a, b]" for `textContent`, otherwise a list of
// texts; the null value for no list or an empty one.
AttributeValue formatChildrenAttribute(const std::optional<std::vector<Element>>& children, OutputFormat outputFormat,
                                       ValueFormatOption valueFormatOption);

// The focused element's brief description, or "Focused: <role> - <title>" for `textContent`;
// the null value without an element.
AttributeValue formatFocusedUIElementAttribute(const std::optional<Element>& element, OutputFormat outputFormat,
                                               ValueFormatOption valueFormatOption);

} // namespace ulmark
