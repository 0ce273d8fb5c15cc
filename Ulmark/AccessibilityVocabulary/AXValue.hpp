#pragma once

#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

// Reading and making the platform's accessibility value boxes (a point, size, rectangle, range
// or error code carried inside an attribute value). Nothing here fails loudly: a box of another
// type, or one the platform refuses, gives nothing.
namespace ulmark::AXValue {

platform::BoxType valueType(const platform::ValueBox& box);

std::optional<platform::Point> cgPoint(const platform::ValueBox& box);
std::optional<platform::Size> cgSize(const platform::ValueBox& box);
std::optional<platform::Rect> cgRect(const platform::ValueBox& box);
std::optional<platform::Range> cfRange(const platform::ValueBox& box);
std::optional<AXError> axError(const platform::ValueBox& box);

// The content chosen by the box's own type: a point, size, rectangle, range or error code;
// nothing for the illegal type, an unknown type or a failed unboxing.
std::optional<PlainValue> value(const platform::ValueBox& box);

std::optional<platform::ValueBox> create(platform::Point point);
std::optional<platform::ValueBox> create(platform::Size size);
std::optional<platform::ValueBox> create(platform::Rect rect);
std::optional<platform::ValueBox> create(platform::Range range);
std::optional<platform::ValueBox> create(AXError error);

} // namespace ulmark::AXValue
