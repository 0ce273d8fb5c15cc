#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"

namespace platform::json {
class Encoder;
class Decoder;
} // namespace platform::json

namespace platform::graphics {

// Where an image keeps its alpha, with the platform's numbers. Callers map one layout to another
// by value (a straight layout to its premultiplied twin), so this stays a value, never a flag.
#define PLATFORM_GRAPHICS_IMAGE_ALPHA_INFO_CASES(X)                                                          \
    X(none, 0)                                                                                               \
    X(premultipliedLast, 1)                                                                                  \
    X(premultipliedFirst, 2)                                                                                 \
    X(last, 3)                                                                                               \
    X(first, 4)                                                                                              \
    X(noneSkipLast, 5)                                                                                       \
    X(noneSkipFirst, 6)                                                                                      \
    X(only, 7)
PLATFORM_ENUM(ImageAlphaInfo, PLATFORM_GRAPHICS_IMAGE_ALPHA_INFO_CASES)
#undef PLATFORM_GRAPHICS_IMAGE_ALPHA_INFO_CASES

// The alpha field of a bitmap-information value (its low five bits).
inline constexpr std::uint32_t kBitmapAlphaInfoMask = 0x1F;

// Both hold 8-bit red, green and blue components; images keep theirs as drawn (device RGB).
#define PLATFORM_GRAPHICS_COLOR_SPACE_CASES(X) X(deviceRGB, "DeviceRGB") X(sRGB, "kCGColorSpaceSRGB")
PLATFORM_ENUM(ColorSpace, PLATFORM_GRAPHICS_COLOR_SPACE_CASES)
#undef PLATFORM_GRAPHICS_COLOR_SPACE_CASES

// The most pixels an image, a bitmap context or a decoded file may have (8192 × 8192): four bytes
// each, so no input can make the process allocate more than 256 MiB for one image.
inline constexpr std::int64_t kMaximumImagePixelCount = std::int64_t{1} << 26;

// One piece of text the pixels show, with its rectangle in the image's pixels (origin at the top
// left). Images carry these so that text recognition reads what was drawn; a run may reach past
// the image's edges when the image was cut out of a larger one.
struct TextRun {
    std::string text;
    Rect bounds;

    void encode(json::Encoder& encoder) const;
    static TextRun decode(const json::Decoder& decoder);
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// One pixel's components in red, green, blue, alpha order, as stored (premultiplied layouts give
// premultiplied colour; layouts without alpha give an alpha of 255).
struct PixelColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const PixelColor&, const PixelColor&) = default;
};

// An immutable raster image in device RGB, 8 bits per component and four bytes per pixel, held as
// std::shared_ptr<const Image>. Its identity is the pointer: callers compare pointers to learn
// whether an operation returned the image they passed, so an image is never copied implicitly.
//
// Pixel bytes: rows from top to bottom, `bytesPerRow` apart; within a pixel red, green, blue and
// then the alpha (or unused) byte for the "last" layouts, the alpha (or unused) byte first for the
// "first" layouts. Only those six four-byte layouts exist (not `none` or `only`).
class Image {
public:
    // Builds an image over `pixels`; the caller vouches for a consistent layout (a broken one is
    // a programming error and aborts).
    [[nodiscard]] static std::shared_ptr<const Image> make(std::int64_t width, std::int64_t height,
                                                           ImageAlphaInfo alphaInfo, std::int64_t bytesPerRow,
                                                           Bytes pixels, std::vector<TextRun> textLayer = {});

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    std::int64_t bitsPerComponent() const { return 8; }
    std::int64_t bitsPerPixel() const { return 32; }
    std::int64_t bytesPerRow() const { return bytesPerRow_; }
    ImageAlphaInfo alphaInfo() const { return alphaInfo_; }
    // The alpha layout in the low five bits; the byte order is the default (no other bits set).
    std::uint32_t bitmapInfo() const { return static_cast<std::uint32_t>(rawValue(alphaInfo_)); }
    ColorSpace colorSpace() const { return ColorSpace::deviceRGB; }
    // The pixel bytes (the image's data provider).
    const Bytes& data() const { return pixels_; }
    const std::vector<TextRun>& textLayer() const { return textLayer_; }

    // The pixel at column `x` and row `y` (from the top); both must lie inside the image.
    PixelColor pixel(std::int64_t x, std::int64_t y) const;

    // The pixels of `rect` (pixels, origin at the top left), rounded outwards to whole pixels and
    // clipped to the image; nothing when no pixel remains, `rect` is not finite or memory runs
    // out. Text runs that overlap the cut-out come along, moved with it and not clipped, so a
    // reader can still tell how much of a run the cut-out holds.
    std::shared_ptr<const Image> cropping(Rect rect) const;

private:
    Image(std::int64_t width, std::int64_t height, ImageAlphaInfo alphaInfo, std::int64_t bytesPerRow,
          Bytes pixels, std::vector<TextRun> textLayer);

    std::int64_t width_;
    std::int64_t height_;
    ImageAlphaInfo alphaInfo_;
    std::int64_t bytesPerRow_;
    Bytes pixels_;
    std::vector<TextRun> textLayer_;
};

} // namespace platform::graphics
