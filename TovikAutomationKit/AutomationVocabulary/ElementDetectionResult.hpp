#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElements.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionMetadata.hpp"

namespace tovik::automation {

// Everything one element detection produced: the grouped elements of one window (or a menu
// bar, or recognised text), the snapshot they belong to, the screenshot and the metadata.
struct ElementDetectionResult {
    std::string snapshotId;
    // Empty when there is no screenshot.
    std::string screenshotPath;
    DetectedElements elements;
    DetectionMetadata metadata;

    friend bool operator==(const ElementDetectionResult&, const ElementDetectionResult&) = default;

    static constexpr std::string_view typeName = "ElementDetectionResult";
    void encode(platform::json::Encoder& encoder) const;
    static ElementDetectionResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
