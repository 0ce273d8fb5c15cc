#pragma once

#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/TextFace.hpp"

namespace platform::testing {

// How far what `area` of `image` (pixels, rows from the top) shows is from `text` as `face`
// rasterises it at `size` pixels, drawn in `ink` over `paper`: the share of all ink on which the
// two disagree, 0 when the image holds exactly the face's glyphs and towards 1 as it holds
// something else (blocks, another string, nothing). Each pixel's ink is how far it lies from
// `paper` towards `ink` in the component where the two differ most; the image's ink and the
// face's are aligned on the top-left corners of their solid (at least half inked) parts, give or
// take a pixel. The area should hold no
// other ink than the text's. With `oversampling` n above 1 the image is taken to show a raster
// drawn at n times its resolution and shrunk to it by averaging: the face's text is rasterised at
// n × `size` and each n × n block of it averaged, at whichever of the blocks' n × n phases fits
// best.
double textInkMismatch(const graphics::Image& image, const Rect& area, const graphics::TextFace& face,
                       std::string_view text, double size, graphics::PixelColor ink,
                       graphics::PixelColor paper, int oversampling = 1);

// The bounding box, in pixels, of the pixels in `area` of `image` for which `isInk` holds; an
// empty rectangle when there are none.
Rect inkBounds(const graphics::Image& image, const Rect& area, bool (*isInk)(graphics::PixelColor pixel));

} // namespace platform::testing
