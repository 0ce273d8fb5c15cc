#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationScopedAccessibilityFallbackOrigin.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"

namespace tovik::automation {

// What one observation read of a window (or, as a last resort, of its whole application).
struct DetachedAXObservationResult {
    // In traversal order, the focused text field carrying its selection.
    std::vector<DetectedElement> elements;
    std::optional<std::int64_t> windowID;
    std::string windowTitle;
    std::optional<platform::Rect> windowBounds;
    bool isDialog = false;
    // Absent when no limit cut the read.
    std::optional<DetectionTruncationInfo> truncationInfo;
    bool isApplicationScopedFallback = false;
    // The exact window an application-scoped read stands for.
    std::optional<ApplicationScopedAccessibilityFallbackOrigin> applicationScopedFallbackOrigin;
    // The element proven to hold the keyboard focus.
    std::optional<std::string> corroboratedFocusedElementID;

    friend bool operator==(const DetachedAXObservationResult&, const DetachedAXObservationResult&) = default;
};

} // namespace tovik::automation
