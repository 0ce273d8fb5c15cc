#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"

namespace tovik::automation {

// A capture whose recognised text showed one of the hints.
struct ObservationMenuBarPopoverOCRMatch {
    CaptureResult captureResult;
    // The candidate window's bounds, or the captured area (global display points).
    platform::Rect bounds;
    // None for an area capture.
    std::optional<std::uint32_t> windowID;
};

} // namespace tovik::automation
