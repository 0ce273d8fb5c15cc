#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The space a point to be mapped is given in.
#define TOVIK_CAPTURE_COORDINATE_SPACE_CASES(X)                                                              \
    X(globalDisplayPoints, "global_display_points") X(imagePixels, "image_pixels") X(normalized, "normalize" \
                                                                                                 "d")
PLATFORM_ENUM(CaptureCoordinateSpace, TOVIK_CAPTURE_COORDINATE_SPACE_CASES)
#undef TOVIK_CAPTURE_COORDINATE_SPACE_CASES

// Whether mapping a point of this space needs a capture's coordinate context.
constexpr bool requiresReference(CaptureCoordinateSpace space) {
    switch (space) {
    case CaptureCoordinateSpace::globalDisplayPoints:
        return false;
    case CaptureCoordinateSpace::imagePixels:
    case CaptureCoordinateSpace::normalized:
        return true;
    }
    return true;
}

} // namespace tovik::automation
