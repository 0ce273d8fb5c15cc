#pragma once

#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// A rectangle of one exact window in window-local logical points (origin at the window's top
// left). Decoding takes the values as given; judging them is the region processor's work.
struct CaptureRegionOfInterest {
    platform::Rect bounds;

    friend bool operator==(const CaptureRegionOfInterest&, const CaptureRegionOfInterest&) = default;

    static constexpr std::string_view typeName = "CaptureRegionOfInterest";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureRegionOfInterest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
