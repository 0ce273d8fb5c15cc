#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXTreeCollector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationRequest.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationScopedAccessibilityFallbackOrigin.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionCache.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/ElementDetectionWindowResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/Menus/MenuBarElementCollector.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/InputDrivers/WebFocusFallback.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// The element inventory of one window: it resolves the target application, pins the exact
// window it reads (window id, owner generation, bounds), has the tree read by the detached
// worker of that process generation under a cooperative deadline and a hard time-out, proves
// the generation again afterwards, and finishes the result with ordered warnings, proven focus
// and trusted selections. Complete walks are kept for a short time in a cache that every
// desktop mutation empties. Main domain: every entry point enters it first; the cache is
// touched only there, and the caller suspends (never blocks) while the worker reads.
class ElementDetectionService {
public:
    using RunningApplication = std::shared_ptr<platform::workspace::RunningApplication>;
    // Reads the tree for one request, suspending the caller until it answers or fails. It is
    // handed between threads, so it holds only values and shared pointers.
    using DetachedAXObservationRunner =
        std::function<DetachedAXObservationResult(const DetachedAXObservationRequest& request)>;

    // The application facts written into every result's window context.
    struct ResolvedApplicationIdentity {
        std::string name;
        std::optional<std::string> bundleIdentifier;
        // Standardized paths.
        std::optional<std::string> bundlePath;
        std::optional<std::string> executablePath;

        friend bool operator==(const ResolvedApplicationIdentity&,
                               const ResolvedApplicationIdentity&) = default;
    };

    // A cached or fresh observation of the read-only lane.
    struct DetachedAXObservationOutcome {
        std::uint64_t processStartIdentity = 0;
        std::vector<DetectedElement> elements;
        std::optional<std::int64_t> windowID;
        std::optional<std::string> windowTitle;
        std::optional<platform::Rect> windowBounds;
        bool isDialog = false;
        std::optional<DetectionTruncationInfo> truncationInfo;
        bool usedCache = false;
        bool isApplicationScopedFallback = false;
        std::optional<ApplicationScopedAccessibilityFallbackOrigin> applicationScopedFallbackOrigin;
        std::optional<std::string> corroboratedFocusedElementID;
    };

    // One collection of the action-capable lane whose time-out is still to become a deadline.
    struct ElementCollectionTimeoutRequest {
        ulmark::Element window;
        ulmark::Element appElement;
        bool appIsActive = false;
        bool allowWebFocus = false;
        bool includeMenuBarElements = false;
        std::optional<AXTraversalBudget> budget;
        double timeoutSeconds = 0;
    };
    // The same with the wall-clock deadline.
    struct ElementCollectionRequest {
        ulmark::Element window;
        ulmark::Element appElement;
        bool appIsActive = false;
        bool allowWebFocus = false;
        bool includeMenuBarElements = false;
        platform::Date deadline;
        std::optional<AXTraversalBudget> budget;
    };
    struct ElementCollection {
        std::vector<DetectedElement> elements;
        std::optional<DetectionTruncationInfo> truncationInfo;
    };
    // The pause after a web-area press: false when the caller's task was cancelled.
    using WebFocusRetryDelay = std::function<bool(std::uint64_t nanoseconds)>;

    // The detection cache's time to live, in seconds.
    static constexpr double cacheTimeToLive = 1.5;

    // A cache of 1.5 s on the system clock and the default runner. Without an application
    // service a new one is made (which sets the process-wide accessibility messaging time-out).
    ElementDetectionService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                            std::shared_ptr<ApplicationServiceProtocol> applicationService);
    // `manifestRootURL` is the directory cooperating games publish their manifests under.
    ElementDetectionService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                            std::shared_ptr<ApplicationServiceProtocol> applicationService,
                            std::shared_ptr<ElementDetectionCache> axTreeCache,
                            DetachedAXObservationRunner detachedAXObservationRunner,
                            std::string manifestRootURL = defaultManifestRootURL());

    // The detached worker of the request's process generation under its hard time-out, on the
    // shared lanes. A lane that refuses the work, or the time-out, throws
    // CaptureError::detectionTimedOut with the seconds; the worker's errors pass unchanged.
    static DetachedAXObservationRunner defaultDetachedAXObservationRunner();
    // The user's home from the user database.
    static std::string defaultManifestRootURL();

    // ---- Entry points ---------------------------------------------------------------------------
    // Both throw the first failure and produce no partial result.

    // For a snapshot: the requested application identity is preserved and no application-scoped
    // fallback is allowed. The image is accepted and ignored: detection is accessibility only.
    ElementDetectionResult detectElements(const platform::Bytes& in,
                                          const std::optional<std::string>& snapshotId,
                                          const std::optional<WindowContext>& windowContext);
    // Without a snapshot: the live application identity, application-scoped fallback allowed.
    ElementDetectionResult inspectElements(const std::optional<std::string>& snapshotId,
                                           const std::optional<WindowContext>& windowContext);

    // ---- Rules shared by the lanes ---------------------------------------------------------------

    static ResolvedApplicationIdentity
    resolvedApplicationIdentity(const platform::workspace::RunningApplication& of,
                                const std::optional<WindowContext>& requested,
                                bool preservesRequestedApplicationIdentity);
    // The context's time-out when finite, raised to 0.05 s; 20 s without one.
    static double effectiveAccessibilityTimeout(const std::optional<WindowContext>& context);
    // The default traversal budget and no demand for a fresh tree.
    static bool isCacheableRequest(const std::optional<WindowContext>& context);
    // The worker's own deadline a little before the hard time-out (at most 0.25 s before it).
    static double cooperativeDeadlineSeconds(double hardTimeoutSeconds);
    // A context naming the application as the identity does, with its process generation.
    static WindowContext applicationContext(const ResolvedApplicationIdentity& identity,
                                            std::int32_t processIdentifier,
                                            std::uint64_t processStartIdentity);

    // ---- Read-only window context (+ReadOnlyWindowContext.cpp) ----------------------------------

    // The requested context pinned to one window of the target process with an exact receipt
    // (window id, owner generation, bounds); the request unchanged when the process has no
    // window. Throws TovikError::snapshotStale when no receipt can be captured or it no longer
    // holds, and the selection's TovikError::windowNotFound. Main domain.
    static std::optional<WindowContext>
    readOnlyWindowContext(const platform::workspace::RunningApplication& targetApp,
                          const std::optional<WindowContext>& requested,
                          const ResolvedApplicationIdentity& applicationIdentity);
    // The best window without a title; with one, the one whose title equals it, else the one
    // whose title contains it (both ignoring case under the user's locale). Throws
    // TovikError::windowNotFound when none or several match.
    static std::optional<ServiceWindowInfo>
    selectReadOnlyWindow(const std::optional<std::string>& requestedTitle,
                         const std::vector<ServiceWindowInfo>& windows,
                         const std::string& applicationIdentifier);
    static std::string ambiguousWindowTitleCriteria(const std::string& title,
                                                    const std::string& applicationIdentifier,
                                                    const std::vector<ServiceWindowInfo>& matches);
    // The process's windows as the window server lists them, front to back, each pinned to the
    // process generation read around the listing.
    static std::vector<ServiceWindowInfo> readOnlyWindowList(std::int32_t processIdentifier);
    // The localized name, else the bundle identifier, else "PID:" and the process id.
    static std::string applicationIdentifier(const platform::workspace::RunningApplication& of);

    // ---- The read-only lane (+ReadOnlyLane.cpp) --------------------------------------------------

    // Reads the pinned window on the detached worker and proves the process generation before
    // and after. Main domain.
    ElementDetectionResult inspectReadOnlyElements(const RunningApplication& targetApp,
                                                   const std::string& snapshotId,
                                                   const std::optional<WindowContext>& windowContext,
                                                   const ResolvedApplicationIdentity& applicationIdentity,
                                                   bool allowsApplicationScopedFallback);

    // ---- The action-capable lane (+ActionCapableLane.cpp) ---------------------------------------

    // Reads the resolved window in the main domain with live handles; when the first read shows
    // at most 20 elements and no text field it presses the window's web area and reads again
    // 150 ms later, at most twice. A requested window id is accepted only with its capture-time
    // receipt, proven before anything is pressed. Throws TovikError::snapshotStale for a missing
    // or changed receipt and the runner's time-out. Main domain.
    ElementDetectionResult
    inspectActionCapableElements(const RunningApplication& targetApp, const std::string& snapshotId,
                                 const WindowContext& requested,
                                 const ResolvedApplicationIdentity& applicationIdentity,
                                 const ElementDetectionWindowResolver::WindowResolution& resolution);
    // Turns the time-out into a deadline on the collector's wall clock, then collects.
    ElementCollection collectElementsWithTimeout(const ElementCollectionTimeoutRequest& request,
                                                 std::map<std::string, DetectedElement>& elementIdMap) const;
    // The window's tree (and the active application's menu bar), read again after a web-area
    // press while that may reveal more; the last complete read. Never throws.
    ElementCollection collectElements(const ElementCollectionRequest& request,
                                      std::map<std::string, DetectedElement>& elementIdMap) const;

    // Tests pause without the clock.
    void setWebFocusRetryDelay(WebFocusRetryDelay delay) { webFocusRetryDelay_ = std::move(delay); }
    AXTreeCollector& mutableAXTreeCollector() { return axTreeCollector_; }

    const platform::log::Logger& logger() const { return logger_; }
    const std::shared_ptr<SnapshotManagerProtocol>& snapshotManager() const { return snapshotManager_; }
    const std::shared_ptr<WindowIdentityService>& windowIdentityService() const {
        return windowIdentityService_;
    }
    const ElementDetectionWindowResolver& windowResolver() const { return windowResolver_; }
    const std::shared_ptr<ElementDetectionCache>& axTreeCache() const { return axTreeCache_; }
    const AXTreeCollector& axTreeCollector() const { return axTreeCollector_; }
    const WebFocusFallback& webFocusFallback() const { return webFocusFallback_; }
    const MenuBarElementCollector& menuBarElementCollector() const { return menuBarElementCollector_; }
    const std::string& manifestRootURL() const { return manifestRootURL_; }

private:
    // The detection road behind both entry points.
    ElementDetectionResult inspectElements(const std::optional<std::string>& snapshotId,
                                           const std::optional<WindowContext>& windowContext,
                                           bool preservesRequestedApplicationIdentity,
                                           bool allowsApplicationScopedFallback);
    // Entries stored up to the last invalidation of the snapshot store or desktop mutation are
    // not served.
    std::optional<platform::Date> cacheInvalidationWatermark() const;
    // A published game interface for the context's application, read before any accessibility.
    std::optional<ElementDetectionResult> gameBridgeResult(const WindowContext& context,
                                                           const std::string& snapshotId) const;
    // An exact receipt of window `windowID`, from two agreeing catalog reads and generation reads.
    static std::optional<WindowMutationIdentity> capturedReceipt(std::int64_t windowID);

    platform::log::Logger logger_;
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    ElementDetectionWindowResolver windowResolver_;
    std::shared_ptr<ElementDetectionCache> axTreeCache_;
    DetachedAXObservationRunner detachedAXObservationRunner_;
    WebFocusFallback webFocusFallback_;
    MenuBarElementCollector menuBarElementCollector_;
    AXTreeCollector axTreeCollector_;
    WebFocusRetryDelay webFocusRetryDelay_;
    std::string manifestRootURL_;
};

} // namespace tovik::automation
