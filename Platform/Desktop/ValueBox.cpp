/*
 * Checks that a box's type code and payload agree when make() builds one, and reads the payload
 * back by its C++ type.
 */
#include "Platform/Desktop/ValueBox.hpp"

namespace platform {

std::optional<ValueBox> ValueBox::make(BoxType type, Payload payload) {
    const bool fits = [&] {
        switch (type) {
        case BoxType::illegal: return std::holds_alternative<std::monostate>(payload);
        case BoxType::cgPoint: return std::holds_alternative<Point>(payload);
        case BoxType::cgSize: return std::holds_alternative<Size>(payload);
        case BoxType::cgRect: return std::holds_alternative<Rect>(payload);
        case BoxType::cfRange: return std::holds_alternative<Range>(payload);
        // An empty payload is refused here, so the box that unreadableError() gives cannot be
        // built through make().
        case BoxType::axError: return std::holds_alternative<std::int32_t>(payload);
        }
        // Reached for a number cast to BoxType that names no enumerator; no payload fits it.
        return false;
    }();
    if (!fits) return std::nullopt;
    return ValueBox(type, payload);
}

namespace {
// Looks at the payload alone, not the type code, so an unreadable error box gives nothing from
// errorValue().
template <typename T>
std::optional<T> unboxed(const ValueBox::Payload& payload) {
    if (const T* value = std::get_if<T>(&payload)) return *value;
    return std::nullopt;
}
} // namespace

std::optional<Point> ValueBox::pointValue() const { return unboxed<Point>(payload_); }
std::optional<Size> ValueBox::sizeValue() const { return unboxed<Size>(payload_); }
std::optional<Rect> ValueBox::rectValue() const { return unboxed<Rect>(payload_); }
std::optional<Range> ValueBox::rangeValue() const { return unboxed<Range>(payload_); }
std::optional<std::int32_t> ValueBox::errorValue() const { return unboxed<std::int32_t>(payload_); }

} // namespace platform
