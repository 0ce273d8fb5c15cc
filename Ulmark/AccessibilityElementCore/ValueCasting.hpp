#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

// Casting plain values to the type a caller asks for, with a fixed set of conversions; no text
// is ever parsed. Every failure yields nothing and leaves debug entries naming the attribute.
// Bound to the main domain.

namespace ulmark {

// The types a plain value can be cast to: the ones with casters of their own, and the ones a
// value may already hold exactly (rectangles, ranges, error codes, lists, maps, any value).
template <typename T>
concept CastTarget = std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, std::int64_t> ||
    std::same_as<T, double> || std::same_as<T, std::vector<platform::ax::ElementRef>> ||
    std::same_as<T, std::vector<Element>> || std::same_as<T, std::vector<std::string>> ||
    std::same_as<T, platform::Point> || std::same_as<T, platform::Size> ||
    std::same_as<T, platform::ax::ElementRef> || std::same_as<T, platform::Rect> ||
    std::same_as<T, platform::Range> || std::same_as<T, AXError> ||
    std::same_as<T, std::vector<PlainValue>> || std::same_as<T, std::map<std::string, PlainValue>> ||
    std::same_as<T, PlainValue>;

template <CastTarget T> constexpr std::string_view castTypeName() {
    if constexpr (std::same_as<T, std::string>)
        return "String";
    else if constexpr (std::same_as<T, bool>)
        return "Bool";
    else if constexpr (std::same_as<T, std::int64_t>)
        return "Int";
    else if constexpr (std::same_as<T, double>)
        return "Double";
    else if constexpr (std::same_as<T, std::vector<platform::ax::ElementRef>>)
        return "Array<AXUIElement>";
    else if constexpr (std::same_as<T, std::vector<Element>>)
        return "Array<Element>";
    else if constexpr (std::same_as<T, std::vector<std::string>>)
        return "Array<String>";
    else if constexpr (std::same_as<T, platform::Point>)
        return "CGPoint";
    else if constexpr (std::same_as<T, platform::Size>)
        return "CGSize";
    else if constexpr (std::same_as<T, platform::ax::ElementRef>)
        return "AXUIElement";
    else if constexpr (std::same_as<T, platform::Rect>)
        return "CGRect";
    else if constexpr (std::same_as<T, platform::Range>)
        return "CFRange";
    else if constexpr (std::same_as<T, AXError>)
        return "AXError";
    else if constexpr (std::same_as<T, std::vector<PlainValue>>)
        return "Array<Any>";
    else if constexpr (std::same_as<T, std::map<std::string, PlainValue>>)
        return "Dictionary<String, Any>";
    else
        return "Any";
}

// The member casters; each logs its own failure.
std::optional<std::string> castToString(const PlainValue& value, std::string_view attr);
// A Boolean as is; a number is true unless it is zero.
std::optional<bool> castToBool(const PlainValue& value, std::string_view attr);
// A number's integer part (toward zero); a Boolean as 1 or 0. A number with no integer part in
// the 64-bit range (NaN, infinities, values beyond it) yields nothing.
std::optional<std::int64_t> castToInt(const PlainValue& value, std::string_view attr);
std::optional<double> castToDouble(const PlainValue& value, std::string_view attr);
// The element items of a list, in order; other items are dropped without a message.
std::optional<std::vector<platform::ax::ElementRef>> castToAXUIElementArray(const PlainValue& value,
                                                                            std::string_view attr);
std::optional<std::vector<Element>> castToElementArray(const PlainValue& value, std::string_view attr);
// All or nothing: every item must be a text.
std::optional<std::vector<std::string>> castToStringArray(const PlainValue& value, std::string_view attr);
std::optional<platform::Point> castToCGPoint(const PlainValue& value, std::string_view attr);
std::optional<platform::Size> castToCGSize(const PlainValue& value, std::string_view attr);
std::optional<platform::ax::ElementRef> castToAXUIElement(const PlainValue& value, std::string_view attr);

// The stages; each yields nothing when T is not one of its types.
template <CastTarget T> std::optional<T> castToBasicType(const PlainValue& value, std::string_view attr) {
    if constexpr (std::same_as<T, std::string>)
        return castToString(value, attr);
    else if constexpr (std::same_as<T, bool>)
        return castToBool(value, attr);
    else if constexpr (std::same_as<T, std::int64_t>)
        return castToInt(value, attr);
    else if constexpr (std::same_as<T, double>)
        return castToDouble(value, attr);
    else
        return std::nullopt;
}

template <CastTarget T> std::optional<T> castToArrayType(const PlainValue& value, std::string_view attr) {
    if constexpr (std::same_as<T, std::vector<platform::ax::ElementRef>>)
        return castToAXUIElementArray(value, attr);
    else if constexpr (std::same_as<T, std::vector<Element>>)
        return castToElementArray(value, attr);
    else if constexpr (std::same_as<T, std::vector<std::string>>)
        return castToStringArray(value, attr);
    else
        return std::nullopt;
}

// Rectangles and ranges have no caster here; they pass through the fallback.
template <CastTarget T> std::optional<T> castToGeometryType(const PlainValue& value, std::string_view attr) {
    if constexpr (std::same_as<T, platform::Point>)
        return castToCGPoint(value, attr);
    else if constexpr (std::same_as<T, platform::Size>)
        return castToCGSize(value, attr);
    else
        return std::nullopt;
}

template <CastTarget T> std::optional<T> castToSpecialType(const PlainValue& value, std::string_view attr) {
    if constexpr (std::same_as<T, platform::ax::ElementRef>)
        return castToAXUIElement(value, attr);
    else
        return std::nullopt;
}

namespace detail {

// The value when it already holds exactly a T.
template <CastTarget T> std::optional<T> heldExactly(const PlainValue& value) {
    if constexpr (std::same_as<T, PlainValue>)
        return value;
    else if constexpr (std::same_as<T, std::string>) {
        if (const auto* v = value.as<PlainValue::Text>())
            return v->value;
    } else if constexpr (std::same_as<T, bool>) {
        if (const auto* v = value.as<PlainValue::Boolean>())
            return v->value;
    } else if constexpr (std::same_as<T, platform::Point>) {
        if (const auto* v = value.as<PlainValue::Point>())
            return v->value;
    } else if constexpr (std::same_as<T, platform::Size>) {
        if (const auto* v = value.as<PlainValue::Size>())
            return v->value;
    } else if constexpr (std::same_as<T, platform::Rect>) {
        if (const auto* v = value.as<PlainValue::Rect>())
            return v->value;
    } else if constexpr (std::same_as<T, platform::Range>) {
        if (const auto* v = value.as<PlainValue::Range>())
            return v->value;
    } else if constexpr (std::same_as<T, AXError>) {
        if (const auto* v = value.as<PlainValue::AxError>())
            return static_cast<AXError>(v->code);
    } else if constexpr (std::same_as<T, platform::ax::ElementRef>) {
        if (const auto* v = value.as<PlainValue::Element>())
            return v->element;
    } else if constexpr (std::same_as<T, std::vector<PlainValue>>) {
        if (const auto* v = value.as<PlainValue::List>())
            return v->items;
    } else if constexpr (std::same_as<T, std::map<std::string, PlainValue>>) {
        if (const auto* v = value.as<PlainValue::Map>())
            return *v->entries;
    }
    return std::nullopt;
}

void logFallbackFailure(const PlainValue& value, std::string_view attr, std::string_view typeName);
void logUnwrappedNothing(std::string_view attr);
void requireCastingDomain();

} // namespace detail

// Tries the basic, array, geometry and special casts in turn, then takes the value when it
// already is a T; otherwise logs the failed fallback and yields nothing. `value` is never none.
template <CastTarget T> std::optional<T> castValueToType(const PlainValue& value, std::string_view attr) {
    detail::requireCastingDomain();
    if (auto cast = castToBasicType<T>(value, attr))
        return cast;
    if (auto cast = castToArrayType<T>(value, attr))
        return cast;
    if (auto cast = castToGeometryType<T>(value, attr))
        return cast;
    if (auto cast = castToSpecialType<T>(value, attr))
        return cast;
    if (auto held = detail::heldExactly<T>(value))
        return held;
    detail::logFallbackFailure(value, attr, castTypeName<T>());
    return std::nullopt;
}

// Read, unwrap and cast one attribute of an element.
template <CastTarget T>
std::optional<T> axValue(const platform::ax::ElementRef& element, std::string_view attr) {
    detail::requireCastingDomain();
    if (auto raw = copyAttributeValue(element, attr)) {
        PlainValue unwrapped = ValueUnwrapper::unwrapByTypeID(*raw, raw->typeID());
        if (!unwrapped.isNone())
            return castValueToType<T>(unwrapped, attr);
    }
    detail::logUnwrappedNothing(attr);
    return std::nullopt;
}

} // namespace ulmark
