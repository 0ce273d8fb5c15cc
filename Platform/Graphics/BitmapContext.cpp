#include "Platform/Graphics/BitmapContext.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/PixelLayout.hpp"

namespace platform::graphics {

namespace {

bool isDrawableLayout(ImageAlphaInfo info) {
    switch (info) {
    case ImageAlphaInfo::premultipliedLast:
    case ImageAlphaInfo::premultipliedFirst:
    case ImageAlphaInfo::noneSkipLast:
    case ImageAlphaInfo::noneSkipFirst:
        return true;
    case ImageAlphaInfo::none:
    case ImageAlphaInfo::last:
    case ImageAlphaInfo::first:
    case ImageAlphaInfo::only:
        return false;
    }
    return false;
}

// One source pixel's share in a destination pixel along one axis.
struct Tap {
    std::int64_t index;
    float weight;
};

// One destination pixel along one axis: how much of it the rectangle covers and the source pixels
// it is made of.
struct Sample {
    std::int64_t target;
    float coverage;
    std::vector<Tap> taps;
};

// The destination pixels from `start` over `length` (clipped to `targetCount`) and their source
// pixels among `sourceCount`. A shrinking image is averaged over the source area each destination
// pixel covers; a growing one blends the two nearest source pixels. At the same size on whole
// pixels every destination pixel is exactly its source pixel.
std::vector<Sample> plan(double start, double length, std::int64_t sourceCount, std::int64_t targetCount,
                         bool nearest) {
    std::vector<Sample> samples;
    const double end = start + length;
    const double scale = static_cast<double>(sourceCount) / length;
    const double last = static_cast<double>(sourceCount - 1);
    const double firstPixel = std::max(0.0, std::floor(start));
    const double endPixel = std::min(static_cast<double>(targetCount), std::ceil(end));
    for (double pixel = firstPixel; pixel < endPixel; pixel += 1) {
        const double low = std::max(pixel, start);
        const double high = std::min(pixel + 1, end);
        if (!(high > low))
            continue;
        Sample sample{*exactInteger<std::int64_t>(pixel), static_cast<float>(high - low), {}};
        // The covered part of the destination pixel, in source pixels.
        const double from = (low - start) * scale;
        const double to = (high - start) * scale;
        const double centre = (from + to) / 2;
        const auto add = [&](double index, double weight) {
            if (weight > 0)
                sample.taps.push_back({*exactInteger<std::int64_t>(index), static_cast<float>(weight)});
        };
        if (nearest) {
            add(std::clamp(std::floor(centre), 0.0, last), 1.0);
        } else if (scale > 1) {
            for (double index = std::max(0.0, std::floor(from)); index <= std::min(last, std::ceil(to) - 1);
                 index += 1) {
                add(index, std::min(index + 1, to) - std::max(index, from));
            }
        } else {
            for (double index = std::max(0.0, std::floor(centre - 0.5));
                 index <= std::min(last, std::floor(centre + 0.5)); index += 1) {
                add(index, 1.0 - std::fabs(index + 0.5 - centre));
            }
        }
        if (sample.taps.empty())
            add(std::clamp(std::floor(centre), 0.0, last), 1.0);
        float total = 0;
        for (const Tap& tap : sample.taps)
            total += tap.weight;
        for (Tap& tap : sample.taps)
            tap.weight /= total;
        samples.push_back(std::move(sample));
    }
    return samples;
}

} // namespace

std::optional<BitmapContext> BitmapContext::make(std::int64_t width, std::int64_t height,
                                                 std::int64_t bitsPerComponent, std::int64_t bytesPerRow,
                                                 ColorSpace space, std::uint32_t bitmapInfo) {
    if (width <= 0 || height <= 0 || bitsPerComponent != 8 ||
        (space != ColorSpace::deviceRGB && space != ColorSpace::sRGB))
        return std::nullopt;
    const auto pixelCount = checkedMultiply(width, height);
    if (!pixelCount || *pixelCount > kMaximumImagePixelCount)
        return std::nullopt;
    if ((bitmapInfo & ~kBitmapAlphaInfoMask) != 0)
        return std::nullopt;
    const auto alphaInfo = fromRawValue<ImageAlphaInfo>(std::int64_t{bitmapInfo});
    if (!alphaInfo || !isDrawableLayout(*alphaInfo))
        return std::nullopt;
    const std::int64_t rowBytes = bytesPerRow == 0 ? width * 4 : bytesPerRow;
    const auto size = checkedMultiply(rowBytes, height);
    if (rowBytes < width * 4 || !size || *size > kMaximumImagePixelCount * 4)
        return std::nullopt;
    try {
        return BitmapContext(width, height, rowBytes, *alphaInfo);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

BitmapContext::BitmapContext(std::int64_t width, std::int64_t height, std::int64_t bytesPerRow,
                             ImageAlphaInfo alphaInfo)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), alphaInfo_(alphaInfo),
      pixels_(static_cast<std::size_t>(bytesPerRow * height), 0) {}

void BitmapContext::fill(Rect rect, PixelColor colour) {
    // One pixel of the colour (straight), scaled over the rectangle: the same coverage and blending
    // as any drawing.
    const auto pixel = Image::make(1, 1, ImageAlphaInfo::last, 4,
                                   Bytes{colour.red, colour.green, colour.blue, colour.alpha});
    const InterpolationQuality quality = quality_;
    quality_ = InterpolationQuality::none;
    draw(*pixel, rect);
    quality_ = quality;
}

void BitmapContext::draw(const Image& image, Rect rect) {
    if (rect.isNull())
        return;
    const Rect r = rect.standardized();
    if (!std::isfinite(r.minX()) || !std::isfinite(r.minY()) || !std::isfinite(r.maxX()) ||
        !std::isfinite(r.maxY()) || !(r.width() > 0) || !(r.height() > 0)) {
        return;
    }

    const bool nearest = quality_ == InterpolationQuality::none;
    const std::vector<Sample> columns = plan(r.minX(), r.width(), image.width(), width_, nearest);
    const std::vector<Sample> rows = plan(r.minY(), r.height(), image.height(), height_, nearest);
    if (!columns.empty() && !rows.empty()) {
        const std::int64_t firstColumn = columns.front().taps.front().index;
        const std::int64_t endColumn = columns.back().taps.back().index + 1;
        const ImageAlphaInfo source = image.alphaInfo();
        std::vector<std::array<float, 4>> line(static_cast<std::size_t>(endColumn - firstColumn));
        for (const Sample& row : rows) {
            // The source rows this destination row is made of, blended into one line.
            std::fill(line.begin(), line.end(), std::array<float, 4>{});
            for (const Tap& tap : row.taps) {
                const std::uint8_t* sourceRow = image.data().data() + tap.index * image.bytesPerRow();
                for (std::int64_t column = firstColumn; column < endColumn; ++column) {
                    const auto colour = detail::premultipliedColor(sourceRow + column * 4, source);
                    auto& into = line[static_cast<std::size_t>(column - firstColumn)];
                    for (std::size_t c = 0; c < 4; ++c)
                        into[c] += tap.weight * colour[c];
                }
            }
            std::uint8_t* targetRow = pixels_.data() + row.target * bytesPerRow_;
            for (const Sample& column : columns) {
                std::array<float, 4> colour{};
                for (const Tap& tap : column.taps) {
                    const auto& from = line[static_cast<std::size_t>(tap.index - firstColumn)];
                    for (std::size_t c = 0; c < 4; ++c)
                        colour[c] += tap.weight * from[c];
                }
                blendOver(targetRow + column.target * 4, colour, row.coverage * column.coverage);
            }
        }
    }

    const double scaleX = r.width() / static_cast<double>(image.width());
    const double scaleY = r.height() / static_cast<double>(image.height());
    const Rect bounds(0, 0, static_cast<double>(width_), static_cast<double>(height_));
    for (const TextRun& run : image.textLayer()) {
        const Rect b = run.bounds.standardized();
        const Rect scaled(r.minX() + b.minX() * scaleX, r.minY() + b.minY() * scaleY, b.width() * scaleX,
                          b.height() * scaleY);
        if (!std::isfinite(scaled.maxX()) || !std::isfinite(scaled.maxY()))
            continue;
        if (scaled.intersection(bounds).isEmpty())
            continue;
        textLayer_.push_back({run.text, scaled});
    }
}

void BitmapContext::blendOver(std::uint8_t* target, const std::array<float, 4>& premultiplied,
                              float coverage) {
    detail::blendOver(target, alphaInfo_, premultiplied, coverage);
}

std::shared_ptr<const Image> BitmapContext::makeImage() const {
    try {
        return Image::make(width_, height_, alphaInfo_, bytesPerRow_, pixels_, textLayer_);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace platform::graphics
