#pragma once

#include <memory>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionEvaluating.hpp"

namespace tovik::automation {

// Turns a missing screen-recording grant into an error before a capture.
struct ScreenCapturePermissionGate {
    std::shared_ptr<ScreenRecordingPermissionEvaluating> evaluator;

    // Returns when the grant is held; otherwise throws TovikError::permissionDeniedScreenRecording,
    // or the evaluation's own error unchanged. Main domain.
    void requirePermission(const CategoryLogger& logger, const std::string& correlationId,
                           ScreenRecordingPermissionProbePolicy policy) const;
};

} // namespace tovik::automation
