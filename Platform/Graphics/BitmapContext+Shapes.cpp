/*
 * Draws antialiased lines and rounded rectangles by testing points instead of tracing edges. The
 * stroke and fill methods reject unusable numbers, work out a bounding rectangle and pass it on
 * with a test telling whether a point lies in the shape. fillCovered clips that rectangle to the
 * bitmap, counts the sample points that pass in each pixel and blends the colour in proportion.
 */
#include "Platform/Graphics/BitmapContext.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/PixelLayout.hpp"

namespace platform::graphics {

namespace {

// Sample points per pixel along each axis.
constexpr int kShapeSamples = 4;

bool isFinitePoint(Point point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

bool isFiniteRect(const Rect& r) {
    return std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.maxX()) &&
           std::isfinite(r.maxY());
}

// Whether (x, y) lies in `r` with its corners rounded by `radius`.
bool insideRoundedRect(const Rect& r, double radius, double x, double y) {
    if (x < r.minX() || x > r.maxX() || y < r.minY() || y > r.maxY())
        return false;
    // Finds the nearest point of the inner rectangle whose corners are the arc centres. With r
    // from 0 to 10 on both axes and radius 3, (1, 1) clamps to (3, 3) and 4 + 4 is within 9, while
    // (0.5, 0.5) gives 12.5 and is outside. The radius must not exceed half the shorter side, or
    // the clamp bounds would cross.
    const double cx = std::clamp(x, r.minX() + radius, r.maxX() - radius);
    const double cy = std::clamp(y, r.minY() + radius, r.maxY() - radius);
    const double dx = x - cx;
    const double dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

double cornerRadius(const Rect& r, double radius) {
    // A negative radius gives square corners, and a 10 by 4 rectangle asked for radius 5 gets 2.
    return std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
}

} // namespace

void BitmapContext::fillCovered(Rect bounds, const std::function<bool(double, double)>& inside,
                                PixelColor colour) {
    const Rect clipped =
        bounds.intersection(Rect(0, 0, static_cast<double>(width_), static_cast<double>(height_)));
    if (clipped.isNull() || !isFiniteRect(clipped))
        return;
    // Rounding outwards keeps partly covered edge pixels: 2.3 to 5.1 visits columns 2 to 5.
    // Clipping first keeps the indices within the bitmap.
    const auto firstColumn = truncatingInteger<std::int64_t>(std::floor(clipped.minX()));
    const auto endColumn = truncatingInteger<std::int64_t>(std::ceil(clipped.maxX()));
    const auto firstRow = truncatingInteger<std::int64_t>(std::floor(clipped.minY()));
    const auto endRow = truncatingInteger<std::int64_t>(std::ceil(clipped.maxY()));
    if (!firstColumn || !endColumn || !firstRow || !endRow)
        return;
    const std::uint8_t straight[4] = {colour.red, colour.green, colour.blue, colour.alpha};
    const auto premultiplied = detail::premultipliedColor(straight, ImageAlphaInfo::last);
    constexpr double step = 1.0 / kShapeSamples;
    for (std::int64_t row = *firstRow; row < *endRow; ++row) {
        for (std::int64_t column = *firstColumn; column < *endColumn; ++column) {
            int hits = 0;
            // Samples sit at 0.125, 0.375, 0.625 and 0.875 along each axis, so 6 hits of 16 blend
            // once at coverage 0.375.
            for (int sy = 0; sy < kShapeSamples; ++sy)
                for (int sx = 0; sx < kShapeSamples; ++sx)
                    if (inside(static_cast<double>(column) + (sx + 0.5) * step,
                               static_cast<double>(row) + (sy + 0.5) * step))
                        ++hits;
            if (hits > 0)
                blendOver(pixels_.data() + row * bytesPerRow_ + column * 4, premultiplied,
                          static_cast<float>(hits) / static_cast<float>(kShapeSamples * kShapeSamples));
        }
    }
}

void BitmapContext::strokeLine(Point from, Point to, double lineWidth, PixelColor colour) {
    if (!isFinitePoint(from) || !isFinitePoint(to) || !(lineWidth > 0) || !std::isfinite(lineWidth))
        return;
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // Equal endpoints give no direction and would divide by zero below, so nothing is drawn.
    if (!(length > 0))
        return;
    const double half = lineWidth / 2;
    const Rect bounds = Rect(std::min(from.x, to.x), std::min(from.y, to.y), std::abs(dx), std::abs(dy))
                            .insetBy(-half, -half);
    fillCovered(
        bounds,
        [&](double x, double y) {
            // Along the segment from its start, and across it from its centre line.
            const double along = ((x - from.x) * dx + (y - from.y) * dy) / length;
            const double across = ((x - from.x) * dy - (y - from.y) * dx) / length;
            return along >= 0 && along <= length && std::abs(across) <= half;
        },
        colour);
}

void BitmapContext::fillRoundedRect(Rect rect, double radius, PixelColor colour) {
    if (rect.isNull() || !isFiniteRect(rect) || !std::isfinite(radius))
        return;
    const Rect r = rect.standardized();
    const double corner = cornerRadius(r, radius);
    fillCovered(
        r, [&](double x, double y) { return insideRoundedRect(r, corner, x, y); }, colour);
}

void BitmapContext::strokeRoundedRect(Rect rect, double radius, double lineWidth, PixelColor colour) {
    if (rect.isNull() || !isFiniteRect(rect) || !std::isfinite(radius) || !(lineWidth > 0) ||
        !std::isfinite(lineWidth))
        return;
    const Rect r = rect.standardized();
    const double half = lineWidth / 2;
    const double corner = cornerRadius(r, radius);
    const Rect outer = r.insetBy(-half, -half);
    // A line at least as wide as a side fills the whole shape.
    const bool hollow = r.width() > lineWidth && r.height() > lineWidth;
    const Rect inner = hollow ? r.insetBy(half, half) : Rect();
    fillCovered(
        outer,
        [&](double x, double y) {
            // Both edges stay half a line from the rectangle's own outline: corner 3 and width 4
            // give radii 5 outside and 1 inside. Square corners therefore still come out rounded
            // on the outer edge.
            if (!insideRoundedRect(outer, corner + half, x, y))
                return false;
            return !hollow || !insideRoundedRect(inner, std::max(0.0, corner - half), x, y);
        },
        colour);
}

} // namespace platform::graphics
