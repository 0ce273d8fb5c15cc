/*
 * Converts a point in one of three spaces to global display points, or throws the error that names
 * the first failed check. Finiteness is tested first, then the logical bounds, then the rules of
 * the space itself, so a NaN point is reported as such even when the bounds are missing too.
 */
#include "TovikAutomationKit/ScreenCaptureService/CaptureCoordinateMapper.hpp"

#include <cmath>

#include "TovikAutomationKit/ScreenCaptureService/CaptureCoordinateMappingError.hpp"

namespace tovik::automation {

platform::Point CaptureCoordinateMapper::globalPoint(platform::Point point, CaptureCoordinateSpace space,
                                                     const CaptureCoordinateContext& context) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        throw CaptureCoordinateMappingError::invalidCoordinate();
    // Returns before the bounds are looked at, so global points map even with a context that has
    // none.
    if (space == CaptureCoordinateSpace::globalDisplayPoints)
        return point;

    const std::optional<platform::Rect>& bounds = context.logicalBounds;
    // The comparisons are negated so that a NaN extent is refused like a zero one.
    if (!bounds || !(bounds->width() > 0) || !(bounds->height() > 0)) {
        throw CaptureCoordinateMappingError::missingLogicalBounds();
    }
    switch (space) {
    case CaptureCoordinateSpace::globalDisplayPoints:
        return point;
    case CaptureCoordinateSpace::normalized:
        // Both ends are included: 1 maps to the far edge of the bounds.
        if (point.x >= 0 && point.x <= 1 && point.y >= 0 && point.y <= 1) {
            return {bounds->minX() + bounds->width() * point.x, bounds->minY() + bounds->height() * point.y};
        }
        throw CaptureCoordinateMappingError::normalizedPointOutOfBounds();
    case CaptureCoordinateSpace::imagePixels: {
        const double width = context.deliveredImageSize.width;
        const double height = context.deliveredImageSize.height;
        if (!(width > 0) || !(height > 0))
            throw CaptureCoordinateMappingError::invalidDeliveredImageSize();
        // The far edge is excluded, as pixel indexes end at width minus 1. With 400 pixels over
        // 800 points starting at 100, x 399 gives 898 and x 400 is refused.
        if (point.x >= 0 && point.x < width && point.y >= 0 && point.y < height) {
            return {bounds->minX() + point.x / width * bounds->width(),
                    bounds->minY() + point.y / height * bounds->height()};
        }
        throw CaptureCoordinateMappingError::imagePointOutOfBounds();
    }
    }
    return point;
}

} // namespace tovik::automation
