#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

namespace {

bool isUsableCaptureRect(const platform::Rect& rect) {
    return !rect.isNull() && !rect.isEmpty() && std::isfinite(rect.width()) && std::isfinite(rect.height());
}

std::int64_t capturePixelExtent(double points, double scale) {
    const double product = points * scale;
    if (!std::isfinite(product) || product <= 0) return 1;
    return std::max<std::int64_t>(1, platform::truncatingInteger<std::int64_t>(product).value_or(1));
}

} // namespace

ScreenCapturePlanner::WindowDisplayMatch
ScreenCapturePlanner::matchDisplay(const platform::Rect& windowFrame, const std::vector<platform::Rect>& displayFrames) {
    if (displayFrames.empty()) return WindowDisplayMatch::noDisplays();
    if (!windowFrame.isNull() && !windowFrame.isEmpty()) {
        const platform::Point mid{windowFrame.midX(), windowFrame.midY()};
        for (std::size_t index = 0; index < displayFrames.size(); ++index) {
            if (displayFrames[index].contains(mid)) return WindowDisplayMatch::mapped(static_cast<std::int64_t>(index));
        }
        std::optional<std::size_t> best;
        double bestArea = 0;
        for (std::size_t index = 0; index < displayFrames.size(); ++index) {
            const platform::Rect overlap = displayFrames[index].intersection(windowFrame);
            if (overlap.isNull() || overlap.isEmpty()) continue;
            const double area = overlap.width() * overlap.height();
            if (!best || area > bestArea) {
                best = index;
                bestArea = area;
            }
        }
        if (best) return WindowDisplayMatch::mapped(static_cast<std::int64_t>(*best));
    }
    for (std::size_t index = 0; index < displayFrames.size(); ++index) {
        if (displayFrames[index].origin == platform::Point{0, 0})
            return WindowDisplayMatch::unmapped(static_cast<std::int64_t>(index));
    }
    return WindowDisplayMatch::unmapped(0);
}

std::optional<std::int64_t>
ScreenCapturePlanner::systemScreencaptureDisplayNumber(std::uint32_t displayID,
                                                       const std::vector<std::uint32_t>& activeDisplayIDs,
                                                       const std::map<std::uint32_t, std::uint32_t>& mirroredDisplayOwners) {
    if (const auto owner = mirroredDisplayOwners.find(displayID); owner != mirroredDisplayOwners.end())
        displayID = owner->second;
    std::int64_t number = 0;
    for (const std::uint32_t active : activeDisplayIDs) {
        if (mirroredDisplayOwners.contains(active)) continue;
        ++number;
        if (active == displayID) return number;
    }
    return std::nullopt;
}

platform::Rect ScreenCapturePlanner::displayLocalSourceRect(const platform::Rect& globalRect,
                                                            const platform::Rect& displayFrame) {
    return platform::Rect(globalRect.origin.x - displayFrame.origin.x, globalRect.origin.y - displayFrame.origin.y,
                          globalRect.size.width, globalRect.size.height);
}

ScreenCapturePlanner::PixelSize ScreenCapturePlanner::capturePixelSize(const platform::Rect& rect,
                                                                       const std::optional<platform::Rect>& fallbackFrame,
                                                                       double scale) {
    platform::Rect source;
    if (isUsableCaptureRect(rect)) {
        source = rect;
    } else if (fallbackFrame && isUsableCaptureRect(*fallbackFrame)) {
        source = *fallbackFrame;
    }
    return PixelSize{capturePixelExtent(source.width(), scale), capturePixelExtent(source.height(), scale)};
}

ScreenCapturePlanner::PixelSize ScreenCapturePlanner::desktopIndependentWindowPixelSize(
    const platform::Rect& filterContentRect, const std::optional<platform::Rect>& fallbackWindowFrame,
    double pointPixelScale, double fallbackNativeScale, bool useNativeScale) {
    double scale = 1;
    if (useNativeScale)
        scale = std::isfinite(pointPixelScale) && pointPixelScale > 0 ? pointPixelScale : fallbackNativeScale;
    return capturePixelSize(filterContentRect, fallbackWindowFrame, scale);
}

bool ScreenCapturePlanner::matchesExpectedWindowPixelSize(std::int64_t imageWidth, std::int64_t imageHeight,
                                                          const PixelSize& expected) {
    return imageWidth == expected.width && imageHeight == expected.height;
}

std::string ScreenCapturePlanner::windowIndexOutOfRangeMessage(std::int64_t requestedIndex,
                                                               std::int64_t totalWindows) {
    return "windowIndex: Index " + platform::text::describe(requestedIndex) +
           " is out of range. Valid windows: 0-" +
           platform::text::describe(std::max<std::int64_t>(totalWindows - 1, 0));
}

std::string ScreenCapturePlanner::frameText(const platform::Rect& frame) {
    using platform::text::describe;
    return "(" + describe(frame.origin.x) + ", " + describe(frame.origin.y) + ", " +
           describe(frame.size.width) + ", " + describe(frame.size.height) + ")";
}

} // namespace tovik::automation
