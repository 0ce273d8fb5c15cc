#include "Platform/Testing/ImageTesting.hpp"

#include "Platform/Graphics/PixelLayout.hpp"

namespace platform::testing {

std::shared_ptr<const graphics::Image>
makeImage(std::int64_t width, std::int64_t height, graphics::ImageAlphaInfo alphaInfo,
          const std::function<graphics::PixelColor(std::int64_t x, std::int64_t y)>& colour,
          std::vector<graphics::TextRun> textLayer) {
    Bytes pixels(static_cast<std::size_t>(width * height * 4));
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            graphics::detail::storeColor(pixels.data() + (y * width + x) * 4, alphaInfo, colour(x, y));
        }
    }
    return graphics::Image::make(width, height, alphaInfo, width * 4, std::move(pixels),
                                 std::move(textLayer));
}

std::shared_ptr<const graphics::Image> makeSolidImage(std::int64_t width, std::int64_t height,
                                                      graphics::PixelColor colour,
                                                      std::vector<graphics::TextRun> textLayer,
                                                      graphics::ImageAlphaInfo alphaInfo) {
    return makeImage(
        width, height, alphaInfo, [&](std::int64_t, std::int64_t) { return colour; }, std::move(textLayer));
}

} // namespace platform::testing
