#include "Ulmark/AccessibilityElementCore/ValueCasting.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

namespace {

std::nullopt_t expected(std::string_view what, const PlainValue& value, std::string_view attr) {
    axDebugLog("axValue: Expected " + std::string(what) + " for attribute '" + std::string(attr) +
               "', but got " + value.typeName() + ": " + value.description());
    return std::nullopt;
}

} // namespace

namespace detail {

// As an element is read: in the main domain or outside every domain (a detached read lane).
void requireCastingDomain() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent() || platform::Actor::current() == nullptr,
                          "value casts run in the main domain or outside every domain");
}

void logFallbackFailure(const PlainValue& value, std::string_view attr, std::string_view typeName) {
    axDebugLog("axValue: Fallback cast attempt for attribute '" + std::string(attr) + "' to type " +
               std::string(typeName) + " FAILED. " + "Unwrapped value was " + value.typeName() + ": " +
               value.description());
}

void logUnwrappedNothing(std::string_view attr) {
    axDebugLog("axValue: ValueUnwrapper returned nil for attribute '" + std::string(attr) + "'.");
}

} // namespace detail

std::optional<std::string> castToString(const PlainValue& value, std::string_view attr) {
    if (const auto* text = value.as<PlainValue::Text>())
        return text->value;
    return expected("String", value, attr);
}

std::optional<bool> castToBool(const PlainValue& value, std::string_view attr) {
    if (const auto* flag = value.as<PlainValue::Boolean>())
        return flag->value;
    if (const auto* number = value.as<PlainValue::Number>()) {
        if (auto i = number->object.int64Value())
            return *i != 0;
        if (auto u = number->object.uint64Value())
            return *u != 0;
        // NaN is not zero, so it reads as true, as the platform number reads it.
        return !(number->object.doubleValue().value_or(0) == 0);
    }
    return expected("Bool", value, attr);
}

std::optional<std::int64_t> castToInt(const PlainValue& value, std::string_view attr) {
    if (const auto* number = value.as<PlainValue::Number>()) {
        if (auto i = number->object.int64Value())
            return i;
        if (number->object.isRealNumber()) {
            if (auto truncated = platform::truncatingInteger<std::int64_t>(*number->object.doubleValue())) {
                return truncated;
            }
        }
        return expected("Int", value, attr);
    }
    if (const auto* flag = value.as<PlainValue::Boolean>())
        return flag->value ? 1 : 0;
    return expected("Int", value, attr);
}

std::optional<double> castToDouble(const PlainValue& value, std::string_view attr) {
    if (const auto* number = value.as<PlainValue::Number>())
        return number->object.doubleValue();
    if (const auto* flag = value.as<PlainValue::Boolean>())
        return flag->value ? 1.0 : 0.0;
    return expected("Double", value, attr);
}

std::optional<std::vector<platform::ax::ElementRef>> castToAXUIElementArray(const PlainValue& value,
                                                                            std::string_view attr) {
    const auto* list = value.as<PlainValue::List>();
    if (list == nullptr)
        return expected("[AXUIElement]", value, attr);
    std::vector<platform::ax::ElementRef> elements;
    for (const auto& item : list->items) {
        detail::requireCastingDomain();
        if (const auto* element = item.as<PlainValue::Element>())
            elements.push_back(element->element);
    }
    return elements;
}

std::optional<std::vector<Element>> castToElementArray(const PlainValue& value, std::string_view attr) {
    const auto* list = value.as<PlainValue::List>();
    if (list == nullptr)
        return expected("[Element]", value, attr);
    std::vector<Element> elements;
    for (const auto& item : list->items) {
        detail::requireCastingDomain();
        if (const auto* element = item.as<PlainValue::Element>())
            elements.emplace_back(element->element);
    }
    return elements;
}

std::optional<std::vector<std::string>> castToStringArray(const PlainValue& value, std::string_view attr) {
    const auto* list = value.as<PlainValue::List>();
    if (list == nullptr)
        return expected("[String]", value, attr);
    std::vector<std::string> texts;
    texts.reserve(list->items.size());
    for (const auto& item : list->items) {
        detail::requireCastingDomain();
        const auto* text = item.as<PlainValue::Text>();
        if (text == nullptr)
            return expected("[String]", value, attr);
        texts.push_back(text->value);
    }
    return texts;
}

std::optional<platform::Point> castToCGPoint(const PlainValue& value, std::string_view attr) {
    if (const auto* point = value.as<PlainValue::Point>())
        return point->value;
    return expected("CGPoint", value, attr);
}

std::optional<platform::Size> castToCGSize(const PlainValue& value, std::string_view attr) {
    if (const auto* size = value.as<PlainValue::Size>())
        return size->value;
    return expected("CGSize", value, attr);
}

std::optional<platform::ax::ElementRef> castToAXUIElement(const PlainValue& value, std::string_view attr) {
    if (const auto* element = value.as<PlainValue::Element>())
        return element->element;
    return expected("AXUIElement", value, attr);
}

} // namespace ulmark
