#pragma once

#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionProbePolicy.hpp"

namespace tovik::automation {

// Decides whether this process holds the screen-recording grant. Called in the main domain; an
// evaluation may suspend while it probes.
class ScreenRecordingPermissionEvaluating {
public:
    virtual ~ScreenRecordingPermissionEvaluating() = default;

    // Never fails: an evaluation that cannot decide answers false.
    virtual bool hasPermission(const CategoryLogger& logger, ScreenRecordingPermissionProbePolicy policy) = 0;
    // May fail with what stopped the evaluation; by default the answer of `hasPermission`.
    virtual bool evaluatePermission(const CategoryLogger& logger,
                                    ScreenRecordingPermissionProbePolicy policy);

    // The evaluation that may probe the shareable-content service.
    bool hasPermission(const CategoryLogger& logger);
};

} // namespace tovik::automation
