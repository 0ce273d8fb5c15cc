#include "TovikAutomationKit/ElementDetection/ElementDetectionWindowResolver.hpp"

#include <limits>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using ResolverAuthority = ElementDetectionWindowResolver::ApplicationResolutionAuthority;

constexpr std::int64_t largestResolverWindowNumber = std::numeric_limits<std::uint32_t>::max();

std::optional<std::string> standardizedLocation(const std::optional<std::string>& path) {
    if (!path)
        return std::nullopt;
    return platform::fs::standardizedPath(*path);
}

// The catalog entry of exactly that window, read afresh (none for window 0).
std::optional<SystemWindowIdentity> liveCatalogWindowIdentity(std::uint32_t windowID) {
    return SystemIdentityResolver::windowIdentity(windowID);
}

} // namespace

const char* ResolverAuthority::sourceLabel(SelectorKind kind) {
    switch (kind) {
    case SelectorKind::bundlePath:
        return "bundle path";
    case SelectorKind::executablePath:
        return "executable path";
    case SelectorKind::bundleIdentifier:
        return "bundle ID";
    case SelectorKind::name:
        return "application selector";
    }
    return "application selector";
}

ElementDetectionWindowResolver::ElementDetectionWindowResolver(
    std::shared_ptr<ApplicationServiceProtocol> applicationService,
    ExactWindowIdentityProvider exactWindowIdentityProvider,
    ProcessStartIdentityProvider processStartIdentityProvider)
    : logger_("app.tovik.core", "ElementDetectionWindowResolver"),
      applicationService_(std::move(applicationService)),
      windowIdentityService_(std::make_shared<WindowIdentityService>()),
      windowManagementService_(
          std::make_shared<WindowManagementService>(nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
                                                    DesktopOperationLaneCoordinator::shared())),
      exactWindowIdentityProvider_(exactWindowIdentityProvider
                                       ? std::move(exactWindowIdentityProvider)
                                       : ExactWindowIdentityProvider(liveCatalogWindowIdentity)),
      processStartIdentityProvider_(
          processStartIdentityProvider
              ? std::move(processStartIdentityProvider)
              : ProcessStartIdentityProvider(SystemIdentityResolver::processStartIdentity)) {}

ResolverAuthority
ElementDetectionWindowResolver::applicationResolutionAuthority(const std::optional<WindowContext>& for_) {
    if (!for_)
        return ResolverAuthority::frontmost();
    if (for_->applicationProcessId)
        return ResolverAuthority::processIdentifier(*for_->applicationProcessId);
    if (for_->windowID)
        return ResolverAuthority::exactWindow(*for_->windowID);
    if (for_->applicationBundlePath)
        return ResolverAuthority::selector(*for_->applicationBundlePath,
                                           ResolverAuthority::SelectorKind::bundlePath);
    if (for_->applicationExecutablePath)
        return ResolverAuthority::selector(*for_->applicationExecutablePath,
                                           ResolverAuthority::SelectorKind::executablePath);
    if (for_->applicationBundleId)
        return ResolverAuthority::selector(*for_->applicationBundleId,
                                           ResolverAuthority::SelectorKind::bundleIdentifier);
    if (for_->applicationName)
        return ResolverAuthority::selector(*for_->applicationName, ResolverAuthority::SelectorKind::name);
    return ResolverAuthority::frontmost();
}

ElementDetectionWindowResolver::RunningApplication
ElementDetectionWindowResolver::resolveApplication(const std::optional<WindowContext>& windowContext) const {
    const ResolverAuthority authority = applicationResolutionAuthority(windowContext);
    const auto workspace = platform::workspace::backend();
    RunningApplication application = authority.visit(platform::Overloaded{
        [&](const ResolverAuthority::Frontmost&) {
            RunningApplication frontmost = workspace->frontmostApplication();
            if (!frontmost) {
                logger_.error("No frontmost application");
                throw TovikError::operationError("No frontmost application");
            }
            return frontmost;
        },
        [&](const ResolverAuthority::ProcessIdentifier& pid) {
            RunningApplication running = workspace->runningApplication(pid.processIdentifier);
            if (!running) {
                logger_.error("Could not resolve NSRunningApplication for PID: {}", pid.processIdentifier);
                throw TovikError::appNotFound("PID:" + std::to_string(pid.processIdentifier));
            }
            logger_.debug("Resolved application via PID: {}", pid.processIdentifier);
            return running;
        },
        [&](const ResolverAuthority::ExactWindow& window) {
            RunningApplication owner = liveOwner(window.windowID, windowContext);
            if (!owner)
                throw TovikError::windowNotFound("live owner for exact window id " +
                                                 std::to_string(window.windowID));
            return owner;
        },
        [&](const ResolverAuthority::Selector& selector) {
            return resolveRunningApplication(selector.text, ResolverAuthority::sourceLabel(selector.kind));
        },
    });
    if (const auto mismatch = applicationConstraintMismatch(candidate(*application), windowContext))
        throw TovikError::invalidInput("windowContext", *mismatch);
    return application;
}

ElementDetectionWindowResolver::RunningApplication
ElementDetectionWindowResolver::liveOwner(std::int64_t windowID,
                                          const std::optional<WindowContext>& context) const {
    if (windowID < 1 || windowID > largestResolverWindowNumber)
        return nullptr;
    const auto number = platform::narrow<std::uint32_t>(windowID);
    const auto first = exactWindowIdentityProvider_(*number);
    if (!first)
        return nullptr;
    const auto firstStart = processStartIdentityProvider_(first->ownerProcessIdentifier);
    if (!firstStart)
        return nullptr;
    const auto second = exactWindowIdentityProvider_(*number);
    if (!second)
        return nullptr;
    const auto secondStart = processStartIdentityProvider_(second->ownerProcessIdentifier);
    if (!secondStart)
        return nullptr;
    if (first->windowID != *number || second->windowID != *number ||
        first->ownerProcessIdentifier != second->ownerProcessIdentifier ||
        !(first->bounds == second->bounds) || *firstStart != *secondStart)
        return nullptr;
    if (context && context->windowMutationIdentity) {
        const WindowMutationIdentity& receipt = *context->windowMutationIdentity;
        if (receipt.windowID != windowID || receipt.ownerProcessIdentifier != first->ownerProcessIdentifier ||
            receipt.ownerProcessStartIdentity != *firstStart ||
            (receipt.capturedBounds && !(*receipt.capturedBounds == first->bounds)))
            return nullptr;
    }
    RunningApplication owner =
        platform::workspace::backend()->runningApplication(first->ownerProcessIdentifier);
    if (!owner)
        return nullptr;
    logger_.debug("Resolved application via exact window {}, PID: {}", windowID,
                  first->ownerProcessIdentifier);
    return owner;
}

ElementDetectionWindowResolver::RunningApplication
ElementDetectionWindowResolver::resolveRunningApplication(const std::string& identifier,
                                                          const char* source) const {
    logger_.debug("Looking for application via {}: {}", platform::log::Public{std::string(source)},
                  platform::log::Public{identifier});
    const ServiceApplicationInfo info = applicationService_->findApplication(identifier);
    RunningApplication running = platform::workspace::backend()->runningApplication(info.processIdentifier);
    if (!running) {
        logger_.error("Could not get NSRunningApplication for PID: {}", info.processIdentifier);
        throw TovikError::appNotFound(identifier);
    }
    logger_.debug("Resolved application: {}",
                  platform::log::Public{running->localizedName().value_or("unknown")});
    return running;
}

ElementDetectionWindowResolver::Candidate
ElementDetectionWindowResolver::candidate(const platform::workspace::RunningApplication& of) {
    Candidate candidate = ApplicationService::identifierCandidate(of);
    candidate.bundlePath = standardizedLocation(candidate.bundlePath);
    candidate.executablePath = standardizedLocation(candidate.executablePath);
    return candidate;
}

std::optional<std::string>
ElementDetectionWindowResolver::applicationConstraintMismatch(const Candidate& candidate,
                                                              const std::optional<WindowContext>& context) {
    if (!context)
        return std::nullopt;
    if (context->applicationProcessId && *context->applicationProcessId != candidate.processIdentifier)
        return "applicationProcessId contradicts the resolved application";
    if (context->applicationBundleId && candidate.bundleIdentifier != context->applicationBundleId)
        return "applicationBundleId contradicts the resolved application";
    if (context->applicationName &&
        !ApplicationIdentifierMatcher::matches(candidate, *context->applicationName))
        return "applicationName contradicts the resolved application";
    if (context->applicationBundlePath && candidate.bundlePath != context->applicationBundlePath)
        return "applicationBundlePath contradicts the resolved application";
    if (context->applicationExecutablePath && candidate.executablePath != context->applicationExecutablePath)
        return "applicationExecutablePath contradicts the resolved application";
    return std::nullopt;
}

} // namespace tovik::automation
