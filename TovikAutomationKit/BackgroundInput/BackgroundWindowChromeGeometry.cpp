#include "TovikAutomationKit/BackgroundInput/BackgroundWindowChromeGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace tovik::automation {

namespace {

constexpr double kFrameMargin = 4;
constexpr double kRowInset = 4;
constexpr double kObstacleGrowth = 4;
constexpr double kMinimumGapWidth = 8;

} // namespace

bool BackgroundWindowChromeGeometry::encloses(const platform::Rect& outer, const platform::Rect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

bool BackgroundWindowChromeGeometry::isUsable(const platform::Rect& rect) {
    const double x = rect.origin.x;
    const double y = rect.origin.y;
    const double width = rect.size.width;
    const double height = rect.size.height;
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
           std::isfinite(x + width) && std::isfinite(y + height) && width > 0 && height > 0;
}

std::optional<BackgroundWindowChromeGeometry::ClosedRange>
BackgroundWindowChromeGeometry::controlRow() const {
    if (!isUsable(windowFrame) || controlFrames.size() != 3)
        return std::nullopt;
    for (const platform::Rect& control : controlFrames) {
        if (!isUsable(control) || !encloses(windowFrame, control))
            return std::nullopt;
    }
    if (!std::all_of(obstacleFrames.begin(), obstacleFrames.end(), isUsable))
        return std::nullopt;
    double largestMinY = controlFrames.front().minY();
    double smallestMaxY = controlFrames.front().maxY();
    for (const platform::Rect& control : controlFrames) {
        largestMinY = std::max(largestMinY, control.minY());
        smallestMaxY = std::min(smallestMaxY, control.maxY());
    }
    const ClosedRange row{largestMinY + kRowInset, smallestMaxY - kRowInset};
    if (!(row.lower < row.upper))
        return std::nullopt;
    return row;
}

std::optional<std::vector<BackgroundWindowChromeGeometry::ClosedRange>>
BackgroundWindowChromeGeometry::gaps(double y) const {
    const auto row = controlRow();
    if (!row || !row->contains(y))
        return std::nullopt;
    const double left = windowFrame.minX() + kFrameMargin;
    const double right = windowFrame.maxX() - kFrameMargin;
    if (!(left < right))
        return std::nullopt;
    std::vector<ClosedRange> ranges{{left, right}};
    std::vector<platform::Rect> blockers = controlFrames;
    blockers.insert(blockers.end(), obstacleFrames.begin(), obstacleFrames.end());
    for (const platform::Rect& blocker : blockers) {
        const double growMinX = blocker.minX() - kObstacleGrowth;
        const double growMaxX = blocker.maxX() + kObstacleGrowth;
        const ClosedRange span{blocker.minY() - kObstacleGrowth, blocker.maxY() + kObstacleGrowth};
        if (!span.contains(y))
            continue;
        std::vector<ClosedRange> remaining;
        for (const ClosedRange& range : ranges) {
            if (!(range.lower < growMaxX && range.upper > growMinX)) {
                remaining.push_back(range);
                continue;
            }
            if (range.lower < growMinX)
                remaining.push_back({range.lower, std::min(growMinX, range.upper)});
            if (growMaxX < range.upper)
                remaining.push_back({std::max(growMaxX, range.lower), range.upper});
        }
        ranges = std::move(remaining);
    }
    std::erase_if(ranges, [](const ClosedRange& range) { return !(range.width() >= kMinimumGapWidth); });
    return ranges;
}

std::optional<platform::Point> BackgroundWindowChromeGeometry::candidatePoint() const {
    const auto row = controlRow();
    if (!row)
        return std::nullopt;
    const double y = row->lower + (row->upper - row->lower) * 0.5;
    const auto found = gaps(y);
    if (!found || found->empty())
        return std::nullopt;
    const ClosedRange* widest = &found->front();
    for (const ClosedRange& gap : *found) {
        if (gap.width() > widest->width())
            widest = &gap;
    }
    const platform::Point point{widest->lower + (widest->upper - widest->lower) * 0.5, y};
    if (!admits(point))
        return std::nullopt;
    return point;
}

bool BackgroundWindowChromeGeometry::admits(platform::Point point) const {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !windowFrame.contains(point))
        return false;
    const auto row = controlRow();
    if (!row || !row->contains(point.y))
        return false;
    const auto found = gaps(point.y);
    if (!found)
        return false;
    return std::any_of(found->begin(), found->end(),
                       [&](const ClosedRange& gap) { return gap.contains(point.x); });
}

} // namespace tovik::automation
