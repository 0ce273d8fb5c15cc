#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/AcceleratedTextDetector.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationImageSpace.hpp"

namespace tovik::automation {
namespace {

using platform::graphics::Image;
using platform::graphics::PixelColor;

constexpr double kUniformBrightnessRange = 0.1;
constexpr double kContrastBrightnessRange = 0.6;
constexpr float kTextDensity = 0.03F;
constexpr float kBusyDensity = 0.05F;
constexpr float kClearDensity = 0.01F;
constexpr std::int64_t kUnreadableGrey = 128;

double edgeDensityBrightness(PixelColor colour) {
    return 0.299 * (colour.red / 255.0) + 0.587 * (colour.green / 255.0) + 0.114 * (colour.blue / 255.0);
}

// The pixel at the bottom-left point (x, y), when both indices fall inside the image.
std::optional<PixelColor> edgeDensityPixel(const Image& image, double x, double y) {
    const auto column = platform::truncatingInteger<std::int64_t>(x);
    const auto row = platform::truncatingInteger<std::int64_t>(
        annotationRasterTop(static_cast<double>(image.height()), y, 1));
    if (!column || !row || *column < 0 || *column >= image.width() || *row < 0 || *row >= image.height())
        return std::nullopt;
    return image.pixel(*column, *row);
}

// The byte at (x, y) of `buffer`, its edges extended outwards.
std::int64_t extendedByte(const AcceleratedTextDetector::RegionBuffer& buffer, std::int64_t x,
                          std::int64_t y) {
    const std::int64_t cx = std::clamp<std::int64_t>(x, 0, buffer.width - 1);
    const std::int64_t cy = std::clamp<std::int64_t>(y, 0, buffer.height - 1);
    return buffer.data[static_cast<std::size_t>(cy * buffer.width + cx)];
}

AcceleratedTextDetector::RegionBuffer convolvedAroundZero(const AcceleratedTextDetector::RegionBuffer& grey,
                                                          const std::array<std::int16_t, 9>& kernel) {
    AcceleratedTextDetector::RegionBuffer out{grey.width, grey.height,
                                              std::vector<std::uint8_t>(grey.data.size())};
    for (std::int64_t y = 0; y < grey.height; ++y) {
        for (std::int64_t x = 0; x < grey.width; ++x) {
            std::int64_t response = 0;
            for (std::int64_t ky = 0; ky < 3; ++ky)
                for (std::int64_t kx = 0; kx < 3; ++kx)
                    response += kernel[static_cast<std::size_t>(ky * 3 + kx)] *
                                extendedByte(grey, x + kx - 1, y + ky - 1);
            out.data[static_cast<std::size_t>(y * grey.width + x)] =
                static_cast<std::uint8_t>(std::clamp<std::int64_t>(response + 128, 0, 255));
        }
    }
    return out;
}

} // namespace

AcceleratedTextDetector::AcceleratedTextDetector(ObservationAnnotationLog logger) : logger_(logger) {}

float AcceleratedTextDetector::scoreRegionForLabelPlacement(const platform::Rect& region,
                                                            const Image& image) {
    EdgeDensityResult result;
    if (const auto quick = performQuickCheck(region, image)) {
        result = *quick;
    } else if (const auto grey = extractRegionAsBuffer(region, image)) {
        const Gradients gradients = applySobelOperators(*grey);
        result.density = calculateEdgeDensity(calculateGradientMagnitude(gradients.x, gradients.y));
        result.hasText = result.density > kTextDensity;
    }
    if (result.hasText || result.density > kBusyDensity)
        return 0;
    if (result.density < kClearDensity)
        return 1;
    return std::exp(-100.0F * result.density);
}

std::optional<EdgeDensityResult> AcceleratedTextDetector::performQuickCheck(const platform::Rect& region,
                                                                            const Image& image) {
    const std::pair<double, double> samples[] = {{region.minX(), region.minY()},
                                                 {region.maxX(), region.minY()},
                                                 {region.midX(), region.midY()},
                                                 {region.minX(), region.maxY()},
                                                 {region.maxX(), region.maxY()}};
    std::optional<double> lowest;
    std::optional<double> highest;
    for (const auto& [x, y] : samples) {
        const auto colour = edgeDensityPixel(image, x, y);
        if (!colour)
            continue;
        const double brightness = edgeDensityBrightness(*colour);
        lowest = std::min(lowest.value_or(brightness), brightness);
        highest = std::max(highest.value_or(brightness), brightness);
    }
    if (!lowest || !highest)
        return std::nullopt;
    const double range = *highest - *lowest;
    if (range < kUniformBrightnessRange)
        return EdgeDensityResult{0, false};
    if (range > kContrastBrightnessRange)
        return EdgeDensityResult{1, true};
    return std::nullopt;
}

std::optional<AcceleratedTextDetector::RegionBuffer>
AcceleratedTextDetector::extractRegionAsBuffer(const platform::Rect& region, const Image& image) {
    const platform::Rect clipped = region.intersection(
        platform::Rect(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())));
    if (clipped.isNull())
        return std::nullopt;
    const auto minX = platform::truncatingInteger<std::int64_t>(clipped.minX());
    const auto minY = platform::truncatingInteger<std::int64_t>(clipped.minY());
    const auto regionWidth = platform::truncatingInteger<std::int64_t>(clipped.width());
    const auto regionHeight = platform::truncatingInteger<std::int64_t>(clipped.height());
    // A sliver thinner than a point holds no whole pixel to sample.
    if (!minX || !minY || !regionWidth || !regionHeight || *regionWidth <= 0 || *regionHeight <= 0)
        return std::nullopt;
    const bool resampled = *regionWidth > maxBufferWidth || *regionHeight > maxBufferHeight;
    RegionBuffer buffer;
    buffer.width = resampled ? maxBufferWidth : *regionWidth;
    buffer.height = resampled ? maxBufferHeight : *regionHeight;
    buffer.data.resize(static_cast<std::size_t>(buffer.width * buffer.height));
    for (std::int64_t row = 0; row < buffer.height; ++row) {
        for (std::int64_t column = 0; column < buffer.width; ++column) {
            const std::int64_t sourceX = *minX + column * *regionWidth / buffer.width;
            const std::int64_t sourceY = *minY + row * *regionHeight / buffer.height;
            const auto colour =
                edgeDensityPixel(image, static_cast<double>(sourceX), static_cast<double>(sourceY));
            // Every pixel of the clipped region is readable, so the unreadable grey stays a guard.
            const std::int64_t grey =
                colour ? platform::truncatingInteger<std::int64_t>(255 * edgeDensityBrightness(*colour))
                             .value_or(0)
                       : kUnreadableGrey;
            buffer.data[static_cast<std::size_t>(row * buffer.width + column)] =
                static_cast<std::uint8_t>(std::clamp<std::int64_t>(grey, 0, 255));
        }
    }
    return buffer;
}

AcceleratedTextDetector::Gradients AcceleratedTextDetector::applySobelOperators(const RegionBuffer& grey) {
    return Gradients{convolvedAroundZero(grey, sobelXKernel), convolvedAroundZero(grey, sobelYKernel)};
}

AcceleratedTextDetector::RegionBuffer
AcceleratedTextDetector::calculateGradientMagnitude(const RegionBuffer& gradX, const RegionBuffer& gradY) {
    RegionBuffer magnitude{gradX.width, gradX.height, std::vector<std::uint8_t>(gradX.data.size())};
    for (std::size_t i = 0; i < gradX.data.size(); ++i) {
        const std::int64_t sum =
            std::abs(std::int64_t{gradX.data[i]} - 128) + std::abs(std::int64_t{gradY.data[i]} - 128);
        magnitude.data[i] = static_cast<std::uint8_t>(std::min<std::int64_t>(sum, 255));
    }
    return magnitude;
}

float AcceleratedTextDetector::calculateEdgeDensity(const RegionBuffer& magnitude) {
    if (magnitude.data.empty())
        return 0;
    const auto edges = std::count_if(magnitude.data.begin(), magnitude.data.end(),
                                     [](std::uint8_t value) { return value > edgeThreshold; });
    return static_cast<float>(edges) / static_cast<float>(magnitude.data.size());
}

} // namespace tovik::automation
