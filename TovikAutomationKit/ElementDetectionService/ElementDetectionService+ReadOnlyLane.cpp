#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"

#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionMetadata.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionResultBuilder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ObservedTargetChange.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using ReadOnlyLaneOutcome = ElementDetectionService::DetachedAXObservationOutcome;

// The pinned window still shows in the catalog as the target's.
bool pinnedWindowIsOwnedBy(std::int64_t windowID, std::int32_t pid) {
    if (windowID < 1 || windowID > std::numeric_limits<std::uint32_t>::max())
        return false;
    const auto identity = SystemIdentityResolver::windowIdentity(*platform::narrow<std::uint32_t>(windowID));
    return identity && identity->ownerProcessIdentifier == pid;
}

} // namespace

ElementDetectionResult ElementDetectionService::inspectReadOnlyElements(
    const RunningApplication& targetApp, const std::string& snapshotId,
    const std::optional<WindowContext>& windowContext, const ResolvedApplicationIdentity& applicationIdentity,
    bool allowsApplicationScopedFallback) {
    return platform::MainActor::run([&] {
        const std::int32_t pid = targetApp->processIdentifier();
        const std::optional<std::uint64_t> generation = SystemIdentityResolver::processStartIdentity(pid);
        if (!generation)
            throw TovikError::snapshotStale(
                "Could not capture the target process generation before detached AX observation");

        const std::optional<WindowContext> pinned =
            readOnlyWindowContext(*targetApp, windowContext, applicationIdentity);
        if (pinned && pinned->windowID && !pinnedWindowIsOwnedBy(*pinned->windowID, pid))
            throw TovikError::windowNotFound("window id " + std::to_string(*pinned->windowID) + " owned by " +
                                             applicationIdentifier(*targetApp));

        const bool includeMenuBarElements = !pinned || pinned->includeMenuBarElements.value_or(true);
        const bool fallbackAllowed = allowsApplicationScopedFallback && pinned &&
                                     pinned->allowApplicationScopedAccessibilityFallback == true;
        const AXTraversalBudget budget =
            AXTraversalBudget::normalizedForTraversal(pinned ? pinned->traversalBudget : std::nullopt);
        const bool requiresFreshTree = pinned && pinned->requiresFreshAccessibilityTree == true;

        WindowContext observed = applicationContext(applicationIdentity, pid, *generation);
        observed.shouldFocusWebContent = false;
        observed.includeMenuBarElements = includeMenuBarElements;
        observed.traversalBudget = budget;
        if (pinned) {
            observed.windowTitle = pinned->windowTitle;
            observed.windowID = pinned->windowID;
            observed.windowBounds = pinned->windowBounds;
            observed.windowMutationIdentity = pinned->windowMutationIdentity;
        }

        {
            WindowContext bridge = observed;
            bridge.requiresFreshAccessibilityTree = requiresFreshTree;
            bridge.accessibilityTimeoutSeconds = pinned ? pinned->accessibilityTimeoutSeconds : std::nullopt;
            if (fallbackAllowed)
                bridge.allowApplicationScopedAccessibilityFallback = true;
            if (std::optional<ElementDetectionResult> game = gameBridgeResult(bridge, snapshotId))
                return std::move(*game);
        }

        std::optional<ElementDetectionCache::Key> key;
        if (isCacheableRequest(pinned) && pinned && pinned->windowID)
            key =
                ElementDetectionCache::key(pinned->windowID, pid, *generation, false, includeMenuBarElements);
        std::optional<ElementDetectionCache::CachedElements> cached;
        if (key)
            cached = axTreeCache_->result(*key, cacheInvalidationWatermark());
        const double hardTimeout = effectiveAccessibilityTimeout(pinned);

        ReadOnlyLaneOutcome outcome;
        outcome.processStartIdentity = *generation;
        if (cached) {
            outcome.elements = std::move(cached->elements);
            outcome.windowID = pinned->windowID;
            outcome.windowTitle = pinned->windowTitle;
            outcome.windowBounds = pinned->windowBounds;
            outcome.isDialog = cached->isDialog.value_or(false);
            outcome.truncationInfo = cached->truncationInfo;
            outcome.usedCache = true;
        } else {
            if (pinned && pinned->windowMutationIdentity &&
                pinned->windowMutationIdentity->ownerProcessStartIdentity != *generation)
                throw ObservedTargetChange::applicationChanged(pid);
            DetachedAXObservationRequest request;
            request.processIdentifier = pid;
            request.expectedProcessStartIdentity = *generation;
            if (pinned) {
                request.windowID = pinned->windowID;
                request.windowTitle = pinned->windowTitle;
                request.expectedWindowBounds = pinned->windowBounds;
                request.windowMutationIdentity = pinned->windowMutationIdentity;
            }
            request.includeMenuBarElements = includeMenuBarElements;
            request.appIsActive = ApplicationService::isFrontmostApplication(targetApp->processIdentifier());
            request.traversalBudget = budget;
            request.timing =
                DetachedAXObservationTiming{cooperativeDeadlineSeconds(hardTimeout), hardTimeout};
            request.allowApplicationScopedFallback = fallbackAllowed;

            DetachedAXObservationResult result = detachedAXObservationRunner_(request);
            if (key && !result.isApplicationScopedFallback)
                axTreeCache_->store(result.elements, result.truncationInfo, result.isDialog, *key);
            outcome.elements = std::move(result.elements);
            outcome.windowID = result.windowID;
            outcome.windowTitle = std::move(result.windowTitle);
            outcome.windowBounds = result.windowBounds;
            outcome.isDialog = result.isDialog;
            outcome.truncationInfo = result.truncationInfo;
            outcome.isApplicationScopedFallback = result.isApplicationScopedFallback;
            outcome.applicationScopedFallbackOrigin = result.applicationScopedFallbackOrigin;
            outcome.corroboratedFocusedElementID = std::move(result.corroboratedFocusedElementID);
        }

        const std::optional<std::uint64_t> after = SystemIdentityResolver::processStartIdentity(pid);
        if (after != outcome.processStartIdentity)
            throw ObservedTargetChange::applicationChanged(pid);

        observed.windowTitle = outcome.windowTitle;
        observed.windowID = outcome.windowID;
        if (outcome.isApplicationScopedFallback) {
            observed.windowBounds = std::nullopt;
            observed.windowMutationIdentity = std::nullopt;
        } else if (!observed.windowBounds) {
            observed.windowBounds = outcome.windowBounds;
        }
        observed.requiresFreshAccessibilityTree = !outcome.usedCache && requiresFreshTree;
        observed.accessibilityTimeoutSeconds =
            outcome.usedCache ? pinned->accessibilityTimeoutSeconds : std::optional<double>(hardTimeout);

        if (!outcome.usedCache)
            logger_.info("Detected {} elements on detached AX lane", outcome.elements.size());

        std::vector<std::string> fallbackWarning;
        if (outcome.isApplicationScopedFallback)
            fallbackWarning.emplace_back(DetectionMetadata::applicationScopedAccessibilityFallbackWarning);
        return ElementDetectionResultBuilder::makeResult(
            snapshotId, "", outcome.elements, outcome.usedCache, observed, outcome.isDialog, 0,
            outcome.truncationInfo, outcome.applicationScopedFallbackOrigin,
            outcome.corroboratedFocusedElementID, fallbackWarning);
    });
}

} // namespace tovik::automation
