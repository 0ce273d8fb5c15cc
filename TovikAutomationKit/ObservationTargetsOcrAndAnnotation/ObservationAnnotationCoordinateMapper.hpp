#pragma once

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"

namespace tovik::automation {

// Maps element bounds (global display points, origin at the top left) onto an annotated image
// (its points, origin at the bottom left).
class ObservationAnnotationCoordinateMapper {
public:
    ObservationAnnotationCoordinateMapper() = delete;

    // The screen area the screenshot shows: the capture's logical bounds, else the window's
    // bounds, else the image's size at `windowOrigin`.
    static platform::Rect logicalBounds(const ElementDetectionResult& detectionResult,
                                        platform::Size imageSize);
    // The window's origin; without window bounds the smallest corner over every element, or
    // (0, 0) with no element at all.
    static platform::Point windowOrigin(const ElementDetectionResult& detectionResult);
    // The part of the element inside `logicalBounds`, scaled into the image and flipped; the zero
    // rectangle when nothing of it is inside or the bounds are empty.
    static platform::Rect drawingRect(const DetectedElement& element, platform::Size imageSize,
                                      const platform::Rect& logicalBounds);
    // As above with the image's size at `windowOrigin` as the logical bounds.
    static platform::Rect drawingRect(const DetectedElement& element, platform::Size imageSize,
                                      platform::Point windowOrigin);
};

} // namespace tovik::automation
