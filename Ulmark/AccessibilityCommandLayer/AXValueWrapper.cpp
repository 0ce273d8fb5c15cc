#include "Ulmark/AccessibilityCommandLayer/AXValueWrapper.hpp"

#include <string>
#include <vector>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

namespace {

constexpr std::int64_t kMaxDepth = 49;
constexpr std::int64_t kLoggedDescriptionLength = 100;

void logDebug(std::string message) {
    axLogEntry(
        AXLogEntry(AXLogLevel::debug, std::move(message), __FILE__, "init(value:)", __LINE__));
}

// One level of a platform object as the plain value it bridges to: texts, Booleans, numbers
// and elements as such, arrays and text-keyed dictionaries as lists and maps whose items are
// still platform objects. Everything else stays an opaque object.
PlainValue bridged(const platform::Value& object) {
    using Kind = platform::Value::Kind;
    switch (object.kind()) {
    case Kind::string:
        return PlainValue::text(*object.stringValue());
    case Kind::boolean:
        return PlainValue::boolean(*object.boolValue());
    case Kind::number:
        return PlainValue::number(object);
    case Kind::element:
        return PlainValue::element(*object.elementValue());
    case Kind::array: {
        std::vector<PlainValue> items;
        items.reserve(object.arrayValue()->size());
        for (const auto& item : *object.arrayValue())
            items.push_back(PlainValue::opaque(item));
        return PlainValue::list(std::move(items));
    }
    case Kind::dictionary: {
        std::map<std::string, PlainValue> entries;
        for (const auto& [key, item] : *object.dictionaryValue()) {
            const std::string* text = key.stringValue();
            if (text == nullptr)
                return PlainValue::opaque(object);
            entries.insert_or_assign(*text, PlainValue::opaque(item));
        }
        return PlainValue::map(std::move(entries));
    }
    case Kind::null:
    case Kind::attributedString:
    case Kind::data:
    case Kind::date:
    case Kind::url:
    case Kind::box:
    case Kind::opaque:
        return PlainValue::opaque(object);
    }
    return PlainValue::opaque(object);
}

PlainValue bridgedIfOpaque(const PlainValue& value) {
    if (const auto* opaque = value.as<PlainValue::Opaque>())
        return bridged(opaque->object);
    return value;
}

} // namespace

PlainValue AXValueWrapper::recursivelySanitizeWithDepth(const PlainValue& value, std::int64_t depth) {
    if (depth > kMaxDepth)
        return PlainValue::text("<max_depth_reached>");
    if (const auto* opaque = value.as<PlainValue::Opaque>()) {
        PlainValue plain = bridged(opaque->object);
        if (!plain.is<PlainValue::Opaque>())
            return recursivelySanitizeWithDepth(plain, depth);
        // The platform's null object is the null marker; other objects are described later.
        return opaque->object.isNull() ? PlainValue::none() : plain;
    }
    if (value.is<PlainValue::Element>())
        return PlainValue::text("<AXUIElement_RS>");
    if (const auto* list = value.as<PlainValue::List>()) {
        std::vector<PlainValue> items;
        items.reserve(list->items.size());
        for (const auto& item : list->items)
            items.push_back(recursivelySanitizeWithDepth(item, depth + 1));
        return PlainValue::list(std::move(items));
    }
    if (const auto* map = value.as<PlainValue::Map>()) {
        std::map<std::string, PlainValue> entries;
        for (const auto& [key, item] : *map->entries)
            entries.emplace(key, recursivelySanitizeWithDepth(item, depth + 1));
        return PlainValue::map(std::move(entries));
    }
    return value;
}

AXValueWrapper::AXValueWrapper(const std::optional<PlainValue>& value) {
    // Descriptions of large values are costly; they are only worth making when kept.
    const bool logging = GlobalAXLogger::shared().isLoggingEnabled();
    if (logging) {
        const std::string description = value ? value->description() : "nil";
        logDebug("AXVW.init: OrigType='Optional<PlainValue>', Val=" +
                 platform::text::graphemePrefix(description, kLoggedDescriptionLength));
    }
    if (!value || value->isNone()) {
        if (logging)
            logDebug("AXVW.init: Original value was nil.");
        return;
    }
    if (logging)
        logDebug("AXVW.init: UnwrappedType='" + value->typeName() + "'");

    const PlainValue top = bridgedIfOpaque(*value);
    if (const auto* list = top.as<PlainValue::List>()) {
        if (logging)
            logDebug("AXVW.init: Detected Array. Count: " +
                     platform::text::describe(static_cast<std::uint64_t>(list->items.size())));
        std::vector<AttributeValue> items;
        items.reserve(list->items.size());
        for (const auto& item : list->items)
            items.push_back(AttributeValue::from(recursivelySanitizeWithDepth(item, 0)));
        anyValue = AttributeValue::array(std::move(items));
    } else if (const auto* map = top.as<PlainValue::Map>()) {
        if (logging)
            logDebug("AXVW.init: Detected Dictionary. Count: " +
                     platform::text::describe(static_cast<std::uint64_t>(map->entries->size())));
        std::map<std::string, AttributeValue> entries;
        for (const auto& [key, item] : *map->entries)
            entries.emplace(key, AttributeValue::from(recursivelySanitizeWithDepth(item, 0)));
        anyValue = AttributeValue::dictionary(std::move(entries));
    } else {
        anyValue = AttributeValue::from(recursivelySanitizeWithDepth(top, 0));
    }
}

std::string AXValueWrapper::elementPlaceholder(const Element& element) {
    return "<Element_RS: " + element.briefDescription(ValueFormatOption::raw) + ">";
}

AXValueWrapper::AXValueWrapper(const Element& element) {
    std::string placeholder = elementPlaceholder(element);
    if (GlobalAXLogger::shared().isLoggingEnabled()) {
        logDebug("AXVW.init: OrigType='Element', Val=" +
                 platform::text::graphemePrefix(placeholder, kLoggedDescriptionLength));
        logDebug("AXVW.init: UnwrappedType='Element'");
    }
    anyValue = AttributeValue::string(std::move(placeholder));
}

AXValueWrapper::AXValueWrapper(const std::vector<Element>& elements) {
    std::vector<AttributeValue> items;
    items.reserve(elements.size());
    std::string description = "[";
    for (const auto& element : elements) {
        std::string placeholder = elementPlaceholder(element);
        if (items.size() > 0)
            description += ", ";
        description += placeholder;
        items.push_back(AttributeValue::string(std::move(placeholder)));
    }
    description += "]";
    if (GlobalAXLogger::shared().isLoggingEnabled()) {
        logDebug("AXVW.init: OrigType='Array<Element>', Val=" +
                 platform::text::graphemePrefix(description, kLoggedDescriptionLength));
        logDebug("AXVW.init: UnwrappedType='Array'");
        logDebug("AXVW.init: Detected Array. Count: " +
                 platform::text::describe(static_cast<std::uint64_t>(elements.size())));
    }
    anyValue = AttributeValue::array(std::move(items));
}

void AXValueWrapper::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("anyValue", anyValue);
}

AXValueWrapper AXValueWrapper::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    AXValueWrapper wrapper;
    wrapper.anyValue = object.decodeIfPresent<AttributeValue>("anyValue");
    return wrapper;
}

} // namespace ulmark
