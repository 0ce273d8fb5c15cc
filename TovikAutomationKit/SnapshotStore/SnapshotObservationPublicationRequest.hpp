/*
 * Carries the parts of one observation together: the screenshot request is always present, while
 * the detection result and the annotated image path may each be absent.
 */
#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotScreenshotRequest.hpp"

namespace tovik::automation {

// One observation published in a single step.
struct SnapshotObservationPublicationRequest {
    SnapshotScreenshotRequest screenshot;
    std::optional<ElementDetectionResult> detectionResult;
    std::optional<std::string> annotatedScreenshotPath;
};

} // namespace tovik::automation
