#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <cmath>
#include <set>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceManagementService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFiltering.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

std::string counted(std::int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

UnifiedToolOutput<ServiceWindowListData> ApplicationService::listWindows(const std::string& for_,
                                                                         std::optional<float> timeout) {
    return platform::MainActor::run([&] {
        const platform::Date startTime = platform::WallClock::system()->now();
        logger_.info("Listing windows for application: {}", for_);
        const ServiceApplicationInfo app = findApplication(for_);
        const std::optional<std::uint64_t> startIdentity = app.processStartIdentity;
        if (!startIdentity || configuration_.processStartIdentityProvider(app.processIdentifier) != startIdentity)
            throw TovikError::snapshotStale("Application " + app.name +
                                            " has no stable process generation for window listing");
        const bool hasScreenRecording = permissions_->checkScreenRecordingPermission();
        // The time-out passes on unclamped; the enumeration holds it to its floor.
        const WindowEnumerationContext context(
            *this, app, startTime, timeout.value_or(2.0f), hasScreenRecording, logger_,
            ApplicationProcessIdentity{app.processIdentifier, *startIdentity}, {}, {},
            WindowEnumerationContext::detachedAXEnumerator(*configuration_.windowEnumerationPool,
                                                           configuration_.windowEnumerationClock));
        return context.run();
    });
}

std::optional<ApplicationService::WindowIDInferenceCandidate>
ApplicationService::windowIDInferenceCandidate(const platform::Value& row) {
    const platform::Value* owner = row.find("kCGWindowOwnerPID");
    const platform::Value* name = row.find("kCGWindowName");
    const platform::Value* bounds = row.find("kCGWindowBounds");
    const platform::Value* number = row.find("kCGWindowNumber");
    if (!owner || !name || !bounds || !number || !name->stringValue() || !bounds->dictionaryValue())
        return std::nullopt;
    const std::optional<std::int64_t> ownerValue = owner->int64Value();
    const std::optional<std::int32_t> ownerProcessIdentifier =
        ownerValue ? platform::narrow<std::int32_t>(*ownerValue) : std::nullopt;
    const std::optional<std::int64_t> windowID = number->int64Value();
    if (!ownerProcessIdentifier || !windowID)
        return std::nullopt;
    const auto edge = [&](const char* key) -> std::optional<double> {
        const platform::Value* value = bounds->find(key);
        return value ? value->doubleValue() : std::nullopt;
    };
    const std::optional<double> x = edge("X"), y = edge("Y"), width = edge("Width"), height = edge("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return WindowIDInferenceCandidate{*windowID, *ownerProcessIdentifier, *name->stringValue(),
                                      platform::Rect(*x, *y, *width, *height)};
}

std::optional<std::int64_t> ApplicationService::uniqueMatchingWindowID(
    std::int32_t pid, const std::string& title, const platform::Rect& bounds,
    const std::vector<WindowIDInferenceCandidate>& candidates) {
    const auto near = [](double a, double b) { return std::abs(a - b) < 5; };
    std::optional<std::int64_t> match;
    for (const WindowIDInferenceCandidate& candidate : candidates) {
        if (candidate.ownerProcessIdentifier != pid || candidate.title != title ||
            !near(candidate.bounds.origin.x, bounds.origin.x) || !near(candidate.bounds.origin.y, bounds.origin.y) ||
            !near(candidate.bounds.size.width, bounds.size.width) ||
            !near(candidate.bounds.size.height, bounds.size.height))
            continue;
        if (match)
            return std::nullopt;
        match = candidate.windowID;
    }
    return match;
}

std::optional<std::int64_t> ApplicationService::matchWindowID(std::int32_t pid, const std::string& title,
                                                              const platform::Rect& bounds) const {
    const std::optional<platform::Value> list =
        platform::cg::windowListBackend()->copyWindowInfo(platform::cg::kCGWindowListExcludeDesktopElements, 0);
    if (!list || !list->arrayValue())
        return std::nullopt;
    std::vector<WindowIDInferenceCandidate> candidates;
    for (const platform::Value& row : *list->arrayValue()) {
        if (!row.dictionaryValue())
            return std::nullopt;
        if (std::optional<WindowIDInferenceCandidate> candidate = windowIDInferenceCandidate(row))
            candidates.push_back(std::move(*candidate));
    }
    return uniqueMatchingWindowID(pid, title, bounds, candidates);
}

ApplicationService::WindowSpaceInfo ApplicationService::spaceInfo(std::uint32_t for_) const {
    SpaceManagementService spaces(std::make_shared<NoopAutomationFeedbackClient>());
    const std::vector<SpaceInfo> found = spaces.getSpacesForWindow(for_);
    if (found.empty())
        return {};
    return {found.front().id, found.front().name};
}

std::int64_t ApplicationService::windowLevel(std::uint32_t for_) const {
    SpaceManagementService spaces(std::make_shared<NoopAutomationFeedbackClient>());
    return spaces.getWindowLevel(for_).value_or(0);
}

std::optional<WindowMutationIdentity> ApplicationService::pinnedWindowMutationIdentity(
    std::optional<std::int64_t> windowID, const std::optional<platform::Rect>& bounds, std::optional<bool> isMinimized,
    const ApplicationProcessIdentity& expectedProcessIdentity) const {
    const std::optional<std::uint32_t> number = windowID ? platform::narrow<std::uint32_t>(*windowID) : std::nullopt;
    const std::int32_t pid = expectedProcessIdentity.processIdentifier;
    const std::uint64_t expectedStart = expectedProcessIdentity.processStartIdentity;
    const auto& startIdentity = configuration_.processStartIdentityProvider;
    if (!number || *number == 0 || !bounds || pid < 1 || startIdentity(pid) != expectedStart)
        return std::nullopt;
    const SystemIdentityResolver::ExactWindowCatalogObservation observation =
        SystemIdentityResolver::exactWindowCatalogObservation(*number);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    const std::optional<SystemWindowIdentity> catalog =
        present ? SystemIdentityResolver::windowIdentity(present->entry) : std::nullopt;
    if (catalog) {
        if (catalog->windowID != *number || catalog->ownerProcessIdentifier != pid || catalog->bounds != *bounds)
            return std::nullopt;
    } else if (isMinimized != true) {
        // Only a minimized window may be missing from the catalog.
        return std::nullopt;
    }
    if (startIdentity(pid) != expectedStart)
        return std::nullopt;
    return WindowMutationIdentity{*windowID, pid, expectedStart, *bounds, isMinimized};
}

std::optional<ServiceWindowInfo> ApplicationService::createWindowInfo(
    const WindowEnumerationContext::AXWindowDescriptor& from, std::int64_t index,
    const ApplicationProcessIdentity& expectedProcessIdentity) const {
    const std::int32_t pid = expectedProcessIdentity.processIdentifier;
    const std::uint64_t expectedStart = expectedProcessIdentity.processStartIdentity;
    if (!from.bounds || from.title.empty())
        return std::nullopt;
    const platform::Rect bounds = *from.bounds;
    const std::optional<std::int64_t> id = from.windowID ? from.windowID : matchWindowID(pid, from.title, bounds);
    // Checked before every narrowing to the window server's 32-bit ids.
    const std::optional<std::uint32_t> windowID = id ? platform::narrow<std::uint32_t>(*id) : std::nullopt;
    if (!windowID)
        return std::nullopt;
    const bool minimized = from.isMinimized == true;
    const auto& startIdentity = configuration_.processStartIdentityProvider;

    const std::optional<WindowMutationIdentity> mutationIdentity =
        from.mutationIdentity ? from.mutationIdentity
                              : pinnedWindowMutationIdentity(id, bounds, from.isMinimized, expectedProcessIdentity);
    if (!mutationIdentity)
        return std::nullopt;

    const std::optional<ScreenInfo> screen = ScreenService().screenContainingWindow(bounds);
    const WindowSpaceInfo space = spaceInfo(*windowID);
    const std::int64_t level = windowLevel(*windowID);
    const std::optional<SystemWindowIdentity> stable =
        SystemIdentityResolver::stableWindowIdentity(
            *windowID, [](std::uint32_t window) { return SystemIdentityResolver::windowIdentity(window); }, startIdentity);

    WindowObservationCapability capability =
        WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::rasterCaptureUnverified);
    if (stable && stable->windowID == *windowID && stable->ownerProcessIdentifier == pid &&
        stable->ownerProcessStartIdentity == expectedStart && stable->bounds == bounds && stable->sharingState) {
        ServiceWindowInfo probe;
        probe.windowID = stable->windowID;
        probe.title = stable->title;
        probe.bounds = stable->bounds;
        probe.isMinimized = minimized;
        probe.windowLevel = stable->layer;
        probe.layer = stable->layer;
        probe.alpha = stable->alpha;
        probe.isOnScreen = stable->isOnScreen;
        probe.isOffScreen = !stable->isOnScreen;
        probe.sharingState = stable->sharingState;
        if (!WindowFiltering::disqualificationReason(probe, WindowFiltering::Mode::capture))
            capability = WindowObservationCapability::combinedEligible();
    }

    ServiceWindowInfo info;
    info.windowID = *id;
    info.title = from.title;
    info.bounds = bounds;
    info.isMinimized = minimized;
    info.isMainWindow = from.isMainWindow;
    info.isKeyWindow = from.isKeyWindow;
    info.isFrontmost = from.isFrontmost;
    info.subrole = from.subrole;
    info.windowLevel = level;
    info.alpha = stable ? stable->alpha : 1.0;
    info.index = index;
    info.spaceID = space.spaceID;
    info.spaceName = space.spaceName;
    info.screenIndex = screen ? std::optional<std::int64_t>(screen->index) : std::nullopt;
    info.screenName = screen ? std::optional<std::string>(screen->name) : std::nullopt;
    info.isOffScreen = !screen || minimized || (stable && !stable->isOnScreen);
    info.layer = stable ? stable->layer : 0;
    info.isOnScreen = !minimized && (!stable || stable->isOnScreen);
    info.sharingState = stable ? stable->sharingState : std::nullopt;
    info.isExcludedFromWindowsMenu = false;
    info.observationCapability = capability;
    info.mutationIdentity = mutationIdentity;
    return info;
}

std::vector<ServiceWindowInfo> ApplicationService::normalizeWindowIndices(const std::vector<ServiceWindowInfo>& windows) {
    std::vector<ServiceWindowInfo> normalized;
    std::set<std::int64_t> seen;
    for (const ServiceWindowInfo& window : windows) {
        if (!seen.insert(window.windowID).second)
            continue;
        ServiceWindowInfo copy = window;
        copy.index = static_cast<std::int64_t>(normalized.size());
        copy.mutationPostconditionEvidence = std::nullopt;
        normalized.push_back(std::move(copy));
    }
    return normalized;
}

UnifiedToolOutput<ServiceWindowListData> ApplicationService::buildWindowListOutput(
    const std::vector<ServiceWindowInfo>& windows, const ServiceApplicationInfo& app, platform::Date startTime,
    const std::vector<std::string>& warnings, const std::vector<std::string>& additionalHints) const {
    using Output = UnifiedToolOutput<ServiceWindowListData>;
    std::vector<ServiceWindowInfo> normalized = normalizeWindowIndices(windows);
    const auto n = static_cast<std::int64_t>(normalized.size());
    std::int64_t minimized = 0;
    std::int64_t offScreen = 0;
    for (const ServiceWindowInfo& window : normalized) {
        minimized += window.isMinimized ? 1 : 0;
        offScreen += window.isOffScreen ? 1 : 0;
    }
    std::vector<Output::Highlight> highlights;
    if (minimized >= 1)
        highlights.push_back(Output::Highlight{"Minimized", counted(minimized, "window"), Output::HighlightKind::info});
    if (offScreen >= 1)
        highlights.push_back(Output::Highlight{"Off-screen", counted(offScreen, "window"), Output::HighlightKind::warning});
    Output::Summary summary{"Found " + counted(n, "window") + " for " + app.name,
                            std::nullopt,
                            warnings.empty() ? Output::Status::success : Output::Status::partial,
                            {{"windows", n}, {"minimized", minimized}, {"offScreen", offScreen}},
                            std::move(highlights)};
    std::vector<std::string> hints = {"Use window title or index to target specific window"};
    hints.insert(hints.end(), additionalHints.begin(), additionalHints.end());
    const double duration = platform::WallClock::system()->now().timeIntervalSince(startTime);
    return Output(ServiceWindowListData{std::move(normalized), app}, std::move(summary),
                  Output::Metadata{duration, warnings, std::move(hints)});
}

} // namespace tovik::automation
