#pragma once

#include <string>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"

namespace tovik::automation {

// How both snapshot stores turn a detection result into a stored record and back. The two
// directions are not inverse in every field. Pure: `now` is the only clock read.
class SnapshotDetectionMapping {
public:
    SnapshotDetectionMapping() = delete;

    static void applyDetectionResult(const ElementDetectionResult& result, UIAutomationSnapshot& snapshot,
                                     platform::Date now);
    // The record's elements grouped by type and its window facts as metadata, under
    // `screenshotPath` and marked with `method`; which image path a store reports is its own rule.
    static ElementDetectionResult detectionResult(const UIAutomationSnapshot& snapshot,
                                                  const std::string& snapshotId, std::string screenshotPath,
                                                  const std::string& method, platform::Date now);
    static void applyWindowContext(const WindowContext& context, UIAutomationSnapshot& snapshot);
    static void applyLegacyWarnings(const std::vector<std::string>& warnings, UIAutomationSnapshot& snapshot);
    static std::vector<std::string> buildWarnings(const UIAutomationSnapshot& snapshot);
    static std::optional<WindowContext> windowContext(const UIAutomationSnapshot& snapshot);
    static ElementType convertRoleToElementType(const std::string& role);
    // Each element into the one group of its type, by the detection's own rule
    // (`ElementDetectionResultBuilder::group`).
    static DetectedElements organizeElementsByType(const std::vector<DetectedElement>& elements);
};

} // namespace tovik::automation
