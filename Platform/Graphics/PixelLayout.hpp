#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Platform/Graphics/Image.hpp"

// How the four-byte layouts place their components; shared by the image, the bitmap context and
// the codecs so that every reader of pixel bytes agrees.

namespace platform::graphics::detail {

inline bool isFourByteLayout(ImageAlphaInfo info) {
    switch (info) {
    case ImageAlphaInfo::premultipliedLast:
    case ImageAlphaInfo::premultipliedFirst:
    case ImageAlphaInfo::last:
    case ImageAlphaInfo::first:
    case ImageAlphaInfo::noneSkipLast:
    case ImageAlphaInfo::noneSkipFirst:
        return true;
    case ImageAlphaInfo::none:
    case ImageAlphaInfo::only:
        return false;
    }
    return false;
}

inline bool hasAlpha(ImageAlphaInfo info) {
    return info == ImageAlphaInfo::premultipliedLast || info == ImageAlphaInfo::premultipliedFirst ||
           info == ImageAlphaInfo::last || info == ImageAlphaInfo::first;
}

inline bool isPremultiplied(ImageAlphaInfo info) {
    return info == ImageAlphaInfo::premultipliedLast || info == ImageAlphaInfo::premultipliedFirst;
}

inline bool alphaByteFirst(ImageAlphaInfo info) {
    return info == ImageAlphaInfo::premultipliedFirst || info == ImageAlphaInfo::first ||
           info == ImageAlphaInfo::noneSkipFirst;
}

// Whether every pixel has an alpha of 255; always so for the layouts without alpha.
inline bool everyPixelOpaque(const Image& image) {
    if (!hasAlpha(image.alphaInfo()))
        return true;
    const std::size_t alphaByte = alphaByteFirst(image.alphaInfo()) ? 0 : 3;
    const auto width = static_cast<std::size_t>(image.width());
    const auto height = static_cast<std::size_t>(image.height());
    const auto rowBytes = static_cast<std::size_t>(image.bytesPerRow());
    const std::uint8_t* rows = image.data().data();
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* alpha = rows + y * rowBytes + alphaByte;
        std::uint8_t all = 255;
        for (std::size_t x = 0; x < width; ++x, alpha += 4)
            all &= *alpha;
        if (all != 255)
            return false;
    }
    return true;
}

// The components of one pixel as stored, in red, green, blue, alpha order (255 for layouts
// without alpha).
inline PixelColor storedColor(const std::uint8_t* pixel, ImageAlphaInfo info) {
    const std::uint8_t* colour = alphaByteFirst(info) ? pixel + 1 : pixel;
    const std::uint8_t alpha =
        hasAlpha(info) ? (alphaByteFirst(info) ? pixel[0] : pixel[3]) : std::uint8_t{255};
    return {colour[0], colour[1], colour[2], alpha};
}

inline void storeColor(std::uint8_t* pixel, ImageAlphaInfo info, PixelColor color) {
    std::uint8_t* colour = alphaByteFirst(info) ? pixel + 1 : pixel;
    colour[0] = color.red;
    colour[1] = color.green;
    colour[2] = color.blue;
    if (hasAlpha(info))
        (alphaByteFirst(info) ? pixel[0] : pixel[3]) = color.alpha;
}

inline std::uint8_t roundedComponent(float value) {
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    return static_cast<std::uint8_t>(value + 0.5F);
}

// The pixel premultiplied by its alpha, components from 0 to 255.
inline std::array<float, 4> premultipliedColor(const std::uint8_t* pixel, ImageAlphaInfo info) {
    const PixelColor c = storedColor(pixel, info);
    const float alpha = c.alpha;
    if (isPremultiplied(info) || !hasAlpha(info)) {
        return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue), alpha};
    }
    const float factor = alpha / 255.0F;
    return {static_cast<float>(c.red) * factor, static_cast<float>(c.green) * factor,
            static_cast<float>(c.blue) * factor, alpha};
}

// The pixel with its colour divided by its alpha (files keep straight colour); a fully transparent
// pixel has no colour.
inline PixelColor straightColor(const std::uint8_t* pixel, ImageAlphaInfo info) {
    const PixelColor c = storedColor(pixel, info);
    if (!isPremultiplied(info))
        return c;
    if (c.alpha == 0)
        return {0, 0, 0, 0};
    const float factor = 255.0F / static_cast<float>(c.alpha);
    return {roundedComponent(static_cast<float>(c.red) * factor),
            roundedComponent(static_cast<float>(c.green) * factor),
            roundedComponent(static_cast<float>(c.blue) * factor), c.alpha};
}

// Blends a premultiplied colour (components 0 to 255) over one pixel at `coverage` (0 to 1),
// source over: every raster that blends uses this one rule.
inline void blendOver(std::uint8_t* target, ImageAlphaInfo info, const std::array<float, 4>& premultiplied,
                      float coverage) {
    const auto under = premultipliedColor(target, info);
    std::array<float, 4> blended{};
    const float remaining = 1.0F - premultiplied[3] * coverage / 255.0F;
    for (std::size_t c = 0; c < 4; ++c)
        blended[c] = premultiplied[c] * coverage + under[c] * remaining;
    storeColor(target, info,
               {roundedComponent(blended[0]), roundedComponent(blended[1]), roundedComponent(blended[2]),
                roundedComponent(blended[3])});
}

// A pixel layout fixed at compile time: a per-pixel loop is made once for each layout (or pair of
// layouts), so every layout test folds away instead of running for every component of every
// pixel. The arithmetic is the same expressions in the same order as for a layout known only at
// run time, so the pixels come out bit for bit the same.
template <ImageAlphaInfo Info> struct FixedPixelLayout {
    constexpr ImageAlphaInfo operator()() const { return Info; }
};
// The layouts of fewer than four bytes, which no such loop reads, kept at run time.
struct VariablePixelLayout {
    ImageAlphaInfo info;
    ImageAlphaInfo operator()() const { return info; }
};

template <typename F> void withFourByteLayout(ImageAlphaInfo info, F&& body) {
    switch (info) {
    case ImageAlphaInfo::premultipliedLast:
        return body(FixedPixelLayout<ImageAlphaInfo::premultipliedLast>{});
    case ImageAlphaInfo::premultipliedFirst:
        return body(FixedPixelLayout<ImageAlphaInfo::premultipliedFirst>{});
    case ImageAlphaInfo::last:
        return body(FixedPixelLayout<ImageAlphaInfo::last>{});
    case ImageAlphaInfo::first:
        return body(FixedPixelLayout<ImageAlphaInfo::first>{});
    case ImageAlphaInfo::noneSkipLast:
        return body(FixedPixelLayout<ImageAlphaInfo::noneSkipLast>{});
    case ImageAlphaInfo::noneSkipFirst:
        return body(FixedPixelLayout<ImageAlphaInfo::noneSkipFirst>{});
    case ImageAlphaInfo::none:
    case ImageAlphaInfo::only:
        return body(VariablePixelLayout{info});
    }
    return body(VariablePixelLayout{info});
}

} // namespace platform::graphics::detail
