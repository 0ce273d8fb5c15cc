#include "Ulmark/AccessibilityVocabulary/AXValue.hpp"

namespace ulmark::AXValue {

using platform::BoxType;
using platform::ValueBox;

BoxType valueType(const ValueBox& box) {
    return box.type();
}

// Each reader checks the declared type as well as the payload, so a box whose type code and
// content disagree yields nothing rather than a misread value.
std::optional<platform::Point> cgPoint(const ValueBox& box) {
    return box.type() == BoxType::cgPoint ? box.pointValue() : std::nullopt;
}

std::optional<platform::Size> cgSize(const ValueBox& box) {
    return box.type() == BoxType::cgSize ? box.sizeValue() : std::nullopt;
}

std::optional<platform::Rect> cgRect(const ValueBox& box) {
    return box.type() == BoxType::cgRect ? box.rectValue() : std::nullopt;
}

std::optional<platform::Range> cfRange(const ValueBox& box) {
    return box.type() == BoxType::cfRange ? box.rangeValue() : std::nullopt;
}

std::optional<AXError> axError(const ValueBox& box) {
    if (box.type() != BoxType::axError)
        return std::nullopt;
    if (auto code = box.errorValue())
        return static_cast<AXError>(*code);
    return std::nullopt;
}

std::optional<PlainValue> value(const ValueBox& box) {
    switch (box.type()) {
    case BoxType::cgPoint:
        if (auto v = cgPoint(box))
            return PlainValue::point(*v);
        return std::nullopt;
    case BoxType::cgSize:
        if (auto v = cgSize(box))
            return PlainValue::size(*v);
        return std::nullopt;
    case BoxType::cgRect:
        if (auto v = cgRect(box))
            return PlainValue::rect(*v);
        return std::nullopt;
    case BoxType::cfRange:
        if (auto v = cfRange(box))
            return PlainValue::range(*v);
        return std::nullopt;
    case BoxType::axError:
        if (auto v = axError(box))
            return PlainValue::axError(static_cast<std::int32_t>(*v));
        return std::nullopt;
    case BoxType::illegal:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ValueBox> create(platform::Point point) {
    return ValueBox::make(BoxType::cgPoint, point);
}
std::optional<ValueBox> create(platform::Size size) {
    return ValueBox::make(BoxType::cgSize, size);
}
std::optional<ValueBox> create(platform::Rect rect) {
    return ValueBox::make(BoxType::cgRect, rect);
}
std::optional<ValueBox> create(platform::Range range) {
    return ValueBox::make(BoxType::cfRange, range);
}

std::optional<ValueBox> create(AXError error) {
    return ValueBox::make(BoxType::axError, static_cast<std::int32_t>(error));
}

} // namespace ulmark::AXValue
