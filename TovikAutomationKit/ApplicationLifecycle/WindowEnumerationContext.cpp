/*
 * Lists the windows of one application process and ties the result to one generation of that
 * process. run() takes the window server's rows first, when screen recording is granted, then
 * confirms that the process still runs, and only then reads accessibility. With a snapshot the two
 * sources are merged; without one the list is built from accessibility records alone. The process
 * identity is checked before the first read and again after the last, so rows gathered across a
 * change of generation are thrown away. Gaps such as time-outs, dropped rows and truncated reads
 * end up as warnings on the output.
 */
#include "TovikAutomationKit/ApplicationLifecycle/WindowEnumerationContext.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceManagementService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Output = UnifiedToolOutput<ServiceWindowListData>;

// Appends an "s" for every count except 1: "row" for 1, "rows" for 2 and also for 0.
std::string plural(std::int64_t count, const std::string& noun) { return noun + (count == 1 ? "" : "s"); }

} // namespace

WindowEnumerationContext::WindowEnumerationContext(const ApplicationService& service, ServiceApplicationInfo app,
                                                   platform::Date startTime, float axTimeout, bool hasScreenRecording,
                                                   platform::log::Logger logger, ApplicationProcessIdentity processIdentity,
                                                   CGSnapshotProvider cgSnapshotProvider,
                                                   ApplicationRunningProvider applicationRunningProvider,
                                                   AXEnumerator axEnumerator)
    : service_(&service), app_(std::move(app)), startTime_(startTime), axTimeout_(axTimeout),
      hasScreenRecording_(hasScreenRecording), logger_(std::move(logger)), processIdentity_(processIdentity),
      cgSnapshotProvider_(std::move(cgSnapshotProvider)), applicationRunningProvider_(std::move(applicationRunningProvider)),
      axEnumerator_(std::move(axEnumerator)) {
    // fetchAXWindows calls the enumerator without testing it, and calling an empty std::function
    // throws std::bad_function_call. The other two providers may stay empty because run() tests
    // them and has its own fallback.
    if (!axEnumerator_)
        axEnumerator_ = detachedAXEnumerator(DetachedReadDefaults::pool(), DetachedReadDefaults::clock());
}

WindowEnumerationContext::AXEnumerator
WindowEnumerationContext::detachedAXEnumerator(AXObservationWorkerPool& pool,
                                               std::shared_ptr<const ElementDetectionClock> clock) {
    // The pool is captured by reference and must outlive the returned enumerator, while the clock
    // is kept alive by shared ownership. The clock is passed on as a copy, so the enumerator can
    // be called more than once.
    return [&pool, clock = std::move(clock)](const ApplicationProcessIdentity& identity, double seconds) {
        return DetachedAXWindowEnumerationCoordinator::run(identity.processIdentifier, identity.processStartIdentity,
                                                           seconds, 100,
                                                           DetachedAXWindowEnumerationCoordinator::defaultOperation(),
                                                           pool, clock);
    };
}

Output WindowEnumerationContext::run() const {
    // Comes before any read, so that a PID already taken over by another process fails at once.
    validateProcessIdentity();
    std::optional<CGSnapshot> snapshot;
    // The snapshot can also stay empty with the grant, when the provider or collectCGSnapshot
    // returns nothing. The listing then falls back to accessibility alone.
    if (hasScreenRecording_)
        snapshot = cgSnapshotProvider_ ? cgSnapshotProvider_() : collectCGSnapshot();
    bool running = false;
    if (applicationRunningProvider_) {
        running = applicationRunningProvider_();
    } else {
        // Whether the generation still runs is the process seam's to say: the application itself
        // is asked nothing on the main actor.
        running = service_->configuration().processStartIdentityProvider(
                      processIdentity_.processIdentifier) == processIdentity_.processStartIdentity;
    }
    // A process that ended since the first check gives a failed output, not an exception, and the
    // accessibility read is skipped.
    if (!running)
        return terminatedOutput();
    const DetachedAXWindowEnumerationResult axResult = fetchAXWindows();
    platform::checkCancellation();
    // Repeated because the PID may have changed hands while the window list and accessibility were
    // being read; without it the output could mix windows of two processes.
    validateProcessIdentity();
    // The test is whether a snapshot exists, not whether it holds windows. A snapshot whose rows
    // were all dropped still goes through the merge, which reports the omitted count.
    return snapshot ? mergeWithSnapshot(*snapshot, axResult) : buildAXOnlyResult(axResult);
}

// Compares start identities because the system can reuse a PID: the same number alone does not
// prove it is the same process.
void WindowEnumerationContext::validateProcessIdentity() const {
    const std::int32_t pid = processIdentity_.processIdentifier;
    if (service_->configuration().processStartIdentityProvider(pid) != processIdentity_.processStartIdentity)
        throw TovikError::snapshotStale("Target PID " + std::to_string(pid) +
                                        " changed process generation during window listing");
}

// An empty return means the list says nothing usable about this process and sends run() to
// accessibility alone. Rows that exist but fail their identity checks are counted instead, and the
// snapshot is still returned.
std::optional<WindowEnumerationContext::CGSnapshot> WindowEnumerationContext::collectCGSnapshot() const {
    logger_.debug("Using hybrid approach: CGWindowList + selective AX enrichment");
    // This option alone does not restrict the list to on-screen windows, so hidden and minimized
    // ones are included as well.
    const std::optional<platform::Value> list =
        platform::cg::windowListBackend()->copyWindowInfo(platform::cg::kCGWindowListExcludeDesktopElements, 0);
    if (!list || !list->arrayValue())
        return std::nullopt;
    // Checks the whole list before using any of it: a single row that is not a dictionary discards
    // the list, so no partial inventory is built from malformed data.
    for (const platform::Value& row : *list->arrayValue()) {
        if (!row.dictionaryValue())
            return std::nullopt;
    }
    SpaceManagementService spaces(std::make_shared<NoopAutomationFeedbackClient>());
    const ScreenService screens;
    CGSnapshot snapshot;
    std::int64_t ownerRows = 0;
    for (const platform::Value& row : *list->arrayValue()) {
        if (SystemIdentityResolver::ownerProcessIdentifier(row) != processIdentity_.processIdentifier)
            continue;
        ++ownerRows;
        // The index is the position among the kept windows of this process, not in the full list.
        // If the first owned row is dropped, the second one gets index 0.
        std::optional<ServiceWindowInfo> info =
            snapshotWindowInfo(row, static_cast<std::int64_t>(snapshot.windows.size()), screens, spaces);
        if (!info) {
            ++snapshot.omittedOwnerRowCount;
            continue;
        }
        if (info->title.empty())
            logger_.debug("Window {} has no title in CGWindowList, will need AX enrichment", info->windowID);
        snapshot.windows.push_back(std::move(*info));
    }
    // Three owned rows that were all dropped give an empty snapshot with a count of 3; no owned
    // rows at all give no snapshot.
    if (ownerRows == 0)
        return std::nullopt;
    logger_.debug("CGWindowList found {} windows for {}", static_cast<std::int64_t>(snapshot.windows.size()), app_.name);
    return snapshot;
}

// Turns one window-list row into a window record, or returns nothing when its identity is not
// fully backed: bounds, window number, owner and the pin are required. Other attributes fall back
// to a default or stay empty. The caller counts each refused row.
std::optional<ServiceWindowInfo> WindowEnumerationContext::snapshotWindowInfo(const platform::Value& from,
                                                                              std::int64_t index,
                                                                              const ScreenService& screenService,
                                                                              SpaceManagementService& spaceService) const {
    const platform::Value* boundsValue = from.find("kCGWindowBounds");
    if (!boundsValue || !boundsValue->dictionaryValue())
        return std::nullopt;
    const auto edge = [&](const char* key) { return SystemIdentityResolver::cgFloatValue(boundsValue->find(key)); };
    // A missing edge drops the row instead of counting as 0, because the bounds become part of the
    // window's identity.
    const std::optional<double> x = edge("X"), y = edge("Y"), width = edge("Width"), height = edge("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    const platform::Rect bounds(*x, *y, *width, *height);
    // The window server's ids are checked against 0…4294967295 before they are narrowed.
    const std::optional<std::uint32_t> windowNumber = SystemIdentityResolver::windowNumber(from);
    const std::optional<std::int32_t> owner = SystemIdentityResolver::ownerProcessIdentifier(from);
    if (!windowNumber || owner != processIdentity_.processIdentifier)
        return std::nullopt;

    const std::int64_t layer = SystemIdentityResolver::intValue(from.find("kCGWindowLayer")).value_or(0);
    const double alpha = SystemIdentityResolver::cgFloatValue(from.find("kCGWindowAlpha")).value_or(1.0);
    const std::optional<std::int64_t> sharingRaw = SystemIdentityResolver::intValue(from.find("kCGWindowSharingState"));
    const std::optional<WindowSharingState> sharingState =
        sharingRaw ? platform::fromRawValue<WindowSharingState>(*sharingRaw) : std::nullopt;
    const platform::Value* nameValue = from.find("kCGWindowName");
    const std::string title = nameValue && nameValue->stringValue() ? *nameValue->stringValue() : std::string();
    const platform::Value* onScreenValue = from.find("kCGWindowIsOnscreen");
    const bool isOnScreen = onScreenValue ? onScreenValue->boolValue().value_or(false) : false;

    // The window list rows are judged by position here: an origin beyond 10000 points to the left
    // or above counts as minimized. An x of -10001 qualifies, exactly -10000 does not, and large
    // positive coordinates never do. A minimized state reported by accessibility overrides this in
    // the merge.
    const bool isMinimized = std::min(bounds.origin.x, bounds.origin.y) < -10000;
    // Serves only as a check that the window can be pinned to this generation; the identity stored
    // in the record is built further down from the row's own bounds and the minimized flag.
    const std::optional<WindowMutationIdentity> identity =
        pinnedIdentity(static_cast<std::int64_t>(*windowNumber), bounds, std::nullopt);
    if (!identity)
        return std::nullopt;

    ServiceWindowInfo info;
    // When a window belongs to several spaces the first one returned is reported; with none, both
    // space fields stay unset.
    const std::vector<SpaceInfo> windowSpaces = spaceService.getSpacesForWindow(*windowNumber);
    if (!windowSpaces.empty()) {
        info.spaceID = windowSpaces.front().id;
        info.spaceName = windowSpaces.front().name;
    }
    const std::optional<ScreenInfo> screen = screenService.screenContainingWindow(bounds);
    if (screen) {
        info.screenIndex = screen->index;
        info.screenName = screen->name;
    }
    info.windowID = *windowNumber;
    info.title = title;
    info.bounds = bounds;
    info.isMinimized = isMinimized;
    info.windowLevel = layer;
    info.layer = layer;
    info.alpha = alpha;
    info.index = index;
    // Derived from geometry, whereas isOnScreen is the window server's own flag, so the two are
    // not opposites. A window on an inactive space can lie within a screen's bounds and still not
    // be shown, which leaves both false.
    info.isOffScreen = !screen;
    info.isOnScreen = isOnScreen;
    info.sharingState = sharingState;
    // The host process owns no windows of its own here.
    info.isExcludedFromWindowsMenu = false;
    // Provisional value: nothing has been compared with accessibility yet. The merge replaces it
    // with the combined capability or with the one mergeWithSnapshot picks for unmatched windows.
    info.observationCapability = WindowObservationCapability::pixelsOnly(
        WindowObservationCapability::PixelsOnlyReason::noMatchingAccessibilityWindow);
    info.mutationIdentity = WindowMutationIdentity{*windowNumber, processIdentity_.processIdentifier,
                                                   processIdentity_.processStartIdentity, bounds, isMinimized};
    return info;
}

std::optional<WindowMutationIdentity> WindowEnumerationContext::pinnedIdentity(std::optional<std::int64_t> windowID,
                                                                               const std::optional<platform::Rect>& bounds,
                                                                               std::optional<bool> isMinimized) const {
    return service_->pinnedWindowMutationIdentity(windowID, bounds, isMinimized, processIdentity_);
}

// Reports a terminated application as a normal output with failed status and zero windows, so
// callers still get the application record and the elapsed time.
Output WindowEnumerationContext::terminatedOutput() const {
    logger_.error("Application {} appears to have terminated", app_.name);
    Output::Summary summary{"Application " + app_.name + " has no windows (app terminated)", std::nullopt,
                            Output::Status::failed, {{"windows", 0}}, {}};
    const double duration = platform::WallClock::system()->now().timeIntervalSince(startTime_);
    return Output(ServiceWindowListData{{}, app_}, std::move(summary),
                  Output::Metadata{duration, {"Application appears to have terminated"}, {}});
}

DetachedAXWindowEnumerationResult WindowEnumerationContext::fetchAXWindows() const {
    try {
        return axEnumerator_(processIdentity_, static_cast<double>(axTimeout_));
    } catch (const CaptureError& error) {
        // Only the time-out is absorbed. Any other capture error is rethrown unchanged, and
        // exceptions of other types never enter this handler.
        const auto* timedOut = error.as<CaptureError::DetectionTimedOut>();
        if (!timedOut)
            throw;
        logger_.error("AX window enrichment escaped its {:f}s hard deadline", timedOut->seconds);
        // A time-out becomes an empty read marked as timed out and incomplete, so a window list
        // already collected is still returned. With nothing read and 0 reported, it does not count
        // as truncated too.
        return DetachedAXWindowEnumerationResult{{}, std::nullopt, true, true, 0};
    }
}

// Produces one descriptor per accessibility window, in the same order, even for those that get no
// standalone record. The callers depend on this when they compare the number read with the number
// reported or kept.
std::vector<WindowEnumerationContext::AXWindowDescriptor> WindowEnumerationContext::materializeStandaloneWindows(
    const DetachedAXWindowEnumerationResult& axResult, const std::set<std::int64_t>& cgWindowIDs) const {
    std::vector<AXWindowDescriptor> descriptors;
    for (std::size_t i = 0; i < axResult.descriptors.size(); ++i) {
        const DetachedAXWindowDescriptor& source = axResult.descriptors[i];
        AXWindowDescriptor descriptor;
        descriptor.windowID = source.windowID;
        descriptor.title = source.title;
        descriptor.bounds = source.bounds;
        descriptor.isMainWindow = source.isMainWindow;
        descriptor.subrole = source.subrole;
        descriptor.isMinimized = source.isMinimized;
        // Both flags stay empty, meaning unknown, unless the window's id and the focused id are
        // both known. With focus on 42 in an inactive application, window 42 is key but not
        // frontmost, and window 43 is neither.
        if (source.windowID && axResult.focusedWindowID) {
            const bool focused = *axResult.focusedWindowID == *source.windowID;
            descriptor.isKeyWindow = focused;
            descriptor.isFrontmost = focused && app_.isActive;
        }
        descriptor.mutationIdentity = pinnedIdentity(source.windowID, source.bounds, source.isMinimized);
        // Windows already in the window-list inventory get no record of their own, since they
        // would appear twice. The descriptor is handed to createWindowInfo, so its fields and its
        // identity have to be filled in before this point.
        if (!descriptor.title.empty() && !(source.windowID && cgWindowIDs.contains(*source.windowID)))
            descriptor.standaloneInfo =
                service_->createWindowInfo(descriptor, static_cast<std::int64_t>(i), processIdentity_);
        descriptors.push_back(std::move(descriptor));
    }
    return descriptors;
}

Output WindowEnumerationContext::mergeWithSnapshot(const CGSnapshot& snapshot,
                                                   const DetachedAXWindowEnumerationResult& axResult) const {
    // Collected first because materializeStandaloneWindows needs the ids to know which windows the
    // inventory already covers.
    std::set<std::int64_t> cgWindowIDs;
    for (const ServiceWindowInfo& window : snapshot.windows)
        cgWindowIDs.insert(window.windowID);
    const std::vector<AXWindowDescriptor> descriptors = materializeStandaloneWindows(axResult, cgWindowIDs);
    const auto read = static_cast<std::int64_t>(axResult.descriptors.size());
    // For example, 100 windows read of 120 reported.
    const bool truncated = read < axResult.reportedWindowCount;
    // Only a complete read can show that a window has no accessibility counterpart. After a
    // time-out, an incomplete or a truncated read the partner may just not have been reached, so
    // the capability is unknown and not pixels only.
    const WindowObservationCapability unmatched =
        axResult.timedOut || axResult.incomplete || truncated
            ? WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::accessibilityEnumerationIncomplete)
            : WindowObservationCapability::pixelsOnly(WindowObservationCapability::PixelsOnlyReason::noMatchingAccessibilityWindow);
    const WindowMergeResult merged = mergeWindowInventory(snapshot.windows, descriptors, unmatched);

    std::vector<std::string> warnings;
    // The conditions are tested independently, so one listing can carry several warnings; a
    // time-out from fetchAXWindows triggers both this one and the next.
    if (axResult.timedOut)
        warnings.push_back("Window enumeration timed out after " + platform::text::describe(axTimeout_) +
                           "s, results may be incomplete");
    if (axResult.incomplete)
        warnings.push_back("Accessibility window enrichment was incomplete; returning verified CG inventory");
    if (truncated)
        warnings.push_back("Accessibility reported " + std::to_string(axResult.reportedWindowCount) + " windows; " +
                           "enriched " + std::to_string(read) + " before the bounded deadline");
    if (const std::int64_t n = snapshot.omittedOwnerRowCount; n > 0)
        warnings.push_back("CoreGraphics omitted " + std::to_string(n) + " owner window " + plural(n, "row") +
                           " without complete identity evidence");
    // Counts the accessibility rows that the merge could neither join, match nor list as
    // standalone windows.
    if (const std::int64_t n = merged.unmatchedAccessibilityRowCount; n > 0)
        warnings.push_back("Accessibility omitted " + std::to_string(n) + " unmatched window " + plural(n, "row") +
                           " without stable identity");
    return service_->buildWindowListOutput(merged.windows, app_, startTime_, warnings, {});
}

// Builds the list from standalone records alone, so a window without a title or without a record
// is left out and counted in a warning.
Output WindowEnumerationContext::buildAXOnlyResult(const DetachedAXWindowEnumerationResult& axResult) const {
    logger_.debug("Using pure AX approach (no screen recording permission)");
    // The empty id set means no window counts as already listed, so each titled one can get a
    // record.
    const std::vector<AXWindowDescriptor> descriptors = materializeStandaloneWindows(axResult, {});
    std::vector<ServiceWindowInfo> windows;
    for (const AXWindowDescriptor& descriptor : descriptors) {
        if (descriptor.standaloneInfo)
            windows.push_back(*descriptor.standaloneInfo);
    }
    const auto read = static_cast<std::int64_t>(descriptors.size());
    std::vector<std::string> warnings;
    if (axResult.timedOut)
        warnings.push_back("Window enumeration timed out, results may be incomplete");
    if (axResult.incomplete)
        warnings.push_back("Accessibility window enumeration was incomplete");
    if (read < axResult.reportedWindowCount)
        warnings.push_back("Only processed " + std::to_string(read) + " of " +
                           std::to_string(axResult.reportedWindowCount) + " accessible windows");
    // Compares windows read with windows kept, unlike the previous warning, which compares
    // reported with read. With 120 reported, 100 read and 97 kept, the output says that 100 of 120
    // were processed and that 3 rows were omitted.
    if (const std::int64_t n = read - static_cast<std::int64_t>(windows.size()); n > 0)
        warnings.push_back("Accessibility omitted " + std::to_string(n) + " window " + plural(n, "row") +
                           " without stable window identity");
    std::vector<std::string> hints;
    // This path is also taken when the permission is granted but no snapshot could be collected,
    // so the hint depends on the permission itself.
    if (!hasScreenRecording_)
        hints.push_back("Screen recording permission not granted - window listing may be slower");
    return service_->buildWindowListOutput(windows, app_, startTime_, warnings, hints);
}

} // namespace tovik::automation
