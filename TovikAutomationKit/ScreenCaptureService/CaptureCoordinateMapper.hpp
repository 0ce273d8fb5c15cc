#pragma once

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/ScreenCaptureService/CaptureCoordinateSpace.hpp"

namespace tovik::automation {

// Screenshot points to screen points. Nothing is clamped or guessed: a point outside the image
// is refused with a CaptureCoordinateMappingError.
class CaptureCoordinateMapper {
public:
    CaptureCoordinateMapper() = delete;

    // `point` given in `space`, as a point in global display points. Only the context's logical
    // bounds and delivered image size are consulted, and not at all for global display points.
    static platform::Point globalPoint(platform::Point point, CaptureCoordinateSpace space,
                                       const CaptureCoordinateContext& context);
};

} // namespace tovik::automation
