#pragma once

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationTargetRequest.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshot.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"

namespace tovik::automation {

// How an observation turns its requested target into the one concrete target it captures,
// against the desktop state it has just read. Both calls may suspend.
class ObservationTargetResolving {
public:
    virtual ~ObservationTargetResolving() = default;

    virtual ResolvedObservationTarget resolve(const DesktopObservationTargetRequest& request,
                                              const DesktopStateSnapshot& snapshot) = 0;
    // By default `resolve`'s target reported as an action that changed nothing: no outcome, no
    // target identity, no selected leaves.
    virtual UIAutomationActionResult<ResolvedObservationTarget>
    resolveActionResult(const DesktopObservationTargetRequest& request, const DesktopStateSnapshot& snapshot);
};

} // namespace tovik::automation
