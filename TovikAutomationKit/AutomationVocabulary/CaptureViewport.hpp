#pragma once

#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The part of a larger source (a window) that a cropped capture delivers.
struct CaptureViewport {
    // The whole source, in global display points.
    platform::Rect sourceLogicalBounds;
    // What was asked for, relative to the source's top-left corner.
    platform::Rect requestedWindowRelativeBounds;
    // What was delivered (whole source pixels), relative to the source's top-left corner.
    platform::Rect deliveredWindowRelativeBounds;
    // The delivered part in global display points.
    platform::Rect logicalBounds;
    // Pixel size of the uncropped source image.
    platform::Size sourceImageSize;

    friend bool operator==(const CaptureViewport&, const CaptureViewport&) = default;

    static constexpr std::string_view typeName = "CaptureViewport";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureViewport decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
