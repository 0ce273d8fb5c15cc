/*
 * Chooses how much of the desktop an observation must reserve, and later checks that the reserved
 * window or process is still the same one. A plan covers one window, one process or the whole
 * desktop, and falls back to the whole desktop when a narrower identity cannot be proved. The plan
 * carries the identities seen when it was made; one check compares them with fresh provider
 * answers, the other with the target that was resolved. Both do nothing without a plan and throw a
 * target-changed error on a mismatch.
 */
#include <cstdint>
#include <limits>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"

namespace tovik::automation {

namespace {

using LaneTarget = DesktopObservationTargetRequest;
using LanePlan = DesktopObservationLanePlan;

constexpr const char* kLaneWindowChanged =
    "the exact window owner, process generation, or bounds changed during observation";
constexpr const char* kLaneProcessChanged = "the target process generation changed during observation";

// Gives a window ID when the selection names one directly; other kinds of selection, or none, give
// nothing, as they do not pin down a window yet.
std::optional<std::uint32_t> laneSelectedWindowID(const std::optional<WindowSelection>& selection) {
    if (selection)
        if (const auto* id = selection->as<WindowSelection::Id>())
            return id->value;
    return std::nullopt;
}

} // namespace

// Returns nothing unless the window's identity, its bounds and its owner's start identity can all
// be confirmed now; callers then choose a wider lane.
std::optional<DesktopObservationLanePlan>
DesktopObservationService::exactWindowPlan(std::uint32_t windowID) const {
    const std::optional<WindowMutationIdentity> identity = windowMutationIdentityProvider_(windowID);
    // Bounds are required because the later checks compare them to notice that the window moved or
    // changed size.
    if (!identity || !identity->capturedBounds)
        return std::nullopt;
    // A process ID can be reused after a process exits, so the start identity must match too. A
    // missing answer also counts as a mismatch.
    if (processStartIdentityProvider_(identity->ownerProcessIdentifier) !=
        identity->ownerProcessStartIdentity)
        return std::nullopt;
    // The plan holds the owner's identity beside the window's, which lets a PID target check who
    // owns the window.
    return LanePlan{DesktopOperationScope::window(*identity), DesktopOperationAccess::read,
                    identity->processIdentity(), *identity};
}

DesktopObservationLanePlan DesktopObservationService::processPlan(std::int32_t processIdentifier) const {
    // Without a start identity, a later process with the same ID could not be told apart, so the
    // lane widens to the whole desktop.
    const std::optional<std::uint64_t> start = processStartIdentityProvider_(processIdentifier);
    if (!start)
        return LanePlan::global();
    const ApplicationProcessIdentity identity{processIdentifier, *start};
    // No window identity is stored, so the later checks compare the process alone.
    return LanePlan{DesktopOperationScope::process(identity), DesktopOperationAccess::read, identity,
                    std::nullopt};
}

DesktopObservationLanePlan
DesktopObservationService::operationLanePlan(const DesktopObservationRequest& request) const {
    // Whatever may bring a window forward or focus web content owns the whole desktop.
    if (request.capture.focus != CaptureFocus::background || mayFocusWebContent(request))
        return LanePlan::global();
    return request.target.visit(platform::Overloaded{
        [&](const LaneTarget::WindowID& target) {
            return exactWindowPlan(target.windowID).value_or(LanePlan::global());
        },
        [&](const LaneTarget::App& target) {
            // An app target is narrowed through an exact window ID alone; no process is looked up
            // here, so other selections take the whole desktop.
            const auto windowID = laneSelectedWindowID(target.window);
            return windowID ? exactWindowPlan(*windowID).value_or(LanePlan::global()) : LanePlan::global();
        },
        [&](const LaneTarget::Pid& target) {
            if (const auto windowID = laneSelectedWindowID(target.window)) {
                // Only a window of that very process narrows the lane to the window.
                const auto window = exactWindowPlan(*windowID);
                // A window that belongs to another process, or cannot be confirmed, falls through
                // to the process lane below.
                if (window && window->expectedProcessIdentity->processIdentifier == target.processIdentifier)
                    return *window;
            }
            return processPlan(target.processIdentifier);
        },
        [](const LaneTarget::Screen&) { return LanePlan::global(); },
        [](const LaneTarget::Area&) { return LanePlan::global(); },
        [](const LaneTarget::MenubarPopover&) { return LanePlan::global(); },
        [](const LaneTarget::AllScreens&) { return LanePlan::global(); },
        [](const LaneTarget::Frontmost&) { return LanePlan::global(); },
        [](const LaneTarget::Menubar&) { return LanePlan::global(); },
    });
}

// Asks the providers again and compares their answers with the plan. A plan with neither identity,
// or no plan at all, passes without a check.
void DesktopObservationService::validateCurrentLaneIdentity(
    const std::optional<DesktopObservationLanePlan>& plan) const {
    if (!plan)
        return;
    if (const auto& expected = plan->expectedWindowIdentity) {
        // The range is tested before the cast, which would otherwise turn -1 into 4294967295 and
        // ask about an unrelated window.
        if (expected->windowID < 0 || expected->windowID > std::numeric_limits<std::uint32_t>::max())
            throw DesktopObservationError::targetChanged(kLaneWindowChanged);
        // A window that is gone gives no identity and is reported as changed.
        const auto current = windowMutationIdentityProvider_(static_cast<std::uint32_t>(expected->windowID));
        // The minimized flag may change without the window becoming another one.
        const bool same = current && current->windowID == expected->windowID &&
                          current->ownerProcessIdentifier == expected->ownerProcessIdentifier &&
                          current->ownerProcessStartIdentity == expected->ownerProcessStartIdentity &&
                          current->capturedBounds == expected->capturedBounds;
        if (!same)
            throw DesktopObservationError::targetChanged(kLaneWindowChanged);
        // The window comparison has already covered the owning process, so the process check below
        // is not needed.
        return;
    }
    if (const auto& expected = plan->expectedProcessIdentity) {
        // An exited process has no start identity to match, so it fails here just like a reused
        // process ID.
        if (processStartIdentityProvider_(expected->processIdentifier) != expected->processStartIdentity)
            throw DesktopObservationError::targetChanged(kLaneProcessChanged);
    }
}

// Compares the resolved target with the plan without asking the providers again, so it notices a
// resolution that landed on something else, not a change made afterwards.
void DesktopObservationService::validateResolvedTarget(
    const ResolvedObservationTarget& target, const std::optional<DesktopObservationLanePlan>& plan) {
    if (!plan)
        return;
    const auto& app = target.app();
    const auto& context = target.detectionContext();
    if (const auto& expected = plan->expectedWindowIdentity) {
        const std::int32_t owner = expected->ownerProcessIdentifier;
        const std::uint64_t start = expected->ownerProcessStartIdentity;
        const bool appMatches = app && app->processIdentifier == owner && app->processStartIdentity == start;
        const bool contextMatches =
            context && context->windowID == expected->windowID && context->applicationProcessId == owner;
        // The pointer stays null when the context names another window or process, or carries no
        // identity, so each of these fails the match below.
        const WindowMutationIdentity* identity =
            contextMatches && context->windowMutationIdentity ? &*context->windowMutationIdentity : nullptr;
        const bool identityMatches = identity && identity->windowID == expected->windowID &&
                                     identity->ownerProcessIdentifier == owner &&
                                     identity->ownerProcessStartIdentity == start &&
                                     identity->capturedBounds == expected->capturedBounds;
        // The app and the window are checked separately: the right process with another window
        // fails, and so does the right window with a different app.
        if (!appMatches || !identityMatches)
            throw DesktopObservationError::targetChanged(
                "the resolved exact window no longer matched its process-generation lane");
        return;
    }
    if (const auto& expected = plan->expectedProcessIdentity) {
        // For a process lane both the app and the detection context must be present and agree on
        // the process ID; the start identity is compared on the app.
        const bool matches = app && app->processIdentifier == expected->processIdentifier &&
                             app->processStartIdentity == expected->processStartIdentity && context &&
                             context->applicationProcessId == expected->processIdentifier;
        if (!matches)
            throw DesktopObservationError::targetChanged(
                "the resolved PID no longer matched its process-generation lane");
    }
}

} // namespace tovik::automation
