#include "Ulmark/AccessibilityElementCore/ValueFormatter.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeValueFormatting.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

using platform::Value;
using platform::text::describe;

namespace {

Value::TypeID typeOf(Value::Kind kind) { return Value::typeIDOf(kind); }

// Raw mode keeps long containers to one short line.
constexpr std::size_t kRawArrayLimit = 5;
constexpr std::size_t kRawDictionaryLimit = 3;

std::string joined(const std::vector<std::string>& pieces) { return fmt::format("{}", fmt::join(pieces, ", ")); }

std::string formatCFArray(const Value& array, ValueFormatOption option) {
    const Value::Array& items = *array.arrayValue();
    if (option == ValueFormatOption::raw && items.size() > kRawArrayLimit)
        return "<Array of size " + describe(static_cast<std::uint64_t>(items.size())) + ">";
    std::vector<std::string> pieces;
    pieces.reserve(items.size());
    for (const Value& item : items) {
        if (item.isNull())
            pieces.emplace_back("<nil_in_array>");
        else
            pieces.push_back(formatCFTypeByID(item, item.typeID(), ValueFormatOption::smart));
    }
    return "[" + joined(pieces) + "]";
}

std::string formatCFDictionary(const Value& dictionary, ValueFormatOption option) {
    const Value::Dictionary& entries = *dictionary.dictionaryValue();
    if (option == ValueFormatOption::raw && entries.size() > kRawDictionaryLimit)
        return "<Dictionary with " + describe(static_cast<std::uint64_t>(entries.size())) + " entries>";

    const bool textKeys = std::all_of(entries.begin(), entries.end(),
                                      [](const auto& entry) { return entry.first.stringValue() != nullptr; });
    std::vector<std::string> pieces;
    if (!textKeys) {
        axWarningLog("formatCFDictionary: Failed to bridge CFDictionary to [String: AnyObject]. Iteration might "
                     "be incomplete.");
    } else {
        for (const auto& [key, item] : entries) {
            // As an element is read, since its values are formatted where it is read.
            PLATFORM_PRECONDITION(platform::MainActor::isCurrent() || platform::Actor::current() == nullptr,
                                  "values are formatted in the main domain or outside every domain");
            pieces.push_back(quotedText(*key.stringValue()) + ": " +
                             formatCFTypeByID(item, item.typeID(), ValueFormatOption::smart));
        }
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(pieces.begin(), pieces.end());
    return "{" + joined(pieces) + "}";
}

} // namespace

std::string numberStringValue(const Value& number) {
    if (!number.isRealNumber()) {
        if (auto value = number.int64Value())
            return describe(*value);
        if (auto value = number.uint64Value())
            return describe(*value);
    }
    return platform::json::formatReal(number.doubleValue().value_or(0));
}

std::string quotedText(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + 2);
    escaped += '"';
    for (const char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c; break;
        }
    }
    escaped += '"';
    return escaped;
}

std::string formatCFTypeRef(const std::optional<Value>& value, ValueFormatOption option) {
    if (!value)
        return "<nil>";
    return formatCFTypeByID(*value, value->typeID(), option);
}

std::string formatCFTypeByID(const Value& value, Value::TypeID typeID, ValueFormatOption option) {
    if (typeID == typeOf(Value::Kind::element)) {
        const platform::ax::ElementRef* reference = value.elementValue();
        if (reference == nullptr)
            return formatElementValueDescription("Unknown", std::nullopt, option);
        const Element element(*reference);
        return formatElementValueDescription(element.attribute(Attribute<std::string>::role()).value_or("Unknown"),
                                             element.attribute(Attribute<std::string>::title()), option);
    }
    if (typeID == typeOf(Value::Kind::box)) {
        if (const platform::ValueBox* box = value.boxValue())
            return formatAXValue(*box, option);
        return "AXValue (" + stringFromAXValueType(platform::BoxType::illegal) + ")";
    }
    if (typeID == typeOf(Value::Kind::string)) {
        const std::string* text = value.stringValue();
        return text != nullptr ? quotedText(*text) : "<Invalid CFString>";
    }
    if (typeID == typeOf(Value::Kind::attributedString)) {
        const std::string* text = value.attributedStringText();
        return text != nullptr ? quotedText(*text) : "<Invalid CFAttributedString>";
    }
    if (typeID == typeOf(Value::Kind::boolean))
        return describe(value.boolValue().value_or(false));
    if (typeID == typeOf(Value::Kind::number)) {
        if (value.kind() != Value::Kind::number)
            return "<Invalid CFNumber>";
        return numberStringValue(value);
    }
    if (typeID == typeOf(Value::Kind::array) && value.arrayValue() != nullptr)
        return formatCFArray(value, option);
    if (typeID == typeOf(Value::Kind::dictionary) && value.dictionaryValue() != nullptr)
        return formatCFDictionary(value, option);

    const std::string description = Value::typeIDDescription(typeID).value_or("Unknown");
    axDebugLog("formatCFTypeByID: Unhandled CFType: " + description + " for value. Returning description string.");
    return "<Unhandled CFType: " + description + ">";
}

std::string formatElementValueDescription(const std::string& role, const std::optional<std::string>& title,
                                          ValueFormatOption option) {
    const bool titled = title && !title->empty();
    if (option == ValueFormatOption::raw)
        return titled ? role + ":" + quotedText(*title) : role;
    return titled ? "<" + role + ": " + quotedText(*title) + ">" : "<" + role + ">";
}

} // namespace ulmark
