/*
 * Draws images into 8-bit RGBA bitmaps, either to scale them or to read their grey levels, and
 * builds a 64-bit fingerprint from both. For the fingerprint the image is reduced to 9 × 8 pixels,
 * turned into 72 grey bytes, and each pixel is compared with its right neighbour. No state is kept
 * between calls, and a step that fails gives an empty result, which the next step checks for.
 */
#include "TovikAutomationKit/ScreenCaptureService/SmartCaptureImageProcessor.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/BitmapContext.hpp"

namespace tovik::automation {
namespace {

using platform::graphics::BitmapContext;

std::optional<BitmapContext> smartCaptureContext(std::int64_t width, std::int64_t height) {
    return BitmapContext::make(width, height, 8, 0, platform::graphics::ColorSpace::deviceRGB,
                               static_cast<std::uint32_t>(platform::rawValue(
                                   platform::graphics::ImageAlphaInfo::premultipliedLast)));
}

} // namespace

std::shared_ptr<const platform::graphics::Image>
SmartCaptureImageProcessor::resize(const platform::graphics::Image& image, platform::Size to) {
    const auto width = platform::truncatingInteger<std::int64_t>(to.width);
    const auto height = platform::truncatingInteger<std::int64_t>(to.height);
    if (!width || !height)
        return nullptr;
    std::optional<BitmapContext> context = smartCaptureContext(*width, *height);
    if (!context)
        return nullptr;
    context->setInterpolationQuality(platform::graphics::InterpolationQuality::high);
    // The rectangle fills the whole context, so the aspect ratio of the source is not kept.
    context->draw(image, platform::Rect(0, 0, static_cast<double>(*width), static_cast<double>(*height)));
    return context->makeImage();
}

std::optional<std::vector<std::uint8_t>>
SmartCaptureImageProcessor::grayscalePixels(const platform::graphics::Image& image) {
    std::optional<BitmapContext> context = smartCaptureContext(image.width(), image.height());
    if (!context)
        return std::nullopt;
    context->draw(
        image, platform::Rect(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())));
    const auto drawn = context->makeImage();
    if (!drawn)
        return std::nullopt;
    std::vector<std::uint8_t> grey;
    grey.reserve(static_cast<std::size_t>(drawn->width() * drawn->height()));
    for (std::int64_t y = 0; y < drawn->height(); ++y) {
        for (std::int64_t x = 0; x < drawn->width(); ++x) {
            const platform::graphics::PixelColor pixel = drawn->pixel(x, y);
            // Weighted sum of the three channels, with the fraction dropped on storing: pure red
            // gives 0.299 × 255 = 76.245, kept as 76.
            const float level =
                (0.299F * static_cast<float>(pixel.red) + 0.587F * static_cast<float>(pixel.green)) +
                0.114F * static_cast<float>(pixel.blue);
            grey.push_back(static_cast<std::uint8_t>(level));
        }
    }
    return grey;
}

std::uint64_t SmartCaptureImageProcessor::perceptualHash(const platform::graphics::Image& image) {
    const auto reduced = resize(image, {9, 8});
    if (!reduced)
        return 0;
    const auto grey = grayscalePixels(*reduced);
    // Nine columns give the eight neighbour pairs of a row; the count of 72 keeps the indexes
    // below in range.
    if (!grey || grey->size() != 72)
        return 0;
    std::uint64_t hash = 0;
    for (std::size_t row = 0; row < 8; ++row) {
        for (std::size_t column = 0; column < 8; ++column) {
            // Rows are 9 apart in the pixels but 8 apart in the hash: row 1, column 2 compares
            // levels 11 and 12 and sets bit 10. Equal neighbours leave the bit clear.
            if ((*grey)[row * 9 + column] > (*grey)[row * 9 + column + 1])
                hash |= std::uint64_t{1} << (row * 8 + column);
        }
    }
    return hash;
}

} // namespace tovik::automation
