#pragma once

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// Whether two frames are the same to the last bit of every coordinate, as a pin is proven: no
// standardising of negative sizes, and a coordinate that is not a number never equals anything.
inline bool boundsEqualExactly(const platform::Rect& a, const platform::Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

} // namespace tovik::automation
