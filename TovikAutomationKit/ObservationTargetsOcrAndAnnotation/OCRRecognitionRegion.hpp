#pragma once

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// A part of the image to recognise, normalised to 0..1 of the whole image, origin top-left.
struct OCRRecognitionRegion {
    platform::Rect normalizedBounds;
    bool operator==(const OCRRecognitionRegion&) const = default;
};

} // namespace tovik::automation
