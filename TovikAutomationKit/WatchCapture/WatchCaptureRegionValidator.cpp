/*
 * Clips a requested region to the displays. The screen frames are converted to global display
 * coordinates and joined into one bounding rectangle, which the region must overlap; a missing
 * service and an empty screen list end in the same error.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureRegionValidator.hpp"

#include <vector>

#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

WatchCaptureRegionValidator::Validated
WatchCaptureRegionValidator::validateRegion(const platform::Rect& region) const {
    const std::vector<ScreenInfo> screens =
        screenService ? screenService->listScreens() : std::vector<ScreenInfo>{};
    if (screens.empty())
        throw TovikError::invalidInput("No screens available for region capture");
    // Needed before the union, since each conversion takes it; the first primary screen wins, and
    // it stays empty if there is none.
    std::optional<platform::Rect> primaryFrame;
    for (const ScreenInfo& screen : screens) {
        if (screen.isPrimary) {
            primaryFrame = screen.frame;
            break;
        }
    }
    platform::Rect visible = platform::Rect::null();
    for (const ScreenInfo& screen : screens)
        visible =
            visible.unionWith(GlobalScreenCoordinateGeometry::globalDisplayRect(screen.frame, primaryFrame));
    if (!region.intersects(visible))
        throw TovikError::invalidInput("Region lies outside all screens");
    const platform::Rect clipped = region.intersection(visible);
    // If the visible area ends at x 1920, a region from 1800 to 2000 is cut to 120 wide and
    // carries the warning.
    if (clipped == region)
        return {clipped, std::nullopt};
    return {clipped, CaptureWarning{CaptureWarning::Code::displayChanged, "Region adjusted to visible area",
                                    std::nullopt}};
}

} // namespace tovik::automation
