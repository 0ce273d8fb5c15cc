#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

namespace tovik::automation {

namespace {

using platform::MainActor;

std::shared_ptr<ApplicationServiceProtocol> orDefault(std::shared_ptr<ApplicationServiceProtocol> service) {
    if (service)
        return service;
    return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                std::make_shared<NoopAutomationFeedbackClient>());
}

} // namespace

WindowManagementService::WindowManagementService(
    std::shared_ptr<ApplicationServiceProtocol> applicationService,
    std::shared_ptr<AutomationFeedbackClient> feedbackClient,
    DesktopOperationLaneCoordinator& operationLaneCoordinator)
    : windowIdentityService_(std::make_shared<WindowIdentityService>()),
      cgInfoLookup_(windowIdentityService_), logger_("app.tovik.core", "WindowManagementService"),
      feedbackClient_(std::move(feedbackClient)), operationLaneCoordinator_(operationLaneCoordinator) {
    applicationService_ = orDefault(std::move(applicationService));
    connectFeedbackUnlessInsideHostApplication(*feedbackClient_, logger_);
}

WindowManagementService::WindowManagementService(
    std::shared_ptr<ApplicationServiceProtocol> applicationService,
    std::shared_ptr<AutomationFeedbackClient> feedbackClient)
    : WindowManagementService(std::move(applicationService), std::move(feedbackClient),
                              DesktopOperationLaneCoordinator::shared()) {}

// ---- Layering: a target alone is pinned first; a pinned form runs its action result.

void WindowManagementService::closeWindow(const WindowTarget& target) {
    MainActor::run([&] {
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        closeWindow(pinned.target, pinned.identity, false);
    });
}

void WindowManagementService::closeWindow(const WindowTarget& target, bool allowForegroundFallback) {
    MainActor::run([&] {
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        closeWindow(pinned.target, pinned.identity, allowForegroundFallback);
    });
}

void WindowManagementService::closeWindow(const WindowTarget& target,
                                          const WindowMutationIdentity& expectedIdentity,
                                          bool allowForegroundFallback) {
    MainActor::run([&] { closeWindowActionResult(target, expectedIdentity, allowForegroundFallback); });
}

void WindowManagementService::minimizeWindow(const WindowTarget& target) {
    MainActor::run([&] {
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        minimizeWindow(pinned.target, pinned.identity);
    });
}

void WindowManagementService::minimizeWindow(const WindowTarget& target,
                                             const WindowMutationIdentity& expectedIdentity) {
    MainActor::run([&] { minimizeWindowActionResult(target, expectedIdentity); });
}

void WindowManagementService::restoreWindow(const WindowTarget& target) {
    MainActor::run([&] {
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        restoreWindow(pinned.target, pinned.identity);
    });
}

void WindowManagementService::restoreWindow(const WindowTarget& target,
                                            const WindowMutationIdentity& expectedIdentity) {
    MainActor::run([&] { restoreWindowActionResult(target, expectedIdentity); });
}

void WindowManagementService::maximizeWindow(const WindowTarget& target) {
    MainActor::run([&] {
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        maximizeWindow(pinned.target, pinned.identity);
    });
}

void WindowManagementService::maximizeWindow(const WindowTarget& target,
                                             const WindowMutationIdentity& expectedIdentity) {
    MainActor::run([&] { maximizeWindowActionResult(target, expectedIdentity); });
}

std::optional<DesktopActionOutcome>
WindowManagementService::closeWindowWithOutcome(const WindowTarget& target,
                                                const WindowMutationIdentity& expectedIdentity) {
    return MainActor::run([&] { return closeWindowActionResult(target, expectedIdentity, false).outcome; });
}

std::optional<DesktopActionOutcome>
WindowManagementService::minimizeWindowWithOutcome(const WindowTarget& target,
                                                   const WindowMutationIdentity& expectedIdentity) {
    return MainActor::run([&] { return minimizeWindowActionResult(target, expectedIdentity).outcome; });
}

std::optional<DesktopActionOutcome>
WindowManagementService::restoreWindowWithOutcome(const WindowTarget& target,
                                                  const WindowMutationIdentity& expectedIdentity) {
    return MainActor::run([&] { return restoreWindowActionResult(target, expectedIdentity).outcome; });
}

std::optional<DesktopActionOutcome>
WindowManagementService::maximizeWindowWithOutcome(const WindowTarget& target,
                                                   const WindowMutationIdentity& expectedIdentity) {
    return MainActor::run([&] { return maximizeWindowActionResult(target, expectedIdentity).outcome; });
}

DesktopActionResult<>
WindowManagementService::closeWindowActionResult(const WindowTarget& target,
                                                 const WindowMutationIdentity& expectedIdentity,
                                                 bool allowForegroundFallback) {
    if (allowForegroundFallback)
        return closeWindowWithForegroundFallbackResult(target, expectedIdentity);
    return pinnedWindowActionResult("close window", expectedIdentity,
                                    [&] { return backgroundCloseInLanes(target, expectedIdentity); });
}

// ---- Shared rules.

// The shared blank rule: a text that is empty once trimmed names no window, however many titles
// hold a space.
bool WindowManagementService::titleMatches(const std::optional<std::string>& title, const std::string& text) {
    return windowTitleContains(title, text);
}

TovikError WindowManagementService::windowIndexOutOfRange(std::int64_t index, std::int64_t count) {
    // An empty list reads "0--1": the range of the count as it stands.
    return TovikError::invalidInput("windowIndex: Index " + platform::text::describe(index) +
                                    " is out of range. Available windows: 0-" +
                                    platform::text::describe(count - 1));
}

std::string WindowManagementService::describeBounds(const platform::Rect& bounds) {
    using platform::text::describe;
    return "(" + describe(bounds.origin.x) + ", " + describe(bounds.origin.y) + ", " +
           describe(bounds.size.width) + ", " + describe(bounds.size.height) + ")";
}

std::optional<std::uint32_t> WindowManagementService::windowServerID(std::int64_t windowID) {
    if (windowID < 1)
        return std::nullopt;
    return platform::narrow<std::uint32_t>(windowID);
}

} // namespace tovik::automation
