/*
 * Draws a run of text by having the face rasterize it into a coverage mask, then blending the
 * colour through that mask pixel by pixel. The string and its line box are also added to
 * textLayer_, so the bitmap keeps its text alongside the pixels.
 */
#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/PixelLayout.hpp"

namespace platform::graphics {

void BitmapContext::drawText(const TextFace& face, std::string_view text, Point origin, double size,
                             PixelColor colour) {
    if (text.empty() || !std::isfinite(origin.x) || !std::isfinite(origin.y) || !(size > 0) ||
        !std::isfinite(size))
        return;
    // The mask is laid on whole pixels, so the origin is rounded first: 10.5 becomes 11.
    const auto originColumn = truncatingInteger<std::int64_t>(std::round(origin.x));
    const auto originRow = truncatingInteger<std::int64_t>(std::round(origin.y));
    if (!originColumn || !originRow)
        return;
    const TextMetrics metrics = face.measure(text, size);
    const TextCoverage mask = face.rasterize(text, size);
    const std::uint8_t straight[4] = {colour.red, colour.green, colour.blue, colour.alpha};
    const auto premultiplied = detail::premultipliedColor(straight, ImageAlphaInfo::last);
    for (std::int64_t row = 0; row < mask.height; ++row) {
        // Mask offsets can put rows or columns outside the bitmap, so each is checked before a
        // pixel address is formed.
        const std::int64_t y = *originRow + mask.top + row;
        if (y < 0 || y >= height_)
            continue;
        for (std::int64_t column = 0; column < mask.width; ++column) {
            const std::int64_t x = *originColumn + mask.left + column;
            const std::uint8_t covered = mask.coverage[static_cast<std::size_t>(row * mask.width + column)];
            if (x < 0 || x >= width_ || covered == 0)
                continue;
            blendOver(pixels_.data() + y * bytesPerRow_ + x * 4, premultiplied,
                      static_cast<float>(covered) / 255.0F);
        }
    }
    const Rect line(static_cast<double>(*originColumn), static_cast<double>(*originRow), metrics.width,
                    metrics.lineHeight);
    // The run is recorded whole if its line box meets the bitmap, even when part of it was
    // clipped.
    if (line.intersects(Rect(0, 0, static_cast<double>(width_), static_cast<double>(height_))))
        textLayer_.push_back(TextRun{std::string(text), line});
}

} // namespace platform::graphics
