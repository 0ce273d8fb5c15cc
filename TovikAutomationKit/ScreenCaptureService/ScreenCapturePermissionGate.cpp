/*
 * Asks the evaluator for the screen-recording grant on the main actor, logging the check and a
 * refusal under the caller's correlation id.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenCapturePermissionGate.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

void ScreenCapturePermissionGate::requirePermission(const CategoryLogger& logger, const std::string& correlationId,
                                                    ScreenRecordingPermissionProbePolicy policy) const {
    platform::MainActor::run([&] {
        logger.debug("Checking screen recording permission", {}, correlationId);
        // An exception from the evaluator leaves here directly, so the denial line is logged only
        // for a negative answer.
        if (evaluator->evaluatePermission(logger, policy)) return;
        logger.error("Screen recording permission denied", {}, correlationId);
        throw TovikError::permissionDeniedScreenRecording();
    });
}

} // namespace tovik::automation
