#pragma once

#include "Platform/Core/Log/Logger.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"

namespace tovik::automation {

// Runs one operation plan: in its lanes, accessibility first with a fallback to synthesized
// events when accessibility cannot serve the request, background delivery insisted on, the
// plan's own validation, and one result. The one place where that choice is made and logged.
// Main domain; keeps no state between calls.
class DesktopOperationExecutor {
public:
    explicit DesktopOperationExecutor(
        platform::log::Logger logger = platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"),
        DesktopOperationLaneCoordinator& laneCoordinator = DesktopOperationLaneCoordinator::shared());

    // Takes the plan's lanes for writing, runs it and finalizes it once, whether it succeeded or
    // failed; a plan whose lanes were not taken is neither run nor finalized.
    UIInputExecutionResult execute(const DesktopOperationPlan& plan) const;
    // The same, with the plan's target identity computed before any lane is taken; a desktop
    // failure comes out attributed to that target.
    UIAutomationActionResult<UIInputExecutionResult> executeWithTargetIdentity(const DesktopOperationPlan& plan) const;
    // For callers already holding the plan's lanes (taking them again is refused): runs the plan
    // without taking lanes and without finalizing.
    UIInputExecutionResult executePrepared(const DesktopOperationPlan& plan) const;

    const platform::log::Logger& logger() const { return logger_; }
    DesktopOperationLaneCoordinator& laneCoordinator() const { return *laneCoordinator_; }

private:
    platform::log::Logger logger_;
    DesktopOperationLaneCoordinator* laneCoordinator_;
};

} // namespace tovik::automation
