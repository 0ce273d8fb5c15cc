#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/TextFace.hpp"

namespace platform::graphics {

// How drawing resamples an image, with the platform's numbers.
#define PLATFORM_GRAPHICS_INTERPOLATION_QUALITY_CASES(X)                                                     \
    X(default_, 0) X(none, 1) X(low, 2) X(high, 3) X(medium, 4)
PLATFORM_ENUM(InterpolationQuality, PLATFORM_GRAPHICS_INTERPOLATION_QUALITY_CASES)
#undef PLATFORM_GRAPHICS_INTERPOLATION_QUALITY_CASES

// A W × H raster in device RGB that images are drawn into, starting fully transparent (all bytes
// zero). Rectangles are in the context's pixels with the origin at the top left (the first row of
// its bytes) and may have fractional edges: a pixel that a rectangle covers only in part receives
// that fraction of the drawn colour, blended over what is there.
class BitmapContext {
public:
    // A context of `width` × `height` pixels in device RGB or sRGB with `bitsPerComponent` bits per
    // component and rows of `bytesPerRow` bytes (0: chosen here, four bytes per pixel). Only 8 bits per
    // component with a premultiplied or skipped alpha byte in front or behind can be drawn into; any other
    // request, bits outside the alpha field of `bitmapInfo`, a size of zero or one above the pixel limit
    // gives nothing, as does running out of memory.
    [[nodiscard]] static std::optional<BitmapContext> make(std::int64_t width, std::int64_t height,
                                                           std::int64_t bitsPerComponent,
                                                           std::int64_t bytesPerRow, ColorSpace space,
                                                           std::uint32_t bitmapInfo);

    BitmapContext(BitmapContext&&) noexcept = default;
    BitmapContext& operator=(BitmapContext&&) noexcept = default;
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    std::int64_t bytesPerRow() const { return bytesPerRow_; }
    ImageAlphaInfo alphaInfo() const { return alphaInfo_; }

    // `none` picks the nearest source pixel; every other quality filters (averaging when the
    // image shrinks, blending neighbours when it grows). The default is `default_`.
    void setInterpolationQuality(InterpolationQuality quality) { quality_ = quality; }
    InterpolationQuality interpolationQuality() const { return quality_; }

    // Scales `image` to fill `rect` and blends it over the context (source over). A rectangle that
    // is empty, null or not finite draws nothing. The image's text runs are scaled with it; those
    // that end up overlapping the context join the context's text layer.
    void draw(const Image& image, Rect rect);

    // Fills `rect` with `colour` (straight components) blended over the context, as drawing does.
    void fill(Rect rect, PixelColor colour);
    // Outlines `rect` with a line `lineWidth` wide centred on its edges, blended as `fill` does.
    void stroke(Rect rect, double lineWidth, PixelColor colour);
    // The segment from `from` to `to` drawn `lineWidth` wide with square-cut ends, anti-aliased (a
    // pixel receives the share of it the line covers) and blended as `fill` does. A segment of no
    // length, a width that is not positive or points that are not finite draw nothing.
    void strokeLine(Point from, Point to, double lineWidth, PixelColor colour);
    // `rect` with its corners rounded by `radius` (at most half its shorter side), anti-aliased and
    // blended as `fill` does.
    void fillRoundedRect(Rect rect, double radius, PixelColor colour);
    // The outline of that shape, a line `lineWidth` wide centred on its edge.
    void strokeRoundedRect(Rect rect, double radius, double lineWidth, PixelColor colour);
    // `text` in `face` at `size`, its line box's top-left corner at `origin` snapped to the nearest
    // whole pixel, each pixel blended as `fill` does at the share the glyphs cover. The string joins
    // the text layer at its line box (the measured advance width by one line's height), as the
    // runs of drawn images do. An empty string or an origin or size that is not finite draws nothing.
    void drawText(const TextFace& face, std::string_view text, Point origin, double size, PixelColor colour);
    // An image of the context's current pixels and text layer; nothing when memory runs out.
    [[nodiscard]] std::shared_ptr<const Image> makeImage() const;

private:
    BitmapContext(std::int64_t width, std::int64_t height, std::int64_t bytesPerRow,
                  ImageAlphaInfo alphaInfo);

    // Blends a premultiplied colour over one pixel of the context at `coverage` (0...1).
    void blendOver(std::uint8_t* target, const std::array<float, 4>& premultiplied, float coverage);
    // Blends `colour` over the pixels of `bounds`, each at the share of its 4 × 4 sample points
    // that `inside` accepts.
    void fillCovered(Rect bounds, const std::function<bool(double, double)>& inside, PixelColor colour);

    std::int64_t width_;
    std::int64_t height_;
    std::int64_t bytesPerRow_;
    ImageAlphaInfo alphaInfo_;
    InterpolationQuality quality_ = InterpolationQuality::default_;
    Bytes pixels_;
    std::vector<TextRun> textLayer_;
};

} // namespace platform::graphics
