#pragma once

#include <memory>

#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"

namespace tovik::automation {

// Brings a native-resolution capture down to one pixel per point.
class ScreenCaptureImageScaler {
public:
    ScreenCaptureImageScaler() = delete;

    // `image` redrawn at its size divided by `fallbackScale` (rounded, halves away from zero)
    // for `logical1x` and a factor above 1; otherwise, or when no smaller image can be made, the
    // very same object, so callers learn by pointer comparison whether it was scaled.
    static std::shared_ptr<const platform::graphics::Image>
    maybeDownscale(const std::shared_ptr<const platform::graphics::Image>& image, CaptureScalePreference scale,
                   double fallbackScale);
};

} // namespace tovik::automation
