#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "Platform/Core/Geometry.hpp"

namespace platform {

// The platform's value box: a point, size, rectangle, range or accessibility error code carried
// inside a dynamic value. The type codes are the platform's own numbers.
enum class BoxType : std::uint32_t {
    illegal = 0,
    cgPoint = 1,
    cgSize = 2,
    cgRect = 3,
    cfRange = 4,
    axError = 5,
};

class ValueBox {
public:
    using Payload = std::variant<std::monostate, Point, Size, Rect, Range, std::int32_t>;

    // A box of `type` holding `payload`; nothing when the payload is not of that type (the
    // platform refuses to box it). An illegal box holds nothing.
    [[nodiscard]] static std::optional<ValueBox> make(BoxType type, Payload payload);

    static ValueBox point(Point value) { return ValueBox(BoxType::cgPoint, value); }
    static ValueBox size(Size value) { return ValueBox(BoxType::cgSize, value); }
    static ValueBox rect(Rect value) { return ValueBox(BoxType::cgRect, value); }
    static ValueBox range(Range value) { return ValueBox(BoxType::cfRange, value); }
    static ValueBox error(std::int32_t code) { return ValueBox(BoxType::axError, code); }
    // An error box whose code cannot be read back, as applications sometimes hand out.
    static ValueBox unreadableError() { return ValueBox(BoxType::axError, std::monostate{}); }

    BoxType type() const { return type_; }
    const Payload& payload() const { return payload_; }

    // The unboxed value; nothing when the box holds another type.
    std::optional<Point> pointValue() const;
    std::optional<Size> sizeValue() const;
    std::optional<Rect> rectValue() const;
    std::optional<Range> rangeValue() const;
    std::optional<std::int32_t> errorValue() const;

    friend bool operator==(const ValueBox&, const ValueBox&) = default;

private:
    ValueBox(BoxType type, Payload payload) : type_(type), payload_(payload) {}
    BoxType type_;
    Payload payload_;
};

} // namespace platform
