#pragma once

#include <memory>
#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenServiceProtocol.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureWarning.hpp"

namespace tovik::automation {

// Clips a watch region to what the displays show. Main domain only.
struct WatchCaptureRegionValidator {
    struct Validated {
        platform::Rect rect;
        std::optional<CaptureWarning> warning;
    };

    // Absent lists no screens.
    std::shared_ptr<const ScreenServiceProtocol> screenService;

    // `region` in global display points; the part of it on the displays, with a warning when
    // that is less than the whole. TovikError.invalidInput without screens or overlap.
    Validated validateRegion(const platform::Rect& region) const;
};

} // namespace tovik::automation
