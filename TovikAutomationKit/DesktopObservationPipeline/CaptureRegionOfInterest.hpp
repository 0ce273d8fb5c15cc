#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// A rectangle of one exact window in window-local logical points (origin at the window's top
// left). Decoding takes the values as given; judging them is the region processor's work.
struct CaptureRegionOfInterest {
    platform::Rect bounds;

    // "x,y,width,height": four pieces, each trimmed and read whole as a number in the C
    // locale ("nan", "inf" and a leading "+" included). The values are not judged here.
    // Throws `CaptureROIError` `invalidFormat`.
    static CaptureRegionOfInterest parse(const std::string& text);

    friend bool operator==(const CaptureRegionOfInterest&, const CaptureRegionOfInterest&) = default;

    static constexpr std::string_view typeName = "CaptureRegionOfInterest";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureRegionOfInterest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
