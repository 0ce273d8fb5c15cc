#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"

namespace platform::workspace {

#define WORKSPACE_NOTIFICATION_CASES(X)                                                                      \
    X(didLaunchApplication, "NSWorkspaceDidLaunchApplicationNotification")                                   \
    X(didTerminateApplication, "NSWorkspaceDidTerminateApplicationNotification")                             \
    X(didActivateApplication, "NSWorkspaceDidActivateApplicationNotification")
PLATFORM_ENUM(Notification, WORKSPACE_NOTIFICATION_CASES)
#undef WORKSPACE_NOTIFICATION_CASES

using ApplicationHandler = std::function<void(const std::shared_ptr<RunningApplication>&)>;
using ApplicationList = std::vector<std::shared_ptr<RunningApplication>>;

// The workspace: running applications and their notifications.
class Backend {
public:
    virtual ~Backend() = default;

    // In a stable order (launch order).
    virtual ApplicationList runningApplications() = 0;
    virtual std::shared_ptr<RunningApplication> frontmostApplication() = 0;
    // The running application with this process id; none when no running application has it.
    virtual std::shared_ptr<RunningApplication> runningApplication(std::int32_t pid) = 0;
    virtual ApplicationList runningApplications(std::string_view bundleIdentifier) = 0;
    // This process.
    virtual std::shared_ptr<RunningApplication> currentApplication() = 0;

    // The handler is called on the main queue with the application the notification carries.
    virtual std::shared_ptr<Observation> addNotificationHandler(Notification notification,
                                                                ApplicationHandler handler) = 0;
    // The handler is called at once with the current list, then after every change of the list,
    // on the thread that made the change.
    virtual std::shared_ptr<Observation> observeRunningApplications(
        std::function<void(const ApplicationList&)> handler) = 0;

    // The bundle identifier of the bundle at a path; nothing when there is no bundle there or it
    // has none.
    virtual std::optional<std::string> bundleIdentifier(std::string_view bundlePath) = 0;
    // Opens a URL (a system-settings page); whether the open was accepted.
    virtual bool openURL(std::string_view url) = 0;
};

} // namespace platform::workspace
