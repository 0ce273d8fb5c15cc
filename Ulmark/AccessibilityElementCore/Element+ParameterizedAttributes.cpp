#include <cstdlib>
#include <cxxabi.h>
#include <memory>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

namespace detail {

std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                           std::free);
    std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
    // Namespaces are dropped from the outer name only; template arguments keep theirs.
    const auto arguments = name.find('<');
    const auto qualifier = name.rfind("::", arguments);
    if (qualifier != std::string::npos)
        name.erase(0, qualifier + 2);
    return name;
}

} // namespace detail

void Element::refuseParameter(std::string_view typeName, const std::string& attribute) {
    axWarningLog("Unsupported parameter type " + std::string(typeName) + " for attribute " + attribute, std::nullopt,
                 __FILE__, "convertParameterToCFTypeRef(_:attribute:)");
}

std::optional<platform::Value> Element::copyParameterizedAttributeValue(const std::string& attribute,
                                                                        const platform::Value& parameter) const {
    constexpr const char* function = "copyParameterizedAttributeValue(attribute:parameter:)";
    const auto read = platform::ax::backend()->copyParameterizedAttributeValue(underlyingElement, attribute, parameter);
    if (read.error != platform::ax::error::success) {
        axDebugLog("Error " + platform::text::describe(read.error) + " getting parameterized attribute " + attribute,
                   std::nullopt, __FILE__, function);
        return std::nullopt;
    }
    if (!read.value) {
        axDebugLog("Parameterized attribute " + attribute + " resulted in nil CFValue despite success.", std::nullopt,
                   __FILE__, function);
        return std::nullopt;
    }
    return read.value;
}

std::optional<std::string> Element::string(platform::Range forRange) const {
    return parameterizedAttribute(Attribute<std::string>::stringForRangeParameterized(), forRange);
}

std::optional<platform::Range> Element::range(std::int64_t forLine) const {
    return parameterizedAttribute(Attribute<platform::Range>::rangeForLineParameterized(), forLine);
}

std::optional<platform::Rect> Element::bounds(platform::Range forRange) const {
    return parameterizedAttribute(Attribute<platform::Rect>::boundsForRangeParameterized(), forRange);
}

std::optional<std::int64_t> Element::line(std::int64_t forIndex) const {
    return parameterizedAttribute(Attribute<std::int64_t>::lineForIndexParameterized(), forIndex);
}

std::optional<AttributedString> Element::attributedString(platform::Range forRange) const {
    return parameterizedAttribute(Attribute<AttributedString>::attributedStringForRangeParameterized(), forRange);
}

std::optional<Element> Element::cell(std::int64_t forColumn, std::int64_t row) const {
    const auto found = parameterizedAttribute(Attribute<platform::ax::ElementRef>::cellForColumnAndRowParameterized(),
                                              std::vector<std::int64_t>{forColumn, row});
    if (!found)
        return std::nullopt;
    return Element(*found);
}

std::optional<std::string> Element::actionDescription(const std::string& action) const {
    return parameterizedAttribute(Attribute<std::string>::actionDescription(), action);
}

} // namespace ulmark
