#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionEvaluating.hpp"

namespace tovik::automation {

bool ScreenRecordingPermissionEvaluating::evaluatePermission(const CategoryLogger& logger,
                                                             ScreenRecordingPermissionProbePolicy policy) {
    return hasPermission(logger, policy);
}

bool ScreenRecordingPermissionEvaluating::hasPermission(const CategoryLogger& logger) {
    return hasPermission(logger, ScreenRecordingPermissionProbePolicy::allowScreenCaptureKit);
}

} // namespace tovik::automation
