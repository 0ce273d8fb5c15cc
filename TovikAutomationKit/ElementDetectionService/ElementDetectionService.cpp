#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionWebFocusRetryDelay.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameBridgeDetectionService.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"

namespace tovik::automation {

namespace {

constexpr double defaultAccessibilityTimeoutSeconds = 20;
constexpr double minimumAccessibilityTimeoutSeconds = 0.05;

std::shared_ptr<ApplicationServiceProtocol>
orNewApplicationService(std::shared_ptr<ApplicationServiceProtocol> given) {
    if (given)
        return given;
    return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                std::make_shared<NoopAutomationFeedbackClient>());
}

} // namespace

ElementDetectionService::ElementDetectionService(
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
    std::shared_ptr<ApplicationServiceProtocol> applicationService)
    : ElementDetectionService(std::move(snapshotManager), std::move(applicationService),
                              std::make_shared<ElementDetectionCache>(cacheTimeToLive),
                              defaultDetachedAXObservationRunner()) {}

ElementDetectionService::ElementDetectionService(
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
    std::shared_ptr<ApplicationServiceProtocol> applicationService,
    std::shared_ptr<ElementDetectionCache> axTreeCache,
    DetachedAXObservationRunner detachedAXObservationRunner, std::string manifestRootURL)
    : logger_("app.tovik.core", "ElementDetectionService"), snapshotManager_(std::move(snapshotManager)),
      windowIdentityService_(std::make_shared<WindowIdentityService>()),
      windowResolver_(orNewApplicationService(std::move(applicationService))),
      axTreeCache_(std::move(axTreeCache)),
      detachedAXObservationRunner_(std::move(detachedAXObservationRunner)),
      webFocusRetryDelay_(ElementDetectionWebFocusRetryDelay::wait),
      manifestRootURL_(std::move(manifestRootURL)) {}

ElementDetectionService::DetachedAXObservationRunner
ElementDetectionService::defaultDetachedAXObservationRunner() {
    return [](const DetachedAXObservationRequest& request) {
        return ElementDetectionTimeoutRunner::runDetached(
            request.processIdentifier, request.expectedProcessStartIdentity,
            request.timing.hardTimeoutSeconds, std::nullopt,
            [request] { return DetachedAXObservationWorker::inspect(request); });
    };
}

std::string ElementDetectionService::defaultManifestRootURL() {
    return platform::fs::physicalHomeDirectory();
}

// ---- Entry points and the detection road -------------------------------------------------------

ElementDetectionResult
ElementDetectionService::detectElements(const platform::Bytes& /*in*/,
                                        const std::optional<std::string>& snapshotId,
                                        const std::optional<WindowContext>& windowContext) {
    return platform::MainActor::run([&] {
        logger_.info("Starting element detection");
        return inspectElements(snapshotId, windowContext, true, false);
    });
}

ElementDetectionResult
ElementDetectionService::inspectElements(const std::optional<std::string>& snapshotId,
                                         const std::optional<WindowContext>& windowContext) {
    return platform::MainActor::run([&] { return inspectElements(snapshotId, windowContext, false, true); });
}

ElementDetectionResult ElementDetectionService::inspectElements(
    const std::optional<std::string>& snapshotId, const std::optional<WindowContext>& windowContext,
    bool preservesRequestedApplicationIdentity, bool allowsApplicationScopedFallback) {
    logger_.info("Starting accessibility tree inspection");
    const std::string id = snapshotId ? *snapshotId : platform::UUID::random().uuidString();
    const RunningApplication application = windowResolver_.resolveApplication(windowContext);
    const ResolvedApplicationIdentity identity =
        resolvedApplicationIdentity(*application, windowContext, preservesRequestedApplicationIdentity);
    // Focusing web content changes the desktop: only that request reads with live handles.
    if (windowContext && windowContext->shouldFocusWebContent == true) {
        const ElementDetectionWindowResolver::WindowResolution resolution =
            windowResolver_.resolveWindow(application, windowContext);
        return inspectActionCapableElements(application, id, *windowContext, identity, resolution);
    }
    return inspectReadOnlyElements(application, id, windowContext, identity, allowsApplicationScopedFallback);
}

// ---- Shared rules -------------------------------------------------------------------------------

ElementDetectionService::ResolvedApplicationIdentity
ElementDetectionService::resolvedApplicationIdentity(const platform::workspace::RunningApplication& of,
                                                     const std::optional<WindowContext>& requested,
                                                     bool preservesRequestedApplicationIdentity) {
    const ElementDetectionWindowResolver::Candidate live = ElementDetectionWindowResolver::candidate(of);
    const ResolvedApplicationIdentity canonical{applicationIdentifier(of), live.bundleIdentifier,
                                                live.bundlePath, live.executablePath};
    if (!preservesRequestedApplicationIdentity)
        return canonical;
    if (!requested)
        return ResolvedApplicationIdentity{canonical.name, canonical.bundleIdentifier, std::nullopt,
                                           std::nullopt};
    // The paths are never copied from the request: it can only ask for them.
    return ResolvedApplicationIdentity{
        requested->applicationName.value_or(canonical.name),
        requested->applicationBundleId ? requested->applicationBundleId : canonical.bundleIdentifier,
        requested->applicationBundlePath ? canonical.bundlePath : std::nullopt,
        requested->applicationExecutablePath ? canonical.executablePath : std::nullopt};
}

WindowContext ElementDetectionService::applicationContext(const ResolvedApplicationIdentity& identity,
                                                          std::int32_t processIdentifier,
                                                          std::uint64_t processStartIdentity) {
    WindowContext context;
    context.applicationName = identity.name;
    context.applicationBundleId = identity.bundleIdentifier;
    context.applicationBundlePath = identity.bundlePath;
    context.applicationExecutablePath = identity.executablePath;
    context.applicationProcessId = processIdentifier;
    context.applicationProcessStartIdentity = processStartIdentity;
    return context;
}

double ElementDetectionService::effectiveAccessibilityTimeout(const std::optional<WindowContext>& context) {
    if (!context || !context->accessibilityTimeoutSeconds ||
        !std::isfinite(*context->accessibilityTimeoutSeconds))
        return defaultAccessibilityTimeoutSeconds;
    const double seconds = *context->accessibilityTimeoutSeconds;
    return seconds <= minimumAccessibilityTimeoutSeconds ? minimumAccessibilityTimeoutSeconds : seconds;
}

bool ElementDetectionService::isCacheableRequest(const std::optional<WindowContext>& context) {
    const AXTraversalBudget budget =
        AXTraversalBudget::normalizedForTraversal(context ? context->traversalBudget : std::nullopt);
    const AXTraversalBudget defaults;
    return budget == defaults && !(context && context->requiresFreshAccessibilityTree == true);
}

double ElementDetectionService::cooperativeDeadlineSeconds(double hardTimeoutSeconds) {
    const double margin = 0.1 * hardTimeoutSeconds;
    const double deadline =
        margin >= 0.01 ? hardTimeoutSeconds - std::min(margin, 0.25) : hardTimeoutSeconds - 0.01;
    return std::max(deadline, 0.001);
}

std::optional<platform::Date> ElementDetectionService::cacheInvalidationWatermark() const {
    if (!snapshotManager_)
        return std::nullopt;
    return snapshotManager_->effectiveImplicitLatestInvalidationWatermark();
}

std::optional<ElementDetectionResult>
ElementDetectionService::gameBridgeResult(const WindowContext& context, const std::string& snapshotId) const {
    return GameBridgeDetectionService::tryDetect(context, snapshotId, manifestRootURL_,
                                                 platform::env::snapshot());
}

} // namespace tovik::automation
