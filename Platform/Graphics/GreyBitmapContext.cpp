/*
 * Draws in colour and turns to grey only when the bytes are read. The wrapped `BitmapContext` does
 * the scaling and blending, and `pixels` takes a snapshot of it and weighs each pixel, so drawing
 * can go on after a read.
 */
#include "Platform/Graphics/GreyBitmapContext.hpp"

#include <cmath>

namespace platform::graphics {

std::optional<GreyBitmapContext> GreyBitmapContext::make(std::int64_t width, std::int64_t height) {
    // Premultiplied colour over the initial transparent black is the colour composited over
    // black, which is what a context without alpha shows.
    auto colour =
        BitmapContext::make(width, height, 8, 0, ColorSpace::deviceRGB,
                            static_cast<std::uint32_t>(rawValue(ImageAlphaInfo::premultipliedLast)));
    if (!colour)
        return std::nullopt;
    return GreyBitmapContext(std::move(*colour));
}

Bytes GreyBitmapContext::pixels() const {
    const auto image = colour_.makeImage();
    Bytes grey;
    // No bytes here means memory ran out: `make` refuses empty sizes, so a context has at least
    // one pixel.
    if (!image)
        return grey;
    grey.resize(static_cast<std::size_t>(width() * height()));
    const Bytes& data = image->data();
    for (std::int64_t y = 0; y < height(); ++y) {
        const std::size_t row = static_cast<std::size_t>(y * image->bytesPerRow());
        for (std::int64_t x = 0; x < width(); ++x) {
            const std::size_t at = row + static_cast<std::size_t>(x * 4);
            // Red, green and blue sit at offsets 0 to 2 because `make` asks for
            // `premultipliedLast`.
            const double luma = 0.299 * data[at] + 0.587 * data[at + 1] + 0.114 * data[at + 2];
            grey[static_cast<std::size_t>(y * width() + x)] = static_cast<std::uint8_t>(std::lround(luma));
        }
    }
    return grey;
}

} // namespace platform::graphics
