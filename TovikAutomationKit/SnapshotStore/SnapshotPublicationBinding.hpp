#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"

namespace tovik::automation {

// Refuses, before anything is stored, a detection result or a capture coordinate context that
// names another snapshot than the one it is published into. Stateless; any thread.
class SnapshotPublicationBinding {
public:
    // Throws SnapshotError: a malformed id, then the first mismatch found.
    static void validate(const std::string& snapshotId, const std::optional<ElementDetectionResult>& detectionResult,
                         const std::optional<CaptureCoordinateContext>& captureCoordinateContext);
};

} // namespace tovik::automation
