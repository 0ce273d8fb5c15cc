#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"

#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr const char* invalidWindowIdentifierText = "Exact AX observation window identifier is invalid";
constexpr const char* noReceiptText =
    "AX-only observation could not capture an exact process-generation, window, and bounds receipt";
constexpr const char* receiptChangedText = "Exact capture-time window receipt changed before AX traversal";
constexpr const char* windowChangedText =
    "Exact observation window changed before its process-generation receipt was captured";

std::optional<std::uint32_t> readOnlyWindowNumber(std::int64_t windowID) {
    if (windowID < 1 || windowID > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return platform::narrow<std::uint32_t>(windowID);
}

// A receipt stands for the window only with a known generation and exactly its bounds.
bool receiptCovers(const WindowMutationIdentity& receipt, const platform::Rect& bounds) {
    return receipt.ownerProcessStartIdentity != 0 && receipt.capturedBounds &&
           *receipt.capturedBounds == bounds;
}

// Still the pinned window of the target, as the window server shows it now.
void requireUnchangedReceipt(const WindowMutationIdentity& receipt, std::int64_t windowID, std::int32_t pid,
                             const platform::Rect& bounds) {
    if (receipt.windowID != windowID || receipt.ownerProcessIdentifier != pid ||
        !SystemIdentityResolver::validateWindowMutationIdentity(receipt, bounds))
        throw TovikError::snapshotStale(receiptChangedText);
}

WindowContext pinnedContext(const std::optional<WindowContext>& requested,
                            const ElementDetectionService::ResolvedApplicationIdentity& identity,
                            std::int32_t pid, const WindowMutationIdentity& receipt,
                            std::optional<std::string> title, std::int64_t windowID,
                            const platform::Rect& bounds) {
    WindowContext context =
        ElementDetectionService::applicationContext(identity, pid, receipt.ownerProcessStartIdentity);
    context.windowTitle = std::move(title);
    context.windowID = windowID;
    context.windowBounds = bounds;
    context.windowMutationIdentity = receipt;
    if (requested) {
        context.shouldFocusWebContent = requested->shouldFocusWebContent;
        context.includeMenuBarElements = requested->includeMenuBarElements;
        context.traversalBudget = requested->traversalBudget;
        context.accessibilityTimeoutSeconds = requested->accessibilityTimeoutSeconds;
        context.allowApplicationScopedAccessibilityFallback =
            requested->allowApplicationScopedAccessibilityFallback;
    }
    context.requiresFreshAccessibilityTree = requested && requested->requiresFreshAccessibilityTree == true;
    return context;
}

std::string windowMatchList(const std::vector<ServiceWindowInfo>& matches) {
    std::string joined;
    for (const ServiceWindowInfo& window : matches) {
        if (!joined.empty())
            joined += ", ";
        joined += "id=" + std::to_string(window.windowID) + " '" + window.title + "'";
    }
    return joined;
}

} // namespace

std::string
ElementDetectionService::applicationIdentifier(const platform::workspace::RunningApplication& of) {
    // Read off the main actor; one that does not answer is named by its pid.
    const std::string pid = "PID:" + std::to_string(of.processIdentifier());
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(of.processIdentifier());
    if (!metadata)
        return pid;
    return metadata->name.value_or(metadata->bundleIdentifier.value_or(pid));
}

std::vector<ServiceWindowInfo> ElementDetectionService::readOnlyWindowList(std::int32_t processIdentifier) {
    std::vector<ServiceWindowInfo> windows;
    std::int64_t index = 0;
    for (const SystemWindowIdentity& entry : SystemIdentityResolver::windowIdentities(processIdentifier))
        windows.push_back(ServiceWindowInfo::fromCatalog(entry, index++));
    return windows;
}

std::optional<WindowMutationIdentity> ElementDetectionService::capturedReceipt(std::int64_t windowID) {
    const auto number = readOnlyWindowNumber(windowID);
    if (!number)
        return std::nullopt;
    const auto first = SystemIdentityResolver::windowIdentity(*number);
    if (!first || first->ownerProcessIdentifier < 1)
        return std::nullopt;
    const auto generation = SystemIdentityResolver::processStartIdentity(first->ownerProcessIdentifier);
    if (!generation ||
        SystemIdentityResolver::processStartIdentity(first->ownerProcessIdentifier) != generation)
        return std::nullopt;
    const auto second = SystemIdentityResolver::windowIdentity(*number);
    if (!second || second->windowID != first->windowID ||
        second->ownerProcessIdentifier != first->ownerProcessIdentifier || !(second->bounds == first->bounds))
        return std::nullopt;
    return WindowMutationIdentity{windowID, first->ownerProcessIdentifier, *generation, first->bounds, false};
}

std::optional<WindowContext>
ElementDetectionService::readOnlyWindowContext(const platform::workspace::RunningApplication& targetApp,
                                               const std::optional<WindowContext>& requested,
                                               const ResolvedApplicationIdentity& applicationIdentity) {
    const std::int32_t pid = targetApp.processIdentifier();

    if (!requested || !requested->windowID) {
        const std::optional<ServiceWindowInfo> selected =
            selectReadOnlyWindow(requested ? requested->windowTitle : std::nullopt, readOnlyWindowList(pid),
                                 applicationIdentifier(targetApp));
        if (!selected)
            return requested;
        const std::int64_t windowID = selected->windowID;
        if (!readOnlyWindowNumber(windowID))
            throw TovikError::snapshotStale(invalidWindowIdentifierText);
        const std::optional<WindowMutationIdentity> receipt =
            selected->mutationIdentity ? selected->mutationIdentity : capturedReceipt(windowID);
        if (!receipt || !receiptCovers(*receipt, selected->bounds))
            throw TovikError::snapshotStale(noReceiptText);
        requireUnchangedReceipt(*receipt, windowID, pid, selected->bounds);
        return pinnedContext(requested, applicationIdentity, pid, *receipt, selected->title, windowID,
                             selected->bounds);
    }

    const std::int64_t windowID = *requested->windowID;
    const auto number = readOnlyWindowNumber(windowID);
    if (!number)
        throw TovikError::snapshotStale(invalidWindowIdentifierText);
    const std::optional<WindowMutationIdentity> receipt =
        requested->windowMutationIdentity ? requested->windowMutationIdentity : capturedReceipt(windowID);
    if (!receipt)
        throw TovikError::snapshotStale(noReceiptText);
    const std::optional<platform::Rect> bounds =
        requested->windowBounds ? requested->windowBounds : receipt->capturedBounds;
    if (!bounds || !receiptCovers(*receipt, *bounds))
        throw TovikError::snapshotStale(noReceiptText);
    requireUnchangedReceipt(*receipt, windowID, pid, *bounds);
    const std::optional<SystemWindowIdentity> entry = SystemIdentityResolver::windowIdentity(*number);
    if (!entry || entry->ownerProcessIdentifier != pid || !(entry->bounds == *bounds))
        throw TovikError::snapshotStale(windowChangedText);
    return pinnedContext(requested, applicationIdentity, pid, *receipt,
                         requested->windowTitle ? requested->windowTitle : std::optional(entry->title),
                         windowID, *bounds);
}

std::optional<ServiceWindowInfo>
ElementDetectionService::selectReadOnlyWindow(const std::optional<std::string>& requestedTitle,
                                              const std::vector<ServiceWindowInfo>& windows,
                                              const std::string& applicationIdentifier) {
    if (!requestedTitle)
        return ObservationTargetResolver::bestWindow(windows);
    const std::string& title = *requestedTitle;
    const auto notFound = [&] {
        return TovikError::windowNotFound("window title '" + title + "' in " + applicationIdentifier);
    };
    // A blank title names no window, though an untitled one equals it and many a title holds it.
    if (isBlankTarget(title))
        throw notFound();
    const auto matching = [&](auto&& predicate) {
        std::vector<ServiceWindowInfo> found;
        for (const ServiceWindowInfo& window : windows) {
            if (predicate(window.title))
                found.push_back(window);
        }
        return found;
    };
    const std::vector<ServiceWindowInfo> equal = matching([&](const std::string& candidate) {
        return platform::text::localizedCaseInsensitiveEquals(candidate, title);
    });
    if (equal.size() == 1)
        return equal.front();
    if (equal.size() > 1)
        throw TovikError::windowNotFound(ambiguousWindowTitleCriteria(title, applicationIdentifier, equal));
    const std::vector<ServiceWindowInfo> containing = matching([&](const std::string& candidate) {
        return platform::text::localizedCaseInsensitiveContains(candidate, title);
    });
    if (containing.size() == 1)
        return containing.front();
    if (containing.size() > 1)
        throw TovikError::windowNotFound(
            ambiguousWindowTitleCriteria(title, applicationIdentifier, containing));
    throw notFound();
}

std::string
ElementDetectionService::ambiguousWindowTitleCriteria(const std::string& title,
                                                      const std::string& applicationIdentifier,
                                                      const std::vector<ServiceWindowInfo>& matches) {
    return "window title '" + title + "' is ambiguous in " + applicationIdentifier +
           "; matches: " + windowMatchList(matches);
}

} // namespace tovik::automation
