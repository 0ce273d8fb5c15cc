#pragma once

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// One native geometry write: the window's top-left origin or its width and height.
class PinnedWindowGeometryValue {
public:
    struct Position {
        platform::Point point;
        bool operator==(const Position&) const = default;
    };
    struct Size {
        platform::Size size;
        bool operator==(const Size&) const = default;
    };
    static PinnedWindowGeometryValue position(platform::Point point) { return PinnedWindowGeometryValue(Position{point}); }
    static PinnedWindowGeometryValue size(platform::Size size) { return PinnedWindowGeometryValue(Size{size}); }

    PLATFORM_PAYLOAD_ACCESSORS(PinnedWindowGeometryValue, Position, Size)
};

} // namespace tovik::automation
