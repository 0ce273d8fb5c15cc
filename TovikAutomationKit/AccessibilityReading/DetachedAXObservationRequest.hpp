#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationTiming.hpp"

namespace tovik::automation {

// One window to observe, pinned to the process generation (and, for an exact request, to the
// window receipt) the caller captured.
struct DetachedAXObservationRequest {
    std::int32_t processIdentifier = 0;
    // Start time in microseconds, as the process seam reports it.
    std::uint64_t expectedProcessStartIdentity = 0;
    // The exact window; without it the window is found by title or focus.
    std::optional<std::int64_t> windowID;
    // Found by title when there is no window id; also the result's title for a window without one.
    std::optional<std::string> windowTitle;
    std::optional<platform::Rect> expectedWindowBounds;
    std::optional<WindowMutationIdentity> windowMutationIdentity;
    bool includeMenuBarElements = false;
    // The menu bar is read only when the caller found the application active.
    bool appIsActive = false;
    AXTraversalBudget traversalBudget;
    DetachedAXObservationTiming timing;
    bool allowApplicationScopedFallback = false;

    // Window id, expected bounds and window receipt all present.
    bool isExact() const { return windowID && expectedWindowBounds && windowMutationIdentity; }
};

} // namespace tovik::automation
