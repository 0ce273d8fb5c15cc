#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDeadline.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedAXWindowIdentityScanner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

namespace {

using platform::MainActor;

constexpr double kKnownOwnerScanBudget = 1.0;
constexpr double kAllApplicationsScanBudget = 2.0;

// The scan runs on a worker of its own, which owns copies of its inputs; the main domain is
// released while it waits. A hung application ignores the scan's messaging time-outs, so the
// caller waits no longer than the scan's budget (or its operation's deadline): a scan still held
// then has found nothing, and its worker ends on its own once the application answers.
std::optional<BoundedAXWindowIdentitySnapshot> scanDetached(std::int64_t windowID, std::vector<std::int32_t> pids,
                                                            double budget) {
    using Snapshot = std::optional<BoundedAXWindowIdentitySnapshot>;
    const auto race = detail::DetachedReadDeadline<Snapshot>::make(budget, platform::ReadBudgetClock::shared());
    if (!race)
        return std::nullopt;
    (void)platform::runDetached([race, windowID, pids = std::move(pids), budget] {
        if (race->claim())
            race->finishChecked(BoundedAXWindowIdentityScanner::find(windowID, pids, budget));
        return true;
    });
    try {
        return race->await();
    } catch (const CaptureError&) {
        return std::nullopt;
    }
}

// The record of a window only accessibility knows.
ServiceWindowInfo recordFromSnapshot(std::int64_t windowID, const BoundedAXWindowIdentitySnapshot& snapshot) {
    ServiceWindowInfo info;
    info.windowID = windowID;
    info.title = snapshot.title;
    info.bounds = snapshot.bounds;
    info.isMinimized = snapshot.isMinimized;
    info.isMainWindow = false;
    info.windowLevel = 0;
    info.alpha = 1.0;
    info.index = 0;
    info.isOffScreen = true;
    info.layer = 0;
    info.isOnScreen = false;
    info.isExcludedFromWindowsMenu = false;
    info.mutationIdentity = WindowMutationIdentity{windowID, snapshot.ownerProcessIdentifier,
                                                   snapshot.ownerProcessStartIdentity, snapshot.bounds,
                                                   snapshot.isMinimized};
    return info;
}

std::vector<std::int32_t> runningProcessIdentifiers() {
    std::vector<std::int32_t> pids;
    // Whether each still runs is the process seam's to say: no application is asked.
    for (const auto& application : platform::workspace::backend()->runningApplications())
        if (application && SystemIdentityResolver::processStartIdentity(application->processIdentifier()))
            pids.push_back(application->processIdentifier());
    return pids;
}

} // namespace

std::vector<ServiceApplicationInfo>
WindowManagementService::eligibleApplications(const std::vector<ServiceApplicationInfo>& from) {
    std::vector<ServiceApplicationInfo> eligible;
    for (const ServiceApplicationInfo& application : from) {
        if (application.activationPolicy == ServiceApplicationActivationPolicy::prohibited)
            continue;
        if (application.isHiddenKnown == false)
            continue;
        eligible.push_back(application);
    }
    return eligible;
}

std::vector<ServiceWindowInfo> WindowManagementService::windowsWithTitleSubstring(const std::string& text) {
    return MainActor::run([&] {
        std::vector<ServiceWindowInfo> matches;
        const auto applications = eligibleApplications(applicationService_->listApplications().data.applications);
        for (const ServiceApplicationInfo& application : applications) {
            // By its process: a name another application also bears names both, and is no listing.
            for (ServiceWindowInfo& window :
                 applicationService_->listWindows("PID:" + platform::text::describe(application.processIdentifier),
                                                  std::nullopt).data.windows)
                if (titleMatches(window.title, text))
                    matches.push_back(std::move(window));
        }
        return matches;
    });
}

std::optional<ServiceWindowInfo> WindowManagementService::catalogWindow(std::uint32_t windowID) {
    const auto observation =
        SystemIdentityResolver::exactWindowCatalogObservation(windowID, cgInfoLookup_.windowListProvider);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    if (!present)
        return std::nullopt;
    std::optional<ServiceWindowInfo> record = WindowCGInfoLookup::serviceWindowInfo(
        windowID, {present->entry}, cgInfoLookup_.isMainWindowProvider, cgInfoLookup_.processStartIdentityProvider,
        cgInfoLookup_.currentWindowIdentityProvider);
    if (!record || record->isOnScreen || !record->mutationIdentity)
        return record;

    // Off screen (minimized, another Space): the window list's title and bounds may be stale.
    const WindowMutationIdentity identity = *record->mutationIdentity;
    const auto snapshot = scanDetached(identity.windowID, {identity.ownerProcessIdentifier}, kKnownOwnerScanBudget);
    // The scan answers only the asked window of the one owner it was given.
    if (snapshot && snapshot->ownerProcessStartIdentity == identity.ownerProcessStartIdentity &&
        cgInfoLookup_.processStartIdentityProvider(identity.ownerProcessIdentifier) ==
            identity.ownerProcessStartIdentity)
        return record->withExactAXState(snapshot->title, snapshot->bounds, snapshot->isMinimized);
    return record;
}

std::vector<ServiceWindowInfo> WindowManagementService::windowById(std::int64_t windowID) {
    return MainActor::run([&] {
        if (const std::optional<std::uint32_t> catalogID = platform::narrow<std::uint32_t>(windowID)) {
            if (std::optional<ServiceWindowInfo> record = catalogWindow(*catalogID))
                return std::vector<ServiceWindowInfo>{std::move(*record)};
        }
        const auto snapshot = scanDetached(windowID, runningProcessIdentifiers(), kAllApplicationsScanBudget);
        if (snapshot && cgInfoLookup_.processStartIdentityProvider(snapshot->ownerProcessIdentifier) ==
                snapshot->ownerProcessStartIdentity)
            return std::vector<ServiceWindowInfo>{recordFromSnapshot(windowID, *snapshot)};
        throw TovikError::windowNotFound("windowId " + platform::text::describe(windowID));
    });
}

} // namespace tovik::automation
