#pragma once

#include <cstdint>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureScaleResolver.hpp"

namespace tovik::automation {

// What a window raster of the window-list engine must match: the window's bounds and the scale
// plan. Only bounds that are finite and positive and map to whole pixels at the native and at
// the output scale make a geometry, so every raster can be held to an exact pixel size.
class LegacyWindowCaptureGeometry {
public:
    using PixelSize = ScreenCapturePlanner::PixelSize;

    // Throws the errors of `validateBounds` and `pixelSize`.
    LegacyWindowCaptureGeometry(platform::Rect bounds, ScreenCaptureScaleResolver::Plan scalePlan);

    const platform::Rect& bounds() const { return bounds_; }
    const ScreenCaptureScaleResolver::Plan& scalePlan() const { return scalePlan_; }

    // Throws TovikError::captureFailed "Exact window capture requires finite, positive window
    // bounds".
    static void validateBounds(const platform::Rect& bounds);
    // The bounds in pixels at `scale`, without rounding; throws TovikError::captureFailed "Exact
    // window bounds must map to whole pixels at the capture scale" when they are not whole.
    PixelSize pixelSize(double scale) const;
    // Throws the "Exact window capture returned …" refusal for an image of another size.
    void validate(const platform::graphics::Image& image, double scale) const;

private:
    platform::Rect bounds_;
    ScreenCaptureScaleResolver::Plan scalePlan_;
};

} // namespace tovik::automation
