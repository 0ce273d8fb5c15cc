#include <algorithm>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXTraversalPolicy.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionResultBuilder.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr std::uint64_t webFocusRetryDelayNanoseconds = 150'000'000;
constexpr float observedWindowIDMessagingTimeout = 0.25F;

// The receipt rule of a lane that may press something: a requested window id only with its
// capture-time receipt, and that receipt still naming the same window, owner and bounds.
void requireActionCapableReceipt(const WindowContext& requested, std::int32_t pid) {
    const std::optional<WindowMutationIdentity>& receipt = requested.windowMutationIdentity;
    if (requested.windowID && !receipt)
        throw TovikError::snapshotStale(
            "Exact action-capable detection requires a capture-time process-generation receipt");
    if (requested.windowID && receipt) {
        if (!requested.windowBounds || receipt->windowID != *requested.windowID ||
            receipt->ownerProcessIdentifier != pid ||
            !SystemIdentityResolver::validateWindowMutationIdentity(*receipt, *requested.windowBounds))
            throw TovikError::snapshotStale("Exact capture-time window receipt changed before AX traversal");
    }
    if (!requested.windowID && receipt)
        throw TovikError::snapshotStale(
            "Window receipt was provided without an exact capture-time window identifier");
}

struct ActionCapableCollectionParts {
    AXTreeCollector collector;
    WebFocusFallback webFocusFallback;
    ElementDetectionService::WebFocusRetryDelay retryDelay;
};

ElementDetectionService::ElementCollection
collectActionCapableElements(const ActionCapableCollectionParts& parts,
                             const ElementDetectionService::ElementCollectionRequest& request,
                             std::map<std::string, DetectedElement>& elementIdMap) {
    ElementDetectionService::ElementCollection collection;
    for (std::int64_t retries = 0;; ++retries) {
        elementIdMap.clear();
        AXTreeCollector::Result read =
            parts.collector.collect(request.window, request.deadline, request.budget);
        collection.elements = std::move(read.elements);
        collection.truncationInfo = read.truncationInfo;
        elementIdMap = std::move(read.elementIdMap);
        if (request.includeMenuBarElements && request.appIsActive) {
            if (const std::optional<ulmark::Element> menuBar = request.appElement.menuBar())
                collection.truncationInfo = DetectionTruncationInfo::merge(
                    collection.truncationInfo,
                    MenuBarElementCollector::appendMenuBar(*menuBar, collection.elements, elementIdMap,
                                                           request.budget));
        }
        const bool hasTextField = std::any_of(
            collection.elements.begin(), collection.elements.end(),
            [](const DetectedElement& element) { return element.type == ElementType::textField; });
        if (!AXTraversalPolicy::shouldAttemptWebFocusFallback(
                retries, request.allowWebFocus, static_cast<std::int64_t>(collection.elements.size()),
                hasTextField))
            return collection;
        if (!parts.webFocusFallback.focusIfNeeded(request.window, request.appElement))
            return collection;
        if (!parts.retryDelay(webFocusRetryDelayNanoseconds))
            return collection;
    }
}

ElementDetectionService::ElementCollection collectActionCapableElementsWithTimeout(
    const ActionCapableCollectionParts& parts,
    const ElementDetectionService::ElementCollectionTimeoutRequest& request,
    std::map<std::string, DetectedElement>& elementIdMap) {
    elementIdMap.clear();
    const ElementDetectionService::ElementCollectionRequest timed{
        request.window,
        request.appElement,
        request.appIsActive,
        request.allowWebFocus,
        request.includeMenuBarElements,
        parts.collector.wallClock->now().addingTimeInterval(request.timeoutSeconds),
        request.budget};
    return collectActionCapableElements(parts, timed, elementIdMap);
}

} // namespace

ElementDetectionService::ElementCollection ElementDetectionService::collectElementsWithTimeout(
    const ElementCollectionTimeoutRequest& request,
    std::map<std::string, DetectedElement>& elementIdMap) const {
    return collectActionCapableElementsWithTimeout({axTreeCollector_, webFocusFallback_, webFocusRetryDelay_},
                                                   request, elementIdMap);
}

ElementDetectionService::ElementCollection
ElementDetectionService::collectElements(const ElementCollectionRequest& request,
                                         std::map<std::string, DetectedElement>& elementIdMap) const {
    return collectActionCapableElements({axTreeCollector_, webFocusFallback_, webFocusRetryDelay_}, request,
                                        elementIdMap);
}

ElementDetectionResult ElementDetectionService::inspectActionCapableElements(
    const RunningApplication& targetApp, const std::string& snapshotId, const WindowContext& requested,
    const ResolvedApplicationIdentity& applicationIdentity,
    const ElementDetectionWindowResolver::WindowResolution& resolution) {
    return platform::MainActor::run([&] {
        const std::int32_t pid = targetApp->processIdentifier();
        // The window's own reads, on the application's lane while the main actor is free.
        struct WindowReading {
            std::string title;
            std::optional<std::uint32_t> number;
            std::optional<platform::Rect> frame;
        };
        const WindowReading reading = ApplicationReadLane::run(
            pid, std::nullopt, ElementDetectionWindowResolver::kWindowReadSeconds,
            "The window of application PID " + std::to_string(pid),
            [window = resolution.window, identities = windowIdentityService_, readsFrame = !requested.windowBounds] {
                WindowReading read;
                read.title = window.title().value_or("Untitled");
                read.number = identities->getWindowID(window, observedWindowIDMessagingTimeout);
                if (readsFrame)
                    read.frame = window.frame();
                return read;
            });
        const std::string& title = reading.title;
        logger_.debug("Found {}: {}", resolution.isDialog ? "dialog" : "window", title);
        std::optional<std::int64_t> observedWindowID = requested.windowID;
        if (reading.number)
            observedWindowID = *reading.number;
        const AXTraversalBudget budget = AXTraversalBudget::normalizedForTraversal(requested.traversalBudget);
        const std::optional<platform::Rect> windowBounds =
            requested.windowBounds ? requested.windowBounds : reading.frame;

        // Proven before anything can be pressed.
        requireActionCapableReceipt(requested, pid);
        const std::optional<WindowMutationIdentity>& receipt = requested.windowMutationIdentity;

        WindowContext context =
            applicationContext(applicationIdentity, requested.applicationProcessId.value_or(pid), 0);
        context.applicationProcessStartIdentity =
            receipt ? std::optional<std::uint64_t>(receipt->ownerProcessStartIdentity) : std::nullopt;
        context.windowTitle = title;
        context.windowID = observedWindowID;
        context.windowBounds = windowBounds;
        context.windowMutationIdentity = receipt;
        context.shouldFocusWebContent = requested.shouldFocusWebContent;
        context.includeMenuBarElements = requested.includeMenuBarElements;
        context.accessibilityTimeoutSeconds = requested.accessibilityTimeoutSeconds;
        context.traversalBudget = budget;
        context.requiresFreshAccessibilityTree = requested.requiresFreshAccessibilityTree == true;

        if (std::optional<ElementDetectionResult> game = gameBridgeResult(context, snapshotId)) {
            logger_.info("GameBridge: detected {} elements from manifest", game->metadata.elementCount);
            return std::move(*game);
        }

        const bool includeMenuBarElements = requested.includeMenuBarElements.value_or(true);
        std::optional<ElementDetectionCache::Key> key;
        if (isCacheableRequest(requested))
            key = ElementDetectionCache::key(observedWindowID, pid,
                                             receipt ? receipt->ownerProcessStartIdentity : 0, true,
                                             includeMenuBarElements);
        if (key) {
            if (std::optional<ElementDetectionCache::CachedElements> cached =
                    axTreeCache_->result(*key, cacheInvalidationWatermark())) {
                logger_.debug("Using cached AX tree for window {}", *observedWindowID);
                logger_.info("Detected {} elements", cached->elements.size());
                return ElementDetectionResultBuilder::makeResult(
                    snapshotId, "", cached->elements, true, context, resolution.isDialog, 0,
                    cached->truncationInfo, std::nullopt, std::nullopt, {});
            }
        }

        const ElementCollectionTimeoutRequest request{
            resolution.window,
            resolution.appElement,
            ApplicationService::isFrontmostApplication(targetApp->processIdentifier()),
            true,
            includeMenuBarElements,
            budget,
            effectiveAccessibilityTimeout(requested)};
        // The collection may outlive this call when the time-out wins, so it holds copies only.
        const ActionCapableCollectionParts parts{axTreeCollector_, webFocusFallback_, webFocusRetryDelay_};
        // On the application's lane as well: it reads and presses the application.
        ElementCollection collection = ElementDetectionTimeoutRunner::runDetached(
            pid, std::nullopt, request.timeoutSeconds, ApplicationReadLane::kPendingCalls, [parts, request] {
                std::map<std::string, DetectedElement> elementIdMap;
                return collectActionCapableElementsWithTimeout(parts, request, elementIdMap);
            });
        if (key)
            axTreeCache_->store(collection.elements, collection.truncationInfo, resolution.isDialog, *key);
        logger_.info("Detected {} elements", collection.elements.size());
        return ElementDetectionResultBuilder::makeResult(snapshotId, "", collection.elements, false, context,
                                                         resolution.isDialog, 0, collection.truncationInfo,
                                                         std::nullopt, std::nullopt, {});
    });
}

} // namespace tovik::automation
