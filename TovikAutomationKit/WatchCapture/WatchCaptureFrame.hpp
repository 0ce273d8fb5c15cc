#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMetadata.hpp"

namespace tovik::automation {

// One captured frame of a watch capture.
struct WatchCaptureFrame {
    // Absent when the captured bytes did not decode or the source gave no image.
    std::shared_ptr<const platform::graphics::Image> cgImage;
    CaptureMetadata metadata;
    // Filled by the sampling loop once the frame has been compared; the provider leaves it out.
    std::optional<std::vector<platform::Rect>> motionBoxes;
};

} // namespace tovik::automation
