#pragma once

#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"

namespace tovik::automation {

// How the label placer judges a spot of the screenshot: a score in 0...1, 1 for a quiet area and
// 0 for one that looks like text. Held by `std::shared_ptr`; used on the main thread.
class SmartLabelPlacerTextDetecting {
public:
    virtual ~SmartLabelPlacerTextDetecting() = default;

    // `region` is in the image's points with the origin at its bottom left.
    virtual float scoreRegionForLabelPlacement(const platform::Rect& region,
                                               const platform::graphics::Image& image) = 0;
};

} // namespace tovik::automation
