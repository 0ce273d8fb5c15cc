#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/Image.hpp"

namespace platform::graphics {

// A W × H raster in device grey, one byte per pixel and no alpha, starting black. Images are
// drawn as into a `BitmapContext` (origin at the top left, fractional edges blended) and each
// pixel's grey is the composited colour weighted by the fixed Rec. 601 luma weights,
// round(0.299 R + 0.587 G + 0.114 B).
class GreyBitmapContext {
public:
    // Nothing for a size of zero, one above the pixel limit, or when memory runs out.
    [[nodiscard]] static std::optional<GreyBitmapContext> make(std::int64_t width, std::int64_t height);

    std::int64_t width() const { return colour_.width(); }
    std::int64_t height() const { return colour_.height(); }

    void setInterpolationQuality(InterpolationQuality quality) { colour_.setInterpolationQuality(quality); }
    // Scales `image` to fill `rect` and blends it over the context.
    void draw(const Image& image, Rect rect) { colour_.draw(image, rect); }

    // The grey bytes, rows from the top, `width` bytes each.
    Bytes pixels() const;

private:
    explicit GreyBitmapContext(BitmapContext colour) : colour_(std::move(colour)) {}
    BitmapContext colour_;
};

} // namespace platform::graphics
