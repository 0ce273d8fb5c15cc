#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"

namespace tovik {

namespace {

platform::Rect flipped(const platform::Rect& rect, const std::optional<platform::Rect>& primaryScreenFrame) {
    if (!primaryScreenFrame || rect.isNull() || rect.isInfinite())
        return rect;
    return platform::Rect(rect.minX(), primaryScreenFrame->maxY() - rect.maxY(), rect.width(), rect.height());
}

} // namespace

platform::Point
GlobalScreenCoordinateGeometry::appKitPoint(platform::Point fromGlobalDisplay,
                                            const std::optional<platform::Rect>& primaryScreenFrame) {
    if (!primaryScreenFrame)
        return fromGlobalDisplay;
    return platform::Point{fromGlobalDisplay.x, primaryScreenFrame->maxY() - fromGlobalDisplay.y};
}

platform::Rect
GlobalScreenCoordinateGeometry::appKitRect(const platform::Rect& fromGlobalDisplay,
                                           const std::optional<platform::Rect>& primaryScreenFrame) {
    return flipped(fromGlobalDisplay, primaryScreenFrame);
}

platform::Rect
GlobalScreenCoordinateGeometry::globalDisplayRect(const platform::Rect& fromAppKit,
                                                  const std::optional<platform::Rect>& primaryScreenFrame) {
    return flipped(fromAppKit, primaryScreenFrame);
}

} // namespace tovik
