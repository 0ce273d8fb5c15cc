#include "Ulmark/AccessibilityElementCore/AttributeValueFormatting.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <variant>

#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityElementCore/ValueFormatter.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/AXValue.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

namespace ulmark {

using platform::Value;
using platform::text::describe;

namespace {

void logDebug(std::string message, const char* function, std::int64_t line) {
    axLogEntry(AXLogEntry(AXLogLevel::debug, std::move(message), __FILE__, function, line));
}

// An attribute with a formatting rule of its own. A rule answers a text, a Boolean or a 32-bit
// number, or nothing when it has no value to give.
struct AttributeFormatterMapping {
    using Formatted = std::variant<std::string, bool, std::int32_t>;
    using Strategy = std::function<std::optional<Formatted>(const Element&, OutputFormat)>;

    std::string attributeName;

    static Strategy booleanFormatter(std::function<std::optional<bool>(const Element&)> read) {
        return [read = std::move(read)](const Element& element, OutputFormat format) -> std::optional<Formatted> {
            const std::optional<bool> value = read(element);
            if (!value)
                return std::nullopt;
            if (format == OutputFormat::textContent)
                return Formatted(describe(*value));
            return Formatted(*value);
        };
    }

    static Strategy numericFormatter(std::function<std::optional<std::int32_t>(const Element&)> read) {
        return [read = std::move(read)](const Element& element, OutputFormat format) -> std::optional<Formatted> {
            const std::optional<std::int32_t> value = read(element);
            if (!value)
                return std::nullopt;
            if (format == OutputFormat::textContent)
                return Formatted(describe(*value));
            return Formatted(*value);
        };
    }

    std::optional<Strategy> strategy() const {
        const auto& name = attributeName;
        if (name == "AXPathHint" || name == "AXRole" || name == "AXSubrole" || name == "AXTitle" ||
            name == "AXDescription") {
            return Strategy([name](const Element& element, OutputFormat) -> std::optional<Formatted> {
                if (auto text = element.attribute(Attribute<std::string>(name)))
                    return Formatted(std::move(*text));
                return std::nullopt;
            });
        }
        if (name == "AXEnabled" || name == "AXFocused" || name == "AXHidden" || name == "AXElementBusy") {
            return booleanFormatter(
                [name](const Element& element) { return element.attribute(Attribute<bool>(name)); });
        }
        if (name == "IsIgnored") {
            return booleanFormatter([](const Element& element) {
                return std::optional<bool>(element.attribute(Attribute<bool>::hidden()).value_or(false));
            });
        }
        if (name == "PID")
            return numericFormatter([](const Element& element) { return element.pid(); });
        return std::nullopt;
    }
};

AttributeValue attributeValueOf(const AttributeFormatterMapping::Formatted& formatted) {
    return std::visit(platform::Overloaded{
                          [](const std::string& text) { return AttributeValue::string(text); },
                          [](bool flag) { return AttributeValue::bool_(flag); },
                          [](std::int32_t number) { return AttributeValue::int_(number); },
                      },
                      formatted);
}

std::optional<AttributeValue> extractRawAttribute(const Element& element, const std::string& attributeName,
                                                  OutputFormat outputFormat, ValueFormatOption valueFormatOption) {
    const std::optional<Value> raw = element.rawAttributeValue(attributeName);
    if (outputFormat == OutputFormat::textContent)
        return AttributeValue::string(formatRawCFValueForTextContent(raw, valueFormatOption));
    if (!raw)
        return std::nullopt;
    const PlainValue unwrapped = ValueUnwrapper::unwrapByTypeID(*raw, raw->typeID());
    if (!unwrapped.isNone())
        return AttributeValue::from(unwrapped);
    const std::string typeID = describe(raw->typeID());
    logDebug("extractAndFormatAttribute: '" + attributeName + "' was non-nil CFTypeRef " +
                 "but unwrapped to nil. CFTypeID: " + typeID,
             "extractRawAttribute(element:attributeName:outputFormat:valueFormatOption:)", __LINE__);
    return AttributeValue::string("<Raw CFTypeRef: " + typeID + ">");
}

} // namespace

std::string formatAXValue(const platform::ValueBox& value, ValueFormatOption option) {
    const platform::BoxType type = AXValue::valueType(value);
    const auto unreadable = [&] { return "AXValue (" + stringFromAXValueType(type) + ")"; };

    std::string typeName;
    std::string body;
    switch (type) {
    case platform::BoxType::illegal:
        return "Illegal AXValue";
    case platform::BoxType::cgPoint: {
        const auto point = AXValue::cgPoint(value);
        if (!point)
            return unreadable();
        typeName = "CGPoint";
        body = "x=" + describe(point->x) + " y=" + describe(point->y);
        break;
    }
    case platform::BoxType::cgSize: {
        const auto size = AXValue::cgSize(value);
        if (!size)
            return unreadable();
        typeName = "CGSize";
        body = "w=" + describe(size->width) + " h=" + describe(size->height);
        break;
    }
    case platform::BoxType::cgRect: {
        const auto rect = AXValue::cgRect(value);
        if (!rect)
            return unreadable();
        typeName = "CGRect";
        // The platform's width and height readers give the extent, never a negative size.
        body = "x=" + describe(rect->origin.x) + " y=" + describe(rect->origin.y) +
               " w=" + describe(std::fabs(rect->size.width)) + " h=" + describe(std::fabs(rect->size.height));
        break;
    }
    case platform::BoxType::cfRange: {
        const auto range = AXValue::cfRange(value);
        if (!range)
            return unreadable();
        typeName = "CFRange";
        body = "pos=" + describe(range->location) + " len=" + describe(range->length);
        break;
    }
    case platform::BoxType::axError: {
        const auto error = AXValue::axError(value);
        if (!error)
            return unreadable();
        typeName = "AXError";
        body = stringValue(*error);
        break;
    }
    }
    // A type code the platform does not define.
    if (typeName.empty())
        return unreadable();
    if (option == ValueFormatOption::raw)
        return body;
    return "<" + typeName + ": " + body + ">";
}

std::string formatRawCFValueForTextContent(const std::optional<Value>& value, ValueFormatOption valueFormatOption) {
    if (!value)
        return "n/a";
    switch (value->kind()) {
    case Value::Kind::string: return *value->stringValue();
    case Value::Kind::attributedString: return *value->attributedStringText();
    case Value::Kind::box: return formatAXValue(*value->boxValue(), valueFormatOption);
    case Value::Kind::number: return numberStringValue(*value);
    case Value::Kind::boolean: return describe(value->boolValue().value_or(false));
    case Value::Kind::null:
    case Value::Kind::array:
    case Value::Kind::dictionary:
    case Value::Kind::data:
    case Value::Kind::date:
    case Value::Kind::url:
    case Value::Kind::element:
    case Value::Kind::opaque: break;
    }
    const Value::TypeID typeID = value->typeID();
    const std::string description = Value::typeIDDescription(typeID).value_or("ComplexType");
    logDebug("formatRawCFValueForTextContent: Encountered unhandled CFTypeID " + describe(typeID) + " - " +
                 description + ". Returning placeholder.",
             "formatRawCFValueForTextContent(_:valueFormatOption:)", __LINE__);
    return "<" + description + ">";
}

std::optional<AttributeValue> extractAndFormatAttribute(const Element& element, const std::string& attributeName,
                                                        OutputFormat outputFormat,
                                                        ValueFormatOption valueFormatOption) {
    logDebug("extractAndFormatAttribute: '" + attributeName + "' for element " +
                 element.briefDescription(ValueFormatOption::raw),
             "extractAndFormatAttribute(element:attributeName:outputFormat:valueFormatOption:)", __LINE__);
    if (auto strategy = AttributeFormatterMapping{attributeName}.strategy()) {
        if (auto formatted = (*strategy)(element, outputFormat))
            return attributeValueOf(*formatted);
    }
    return extractRawAttribute(element, attributeName, outputFormat, valueFormatOption);
}

AttributeValue formatChildrenAttribute(const std::optional<std::vector<Element>>& children, OutputFormat outputFormat,
                                       ValueFormatOption valueFormatOption) {
    if (!children || children->empty())
        return AttributeValue::null();
    std::vector<std::string> descriptions;
    descriptions.reserve(children->size());
    for (const Element& child : *children)
        descriptions.push_back(child.briefDescription(valueFormatOption));
    if (outputFormat == OutputFormat::textContent) {
        std::string text = "[";
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            if (i > 0)
                text += ", ";
            text += descriptions[i];
        }
        return AttributeValue::string(text + "]");
    }
    std::vector<AttributeValue> items;
    items.reserve(descriptions.size());
    for (auto& description : descriptions)
        items.push_back(AttributeValue::string(std::move(description)));
    return AttributeValue::array(std::move(items));
}

AttributeValue formatFocusedUIElementAttribute(const std::optional<Element>& element, OutputFormat outputFormat,
                                               ValueFormatOption valueFormatOption) {
    if (!element)
        return AttributeValue::null();
    if (outputFormat != OutputFormat::textContent)
        return AttributeValue::string(element->briefDescription(valueFormatOption));
    return AttributeValue::string("Focused: " + element->role().value_or("?Role") + " - " +
                                  element->title().value_or("?Title"));
}

} // namespace ulmark
