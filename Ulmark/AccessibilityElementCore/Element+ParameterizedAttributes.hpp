#pragma once

// The parameterized attribute read of Element. Included by Element.hpp; not meant to be
// included on its own.

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"

namespace ulmark::detail {

// The type's name without its namespaces, as a warning names a refused parameter.
std::string unqualifiedTypeName(const std::type_info& type);

template <typename T> struct IsParameterVector : std::false_type {};
template <typename T, typename A> struct IsParameterVector<std::vector<T, A>> : std::true_type {};
template <typename T> struct IsParameterStringMap : std::false_type {};
template <typename T, typename C, typename A>
struct IsParameterStringMap<std::map<std::string, T, C, A>> : std::true_type {};

// The platform object a parameter value bridges to; nothing for a type without one. Ranges,
// elements, text and numbers are handled before this by the boxing rules, but items of
// containers come through here and take the same forms.
template <typename P> std::optional<platform::Value> bridgeParameter(const P& parameter) {
    using Plain = std::remove_cvref_t<P>;
    if constexpr (std::same_as<Plain, platform::Value>) {
        return parameter;
    } else if constexpr (std::same_as<Plain, platform::Range>) {
        return platform::Value::box(platform::ValueBox::range(parameter));
    } else if constexpr (std::same_as<Plain, Element>) {
        return platform::Value::element(parameter.underlyingElement);
    } else if constexpr (std::same_as<Plain, platform::ax::ElementRef>) {
        return platform::Value::element(parameter);
    } else if constexpr (std::same_as<Plain, std::string> || std::same_as<Plain, std::string_view>) {
        return platform::Value::string(std::string(parameter));
    } else if constexpr (std::same_as<Plain, const char*> || std::same_as<Plain, char*>) {
        return platform::Value::string(std::string(parameter));
    } else if constexpr (std::is_array_v<Plain> && std::same_as<std::remove_cv_t<std::remove_extent_t<Plain>>, char>) {
        return platform::Value::string(std::string(parameter));
    } else if constexpr (std::same_as<Plain, bool>) {
        return platform::Value::boolean(parameter);
    } else if constexpr (std::is_integral_v<Plain> && std::is_signed_v<Plain>) {
        return platform::Value::integer(static_cast<std::int64_t>(parameter));
    } else if constexpr (std::is_integral_v<Plain>) {
        return platform::Value::unsignedInteger(static_cast<std::uint64_t>(parameter));
    } else if constexpr (std::is_floating_point_v<Plain>) {
        return platform::Value::real(static_cast<double>(parameter));
    } else if constexpr (std::same_as<Plain, platform::Point> || std::same_as<Plain, platform::Size> ||
                         std::same_as<Plain, platform::Rect>) {
        // Geometry bridges to a generic value object, not to an accessibility value box: the
        // platform boxes only ranges for these reads.
        return platform::Value::opaque("NSConcreteValue");
    } else if constexpr (IsParameterVector<Plain>::value) {
        platform::Value::Array items;
        items.reserve(parameter.size());
        for (const auto& item : parameter) {
            auto bridged = bridgeParameter(item);
            if (!bridged)
                return std::nullopt;
            items.push_back(std::move(*bridged));
        }
        return platform::Value::array(std::move(items));
    } else if constexpr (IsParameterStringMap<Plain>::value) {
        platform::Value::Dictionary entries;
        for (const auto& [key, item] : parameter) {
            auto bridged = bridgeParameter(item);
            if (!bridged)
                return std::nullopt;
            entries.emplace_back(platform::Value::string(key), std::move(*bridged));
        }
        return platform::Value::dictionary(std::move(entries));
    } else {
        return std::nullopt;
    }
}

} // namespace ulmark::detail

namespace ulmark {

template <AttributeType T, typename Parameter>
std::optional<T> Element::parameterizedAttribute(const Attribute<T>& attribute, const Parameter& forParameter) const {
    const auto boxed = convertParameterToCFTypeRef(forParameter, attribute.rawValue);
    if (!boxed)
        return std::nullopt;
    const auto value = copyParameterizedAttributeValue(attribute.rawValue, *boxed);
    if (!value)
        return std::nullopt;
    return convertCFTypeToNativeType(*value, attribute);
}

template <typename Parameter>
std::optional<platform::Value> Element::convertParameterToCFTypeRef(const Parameter& parameter,
                                                                     const std::string& attribute) {
    auto bridged = detail::bridgeParameter(parameter);
    if (bridged && bridged->typeID() != 0)
        return bridged;
    refuseParameter(detail::unqualifiedTypeName(typeid(Parameter)), attribute);
    return std::nullopt;
}

} // namespace ulmark
