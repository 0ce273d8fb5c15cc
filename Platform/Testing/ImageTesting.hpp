#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Graphics/Image.hpp"

namespace platform::testing {

// An image whose stored components at (x, y) are `colour(x, y)` (red, green, blue, alpha order;
// the alpha is ignored by layouts without one).
std::shared_ptr<const graphics::Image>
makeImage(std::int64_t width, std::int64_t height, graphics::ImageAlphaInfo alphaInfo,
          const std::function<graphics::PixelColor(std::int64_t x, std::int64_t y)>& colour,
          std::vector<graphics::TextRun> textLayer = {});

// An image of one colour.
std::shared_ptr<const graphics::Image>
makeSolidImage(std::int64_t width, std::int64_t height, graphics::PixelColor colour,
               std::vector<graphics::TextRun> textLayer = {},
               graphics::ImageAlphaInfo alphaInfo = graphics::ImageAlphaInfo::last);

} // namespace platform::testing
