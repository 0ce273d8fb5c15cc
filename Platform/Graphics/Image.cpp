/*
 * Builds images, reads single pixels, cuts out parts and stores text runs as JSON. `Image::make`
 * is the one place that checks sizes, layout and text bounds before calling the private
 * constructor, so `pixel` and `cropping` compute byte offsets without checking the buffer again.
 * `cropping` hands its result back to `make`, which holds a cut-out to the same rules.
 */
#include "Platform/Graphics/Image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Graphics/PixelLayout.hpp"

namespace platform::graphics {

// The keys must stay the same as those `decode` reads, or stored runs no longer load.
void TextRun::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("text", text);
    object.encode("bounds", bounds);
}

TextRun TextRun::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return {object.decode<std::string>("text"), object.decode<Rect>("bounds")};
}

namespace {
bool isFinite(const Rect& rect) {
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
           std::isfinite(rect.size.height);
}
} // namespace

// The order of the checks matters: once the pixel count is within the limit, `width` is at most
// 2^26 and `width * 4` cannot overflow. `bytesPerRow` may include padding and has no limit of its
// own, so its product with `height` is checked separately. The last row needs its padding too: 3 ×
// 2 pixels with 16-byte rows take exactly 32 bytes, not 28.
std::shared_ptr<const Image> Image::make(std::int64_t width, std::int64_t height, ImageAlphaInfo alphaInfo,
                                         std::int64_t bytesPerRow, Bytes pixels,
                                         std::vector<TextRun> textLayer) {
    PLATFORM_PRECONDITION(width > 0 && height > 0, "an image has at least one pixel");
    PLATFORM_PRECONDITION(detail::isFourByteLayout(alphaInfo), "an image uses a four-byte pixel layout");
    const auto pixelCount = checkedMultiply(width, height);
    PLATFORM_PRECONDITION(pixelCount && *pixelCount <= kMaximumImagePixelCount,
                          "an image within the pixel limit");
    PLATFORM_PRECONDITION(bytesPerRow >= width * 4, "rows hold every pixel");
    const auto size = checkedMultiply(bytesPerRow, height);
    PLATFORM_PRECONDITION(size && std::cmp_equal(*size, pixels.size()), "the pixel bytes fill every row");
    for (const TextRun& run : textLayer)
        PLATFORM_PRECONDITION(isFinite(run.bounds), "text runs have finite bounds");
    // The constructor is private, which rules out `std::make_shared`.
    return std::shared_ptr<const Image>(
        new Image(width, height, alphaInfo, bytesPerRow, std::move(pixels), std::move(textLayer)));
}

Image::Image(std::int64_t width, std::int64_t height, ImageAlphaInfo alphaInfo, std::int64_t bytesPerRow,
             Bytes pixels, std::vector<TextRun> textLayer)
    : width_(width), height_(height), alphaInfo_(alphaInfo), bytesPerRow_(bytesPerRow),
      pixels_(std::move(pixels)), textLayer_(std::move(textLayer)) {}

PixelColor Image::pixel(std::int64_t x, std::int64_t y) const {
    PLATFORM_PRECONDITION(x >= 0 && x < width_ && y >= 0 && y < height_, "the pixel lies inside the image");
    const auto offset = static_cast<std::size_t>(y * bytesPerRow_ + x * 4);
    return detail::storedColor(pixels_.data() + offset, alphaInfo_);
}

// For a 10 × 10 image, a rectangle at (1.5, -2) of size 2 × 4 spans x 1.5 to 3.5 and y -2 to 2,
// and yields the 3 × 2 pixels starting at (1, 0). Even a rectangle covering the whole image gives
// a new image with a new pointer.
std::shared_ptr<const Image> Image::cropping(Rect rect) const {
    if (rect.isNull() || !isFinite(rect))
        return nullptr;
    const Rect r = rect.standardized();
    const double minX = std::max(0.0, std::floor(r.minX()));
    const double minY = std::max(0.0, std::floor(r.minY()));
    const double maxX = std::min(static_cast<double>(width_), std::ceil(r.maxX()));
    const double maxY = std::min(static_cast<double>(height_), std::ceil(r.maxY()));
    // A rectangle beyond the image ends up with its minimum above its maximum, for example 20
    // against 10.
    if (!(maxX > minX) || !(maxY > minY))
        return nullptr;
    // The bounds are whole numbers between 0 and the image's size by now, so each conversion has a
    // value.
    const std::int64_t x0 = *exactInteger<std::int64_t>(minX);
    const std::int64_t y0 = *exactInteger<std::int64_t>(minY);
    const std::int64_t w = *exactInteger<std::int64_t>(maxX - minX);
    const std::int64_t h = *exactInteger<std::int64_t>(maxY - minY);

    try {
        const std::int64_t rowBytes = w * 4;
        Bytes pixels(static_cast<std::size_t>(rowBytes * h));
        for (std::int64_t row = 0; row < h; ++row) {
            // Copying row by row drops the source's padding; the cut-out's rows are packed.
            std::memcpy(pixels.data() + row * rowBytes, pixels_.data() + (y0 + row) * bytesPerRow_ + x0 * 4,
                        static_cast<std::size_t>(rowBytes));
        }

        const Rect area(minX, minY, maxX - minX, maxY - minY);
        std::vector<TextRun> runs;
        for (const TextRun& run : textLayer_) {
            if (run.bounds.intersection(area).isEmpty())
                continue;
            // A run starting left of the cut gets a negative origin: x = 0 with `minX` = 3 becomes
            // -3.
            runs.push_back({run.text, run.bounds.offsetBy(-minX, -minY)});
        }
        return make(w, h, alphaInfo_, rowBytes, std::move(pixels), std::move(runs));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace platform::graphics
