#pragma once

#include <optional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikFoundation/SharedVocabulary/VisualizerTargetWindow.hpp"

namespace tovik::automation {

// The window visual feedback is drawn relative to, read from the window server's on-screen
// list (normal windows of more than 1 × 1 point that are not fully transparent). Never fails:
// nothing found is no window. Callable from any thread.
class VisualizerTargetWindowResolver {
public:
    VisualizerTargetWindowResolver() = delete;

    // The front-most on-screen window of the frontmost application, unless that application is
    // hidden or inactive.
    static std::optional<VisualizerTargetWindow> frontmostWindow();
    // The window a detection observed, at its current frame when it is still on screen and at
    // its captured bounds otherwise; none unless the context names process, window and bounds.
    static std::optional<VisualizerTargetWindow> target(const std::optional<WindowContext>& from);

private:
    // Front to back.
    static std::vector<VisualizerTargetWindow> onScreenWindows();
};

} // namespace tovik::automation
