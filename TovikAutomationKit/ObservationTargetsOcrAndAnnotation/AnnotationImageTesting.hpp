#pragma once

// Synthetic screenshots for the annotation tests: a raster painted pixel by pixel (rows from the
// top, as images store them), then frozen into an image. Test support only.

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/Image.hpp"

namespace tovik::automation::testing {

struct AnnotationRaster {
    using Colour = platform::graphics::PixelColor;

    AnnotationRaster(std::int64_t columns, std::int64_t rows, Colour fill = {255, 255, 255, 255})
        : width(columns), height(rows), pixels(static_cast<std::size_t>(columns * rows * 4)) {
        paint([fill](std::int64_t, std::int64_t) { return fill; });
    }

    void set(std::int64_t column, std::int64_t row, Colour colour) {
        const auto at = static_cast<std::size_t>((row * width + column) * 4);
        pixels[at] = colour.red;
        pixels[at + 1] = colour.green;
        pixels[at + 2] = colour.blue;
        pixels[at + 3] = colour.alpha;
    }
    // Every pixel gets `colour(column, row)`.
    void paint(const std::function<Colour(std::int64_t, std::int64_t)>& colour) {
        for (std::int64_t row = 0; row < height; ++row)
            for (std::int64_t column = 0; column < width; ++column)
                set(column, row, colour(column, row));
    }
    std::shared_ptr<const platform::graphics::Image> image() const {
        return platform::graphics::Image::make(
            width, height, platform::graphics::ImageAlphaInfo::premultipliedLast, width * 4, pixels);
    }

    std::int64_t width;
    std::int64_t height;
    platform::Bytes pixels;
};

inline platform::graphics::PixelColor annotationGrey(std::uint8_t level) {
    return {level, level, level, 255};
}

} // namespace tovik::automation::testing
