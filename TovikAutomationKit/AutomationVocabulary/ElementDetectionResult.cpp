#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ElementDetectionResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
    object.encode("screenshotPath", screenshotPath);
    object.encode("elements", elements);
    object.encode("metadata", metadata);
}

ElementDetectionResult ElementDetectionResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto snapshotId = object.decode<std::string>("snapshotId");
    auto screenshotPath = object.decode<std::string>("screenshotPath");
    auto elements = object.decode<DetectedElements>("elements");
    auto metadata = object.decode<DetectionMetadata>("metadata");
    return ElementDetectionResult{std::move(snapshotId), std::move(screenshotPath), std::move(elements),
                                  std::move(metadata)};
}

} // namespace tovik::automation
