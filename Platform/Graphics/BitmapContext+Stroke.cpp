#include "Platform/Graphics/BitmapContext.hpp"

namespace platform::graphics {

void BitmapContext::stroke(Rect rect, double lineWidth, PixelColor colour) {
    if (rect.isNull() || !(lineWidth > 0))
        return;
    const Rect r = rect.standardized();
    const double half = lineWidth / 2;
    const Rect outer(r.minX() - half, r.minY() - half, r.width() + lineWidth, r.height() + lineWidth);
    // A rectangle no wider or higher than the line is all outline.
    if (r.width() <= lineWidth || r.height() <= lineWidth) {
        fill(outer, colour);
        return;
    }
    // Four bands that do not overlap, so no pixel is blended twice by one band over another.
    fill(Rect(outer.minX(), outer.minY(), outer.width(), lineWidth), colour);
    fill(Rect(outer.minX(), r.maxY() - half, outer.width(), lineWidth), colour);
    const double innerTop = r.minY() + half;
    const double innerHeight = r.height() - lineWidth;
    fill(Rect(outer.minX(), innerTop, lineWidth, innerHeight), colour);
    fill(Rect(r.maxX() - half, innerTop, lineWidth, innerHeight), colour);
}

} // namespace platform::graphics
