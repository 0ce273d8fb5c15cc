#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One recognised line: its trimmed text, the confidence of the chosen candidate, and where it
// lies, normalised to the whole image with the origin at the bottom-left.
struct OCRTextObservation {
    std::string text;
    float confidence = 0;
    platform::Rect boundingBox;

    bool operator==(const OCRTextObservation&) const = default;

    static constexpr std::string_view typeName = "OCRTextObservation";
    void encode(platform::json::Encoder& encoder) const;
    static OCRTextObservation decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
