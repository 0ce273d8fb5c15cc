#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"

namespace tovik::automation {

// The image work of smart capture: resizing, grey levels and the 64-bit difference hash that
// tells two screens apart.
class SmartCaptureImageProcessor {
public:
    SmartCaptureImageProcessor() = delete;

    // The image drawn into `to` pixels (8-bit RGBA, premultiplied, high-quality filtering);
    // nothing when no such context can be made.
    static std::shared_ptr<const platform::graphics::Image> resize(const platform::graphics::Image& image,
                                                                   platform::Size to);
    // The difference hash of the image at 9 × 8 pixels: bit 8 × row + column is set when that
    // column is brighter than the next. 0 when the image cannot be reduced.
    static std::uint64_t perceptualHash(const platform::graphics::Image& image);

private:
    static std::optional<std::vector<std::uint8_t>> grayscalePixels(const platform::graphics::Image& image);
};

} // namespace tovik::automation
