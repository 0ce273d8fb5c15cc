/*
 * Places detected elements on an annotated image, going from logical coordinates with y downward
 * to a drawing space with y upward. The logical area comes from the capture, the window or the
 * elements themselves; an element is then clipped to it, scaled to the image and flipped.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationCoordinateMapper.hpp"

#include <algorithm>

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationImageSpace.hpp"

namespace tovik::automation {

platform::Rect
ObservationAnnotationCoordinateMapper::logicalBounds(const ElementDetectionResult& detectionResult,
                                                     platform::Size imageSize) {
    const DetectionMetadata& metadata = detectionResult.metadata;
    if (metadata.captureCoordinateContext && metadata.captureCoordinateContext->logicalBounds)
        return *metadata.captureCoordinateContext->logicalBounds;
    if (metadata.windowContext && metadata.windowContext->windowBounds)
        return *metadata.windowContext->windowBounds;
    // With no recorded bounds, one logical unit is taken as one image pixel, and the origin falls
    // back to the elements.
    return platform::Rect(windowOrigin(detectionResult), imageSize);
}

platform::Point
ObservationAnnotationCoordinateMapper::windowOrigin(const ElementDetectionResult& detectionResult) {
    const DetectionMetadata& metadata = detectionResult.metadata;
    if (metadata.windowContext && metadata.windowContext->windowBounds)
        return metadata.windowContext->windowBounds->origin;
    const auto elements = detectionResult.elements.all();
    if (elements.empty())
        return platform::Point{0, 0};
    // Starting from the first element rather than zero keeps the result right when all coordinates
    // are positive. The smallest x and y may come from different elements.
    platform::Point smallest{elements.front().bounds.minX(), elements.front().bounds.minY()};
    for (const auto& element : elements) {
        smallest.x = std::min(smallest.x, element.bounds.minX());
        smallest.y = std::min(smallest.y, element.bounds.minY());
    }
    return smallest;
}

platform::Rect ObservationAnnotationCoordinateMapper::drawingRect(const DetectedElement& element,
                                                                  platform::Size imageSize,
                                                                  const platform::Rect& logicalBounds) {
    const platform::Rect inside = element.bounds.intersection(logicalBounds);
    // Written as not greater than zero, so that NaN sizes are rejected along with empty ones, and
    // the divisions below never see a zero size.
    if (inside.isNull() || !(inside.width() > 0) || !(inside.height() > 0) || !(logicalBounds.width() > 0) ||
        !(logicalBounds.height() > 0))
        return platform::Rect();
    // For logical bounds at (100, 50) sized 400 by 300 and an 800 by 600 image, both scales are 2.
    // An element at (150, 80) sized 100 by 20 gets x 100, top 60 and size 200 by 40, so its y is
    // 600 - 60 - 40 = 500.
    const double sx = imageSize.width / logicalBounds.width();
    const double sy = imageSize.height / logicalBounds.height();
    const double x = sx * (inside.minX() - logicalBounds.minX());
    const double top = sy * (inside.minY() - logicalBounds.minY());
    const double w = sx * inside.width();
    const double h = sy * inside.height();
    // The image's top is y = H in the drawing space, so a span `top` below it starts at H − top − h.
    return platform::Rect(x, annotationRasterTop(imageSize.height, top, h), w, h);
}

platform::Rect ObservationAnnotationCoordinateMapper::drawingRect(const DetectedElement& element,
                                                                  platform::Size imageSize,
                                                                  platform::Point windowOrigin) {
    // Using the image size as the logical size makes both scales 1, so elements are only shifted,
    // clipped and flipped.
    return drawingRect(element, imageSize, platform::Rect(windowOrigin, imageSize));
}

} // namespace tovik::automation
