#include "Ulmark/AccessibilityElementCore/ValueParser.hpp"

#include <array>
#include <functional>
#include <vector>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"
#include "Ulmark/AccessibilityVocabulary/Scanner.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

namespace ulmark {

using platform::BoxType;
using platform::Value;
using platform::text::describe;

namespace {

Value::TypeID parsedTypeOf(Value::Kind kind) { return Value::typeIDOf(kind); }

std::vector<std::string> nonEmptyPieces(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text) {
        if (c == separator) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

// What tells the four geometry parsers apart.
template <typename Component> struct GeometryForm {
    std::size_t count;
    const char* typeName;
    const char* warningPrefix;
    const char* detailsMiddle;
    const char* expectedFormat;
    CustomCharacterSet skipSet;
    std::function<std::optional<Component>(const std::string&)> parseComponent;
    std::function<std::optional<Component>(Scanner&)> scanComponent;
};

template <typename Component>
std::optional<std::vector<Component>> everyPiece(const std::vector<std::string>& pieces,
                                                 const GeometryForm<Component>& form, bool keyed) {
    std::vector<Component> components;
    for (const std::string& piece : pieces) {
        std::string text = piece;
        if (keyed) {
            // Only the text after the last "=" counts; the key itself is not examined.
            const std::vector<std::string> parts = nonEmptyPieces(piece, '=');
            if (parts.empty())
                return std::nullopt;
            text = parts.back();
        }
        const std::optional<Component> component = form.parseComponent(text);
        if (!component)
            return std::nullopt;
        components.push_back(*component);
    }
    return components;
}

template <typename Component>
std::vector<Component> geometryComponents(const std::string& input, const GeometryForm<Component>& form) {
    std::string compact;
    for (const char c : input) {
        if (c != ' ')
            compact += c;
    }
    const std::vector<std::string> pieces = nonEmptyPieces(compact, ',');
    if (pieces.size() == form.count) {
        if (auto components = everyPiece(pieces, form, true))
            return *components;
        if (auto components = everyPiece(pieces, form, false))
            return *components;
    }

    Scanner scanner(input);
    std::vector<Component> components;
    for (std::size_t i = 0; i < form.count; ++i) {
        scanner.scanCharacters(form.skipSet);
        const std::optional<Component> component = form.scanComponent(scanner);
        if (!component)
            break;
        components.push_back(*component);
    }
    if (components.size() == form.count)
        return components;

    axWarningLog(std::string(form.warningPrefix) + input + "' via scanner.");
    throw AccessibilityError::valueParsingFailed(
        "Could not parse '" + input + form.detailsMiddle + form.expectedFormat, std::string(form.typeName));
}

CustomCharacterSet skipSetWith(std::initializer_list<const char*> letters) {
    CustomCharacterSet set{{":", ",", " ", "\t", "\n"}};
    for (const char* letter : letters)
        set.characters.insert(letter);
    return set;
}

GeometryForm<double> realForm(std::size_t count, const char* typeName, const char* warningPrefix,
                              const char* detailsMiddle, const char* expectedFormat,
                              std::initializer_list<const char*> letters) {
    return GeometryForm<double>{count,
                                typeName,
                                warningPrefix,
                                detailsMiddle,
                                expectedFormat,
                                skipSetWith(letters),
                                [](const std::string& text) { return parseWholeDouble(text); },
                                [](Scanner& scanner) { return scanner.scanDouble(); }};
}

std::optional<Value> boxed(std::optional<platform::ValueBox> box) {
    if (!box)
        return std::nullopt;
    return Value::box(*box);
}

} // namespace

Value createCFTypeRefFromString(const std::string& stringValue, const Element& element,
                                const std::string& attributeName) {
    const std::optional<Value> currentValue = element.rawAttributeValue(attributeName);
    if (!currentValue) {
        axErrorLog("createCFTypeRefFromString: Could not read current value for attribute\n'" + attributeName +
                   "' to determine type.");
        throw AccessibilityError::attributeNotReadable(attributeName,
                                                       element.briefDescription(ValueFormatOption::smart));
    }
    return convertStringValue(stringValue, attributeName, *currentValue, element);
}

Value convertStringValue(const std::string& stringValue, const std::string& attributeName, const Value& currentValue,
                         const Element& element) {
    const Value::TypeID typeID = currentValue.typeID();
    if (typeID == parsedTypeOf(Value::Kind::box)) {
        const BoxType type = currentValue.boxValue()->type();
        axDebugLog("Attribute '" + attributeName + "' is AXValue of type: " + stringFromAXValueType(type));
        return parseStringToAXValue(stringValue, type);
    }
    if (typeID == parsedTypeOf(Value::Kind::string)) {
        axDebugLog("Attribute '" + attributeName + "' is CFString. Returning stringValue as CFString.");
        return Value::string(stringValue);
    }
    if (typeID == parsedTypeOf(Value::Kind::number))
        return parseNumberValue(stringValue, attributeName);
    if (typeID == parsedTypeOf(Value::Kind::boolean))
        return parseBooleanValue(stringValue, attributeName);

    const std::string description = Value::typeIDDescription(typeID).value_or("Unknown CFType");
    const std::string message = "Setting attribute '" + attributeName + "' of CFTypeID " + describe(typeID) + " (" +
                                description + ")\nfrom string is not supported yet.";
    axErrorLog(message);
    throw AccessibilityError::attributeUnsupported(message, element.briefDescription(ValueFormatOption::smart));
}

Value parseStringToAXValue(const std::string& stringValue, BoxType targetAXValueType) {
    std::optional<Value> value;
    switch (targetAXValueType) {
    case BoxType::illegal: throw unsupportedValueType("AXValueType.illegal");
    case BoxType::cgPoint: value = parseCGPoint(stringValue); break;
    case BoxType::cgSize: value = parseCGSize(stringValue); break;
    case BoxType::cgRect: value = parseCGRect(stringValue); break;
    case BoxType::cfRange: value = parseCFRange(stringValue); break;
    case BoxType::axError: throw unsupportedValueType("AXValueType.axError");
    }
    // A type code the platform does not define.
    if (static_cast<std::uint32_t>(targetAXValueType) > static_cast<std::uint32_t>(BoxType::axError))
        parseDefaultAXValueType(stringValue, targetAXValueType);
    if (value)
        return *value;
    const std::string typeName = stringFromAXValueType(targetAXValueType);
    const std::string message = "AXValueCreate failed for type " + typeName + " with input '" + stringValue + "'";
    axErrorLog("parseStringToAXValue: " + message);
    throw AccessibilityError::valueParsingFailed(message, typeName);
}

Value parseNumberValue(const std::string& text, const std::string& attributeName) {
    axDebugLog("Attribute '" + attributeName + "' is CFNumber. Attempting to parse stringValue.");
    if (const std::optional<double> number = parseWholeDouble(text))
        return Value::real(*number);
    const std::string message =
        "Could not parse '" + text + "' as Double or Int for CFNumber attribute '" + attributeName + "'";
    axWarningLog(message);
    throw AccessibilityError::valueParsingFailed(message, attributeName);
}

Value parseBooleanValue(const std::string& text, const std::string& attributeName) {
    axDebugLog("Attribute '" + attributeName + "' is CFBoolean. Attempting to parse stringValue as Bool.");
    const std::string lowered = platform::text::lowercased(text);
    if (lowered == "true")
        return *CFConstants::cfBooleanTrue();
    if (lowered == "false")
        return *CFConstants::cfBooleanFalse();
    const std::string message =
        "Could not parse '" + text + "' as Bool (true/false) for CFBoolean attribute '" + attributeName + "'";
    axWarningLog(message);
    throw AccessibilityError::valueParsingFailed(message, attributeName);
}

std::optional<Value> parseCGPoint(const std::string& from) {
    static const auto* form =
        new GeometryForm<double>(realForm(2, "CGPoint", "parseCGPoint: Parsing failed for '", "' into CGPoint. ",
                                          "Expected format like 'x=10,y=20' or '10,20'.", {"x", "y"}));
    const std::vector<double> c = geometryComponents(from, *form);
    return boxed(platform::ValueBox::make(BoxType::cgPoint, platform::Point{c[0], c[1]}));
}

std::optional<Value> parseCGSize(const std::string& from) {
    static const auto* form =
        new GeometryForm<double>(realForm(2, "CGSize", "parseCGSize: Parsing failed for '", "' into CGSize. ",
                                          "Expected format like 'w=100,h=50' or '100,50'.", {"w", "h"}));
    const std::vector<double> c = geometryComponents(from, *form);
    return boxed(platform::ValueBox::make(BoxType::cgSize, platform::Size{c[0], c[1]}));
}

std::optional<Value> parseCGRect(const std::string& from) {
    static const auto* form = new GeometryForm<double>(
        realForm(4, "CGRect", "parseCGRect: Parsing failed for '", "' into CGRect. ",
                 "Expected format like 'x=0,y=0,w=100,h=50' or '0,0,100,50'.", {"x", "y", "w", "h"}));
    const std::vector<double> c = geometryComponents(from, *form);
    return boxed(platform::ValueBox::make(BoxType::cgRect, platform::Rect{c[0], c[1], c[2], c[3]}));
}

std::optional<Value> parseCFRange(const std::string& from) {
    static const auto* form = new GeometryForm<std::int64_t>{
        2,
        "CFRange",
        "parseCFRange: Parsing failed for '",
        "' into CFRange. ",
        "Expected format like 'loc=0,len=10' or '0,10'.",
        skipSetWith({"l", "o", "c", "e", "n"}),
        [](const std::string& text) { return parseWholeInteger(text); },
        [](Scanner& scanner) { return scanner.scanInteger(); }};
    const std::vector<std::int64_t> c = geometryComponents(from, *form);
    return boxed(platform::ValueBox::make(BoxType::cfRange, platform::Range{c[0], c[1]}));
}

void parseDefaultAXValueType(const std::string& /*from*/, BoxType targetType) {
    const std::string typeName = stringFromAXValueType(targetType);
    axWarningLog("parseDefaultAXValueType: Unhandled AXValueType '" + typeName + "' (rawValue " +
                 describe(static_cast<std::uint32_t>(targetType)) + ") for string parsing.");
    throw AccessibilityError::attributeUnsupported("Parsing string to AXValue of type " + typeName);
}

AccessibilityError unsupportedValueType(const std::string& typeName) {
    axErrorLog("parseStringToAXValue: Attempted to parse unsupported type " + typeName + ".");
    return AccessibilityError::attributeUnsupported(typeName);
}

std::optional<Value::TypeID> getCFTypeIDForAttribute(const Element& element, const std::string& attributeName) {
    const std::optional<Value> value = element.rawAttributeValue(attributeName);
    if (!value) {
        axDebugLog("getCFTypeIDForAttribute: Failed to get raw attribute value for '" + attributeName + "'");
        return std::nullopt;
    }
    return value->typeID();
}

std::optional<BoxType> getAXValueTypeForAttribute(const Element& element, const std::string& attributeName) {
    const std::optional<Value> value = element.rawAttributeValue(attributeName);
    if (!value) {
        axDebugLog("getAXValueTypeForAttribute: Failed to get raw attribute value for '" + attributeName + "'");
        return std::nullopt;
    }
    const platform::ValueBox* box = value->boxValue();
    if (box == nullptr) {
        axDebugLog("getAXValueTypeForAttribute: Attribute '" + attributeName + "' is not an AXValue. " +
                   "TypeID: " + describe(value->typeID()));
        return std::nullopt;
    }
    return box->type();
}

} // namespace ulmark
