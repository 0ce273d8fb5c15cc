/*
 * Picks the on-screen window that visual feedback is placed against, either from the frontmost
 * application or from a window that a detection recorded earlier. Both lookups copy and filter the
 * system window list anew and take the first entry that matches, by process alone or by process
 * and window number. Nothing is kept between calls, so an answer holds only for the moment it was
 * read.
 */
#include "TovikAutomationKit/UIAutomationService/VisualizerTargetWindowResolver.hpp"

#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

std::vector<VisualizerTargetWindow> VisualizerTargetWindowResolver::onScreenWindows() {
    const auto entries = SystemIdentityResolver::copyWindowList(
        platform::cg::kCGWindowListOptionOnScreenOnly | platform::cg::kCGWindowListExcludeDesktopElements,
        platform::cg::kCGNullWindowID);
    std::vector<VisualizerTargetWindow> windows;
    // A list that could not be copied looks the same to callers as a screen without usable
    // windows.
    if (!entries)
        return windows;
    for (const platform::Value& entry : *entries) {
        // Normal windows only: the layer must be there and be 0.
        if (SystemIdentityResolver::intValue(entry.find(platform::cg::kCGWindowLayer)) != 0)
            continue;
        const auto identity = SystemIdentityResolver::windowIdentity(entry);
        // The comparisons are negated so that a NaN is rejected along with small values. A window
        // 1 point wide and 500 high is dropped too, since both sides must exceed 1.
        if (!identity || !(identity->alpha > 0) || !(identity->bounds.size.width > 1) ||
            !(identity->bounds.size.height > 1))
            continue;
        windows.push_back(
            VisualizerTargetWindow{identity->ownerProcessIdentifier, identity->windowID, identity->bounds});
    }
    return windows;
}

std::optional<VisualizerTargetWindow> VisualizerTargetWindowResolver::frontmostWindow() {
    // The frontmost application is the active one; whether it is hidden it says itself, read off
    // the main actor (one that does not answer shows nothing to draw on).
    const auto application = platform::workspace::backend()->frontmostApplication();
    if (!application)
        return std::nullopt;
    const std::int32_t pid = application->processIdentifier();
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(pid);
    if (!metadata || metadata->isHidden)
        return std::nullopt;
    // The list runs front to back, so the first window of this process is its front-most one.
    for (const VisualizerTargetWindow& window : onScreenWindows()) {
        if (window.processIdentifier == pid)
            return window;
    }
    return std::nullopt;
}

std::optional<VisualizerTargetWindow>
VisualizerTargetWindowResolver::target(const std::optional<WindowContext>& from) {
    if (!from || !from->applicationProcessId || !from->windowID || !from->windowBounds)
        return std::nullopt;
    // The list carries 32-bit window numbers. A recorded number that does not narrow to one gives
    // no target, not even the captured bounds.
    const auto windowID = platform::narrow<std::uint32_t>(*from->windowID);
    if (!windowID)
        return std::nullopt;
    for (const VisualizerTargetWindow& window : onScreenWindows()) {
        if (window.processIdentifier == *from->applicationProcessId && window.windowID == *windowID)
            return window;
    }
    // Also reached when the list could not be copied or the filter dropped the window, so a
    // complete context with a usable number still yields a target.
    return VisualizerTargetWindow{*from->applicationProcessId, *windowID, *from->windowBounds};
}

} // namespace tovik::automation
