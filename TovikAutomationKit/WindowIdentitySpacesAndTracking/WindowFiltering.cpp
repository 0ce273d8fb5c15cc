#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFiltering.hpp"

namespace tovik::automation {

namespace {

// A listing shows minimized, hidden and unshareable windows, but not slivers.
constexpr WindowFiltering::Thresholds kListThresholds{60, 60, 0};

bool tooSmall(const ServiceWindowInfo& window, const WindowFiltering::Thresholds& thresholds) {
    return window.bounds.width() < thresholds.minWidth || window.bounds.height() < thresholds.minHeight;
}

} // namespace

std::optional<std::string> WindowFiltering::disqualificationReason(const ServiceWindowInfo& for_, Mode mode) {
    switch (mode) {
    case Mode::capture: {
        const Thresholds thresholds = Thresholds::default_();
        if (for_.isMinimized)
            return "window minimized";
        if (for_.layer != 0)
            return "layer != 0";
        if (for_.alpha <= thresholds.minAlpha)
            return "alpha too low";
        // An unreported sharing state counts as shareable.
        if (for_.sharingState == WindowSharingState::none)
            return "window marked non-shareable";
        if (!for_.isOnScreen || for_.isOffScreen)
            return "window off-screen";
        if (tooSmall(for_, thresholds))
            return "window too small";
        break;
    }
    case Mode::list:
        if (for_.layer != 0)
            return "layer != 0";
        if (for_.alpha <= kListThresholds.minAlpha)
            return "alpha too low";
        if (tooSmall(for_, kListThresholds))
            return "window too small";
        break;
    }
    if (for_.isExcludedFromWindowsMenu)
        return "window excluded from Windows menu";
    return std::nullopt;
}

bool WindowFiltering::isRenderable(const ServiceWindowInfo& window, Mode mode) {
    return !disqualificationReason(window, mode).has_value();
}

} // namespace tovik::automation
