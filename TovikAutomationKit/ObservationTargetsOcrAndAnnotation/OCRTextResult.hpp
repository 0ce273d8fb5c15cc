#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRTextObservation.hpp"

namespace tovik::automation {

// What one recognition found, and whether it covered everything asked of it.
struct OCRTextResult {
    std::vector<OCRTextObservation> observations;
    platform::Size imageSize;
    bool isComplete = true;
    bool deadlineReached = false;
    std::vector<std::string> warnings;

    bool operator==(const OCRTextResult&) const = default;

    // A recognition that did not finish: nothing found, and `reason` as the only warning.
    static OCRTextResult incomplete(platform::Size imageSize, bool deadlineReached, std::string reason);

    static constexpr std::string_view typeName = "OCRTextResult";
    void encode(platform::json::Encoder& encoder) const;
    static OCRTextResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
