#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <exception>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Url.hpp"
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

// How an application is opened.
struct OpenConfiguration {
    bool activates = true;                          // brought to the front
    bool createsNewApplicationInstance = false;     // a new process even when one runs
    bool allowsRunningApplicationSubstitution = true; // a running copy installed elsewhere may answer
    friend bool operator==(const OpenConfiguration&, const OpenConfiguration&) = default;
};

// The running application an open started or found, or the error it ended with (exactly one of
// the two).
using OpenCompletion = std::function<void(std::shared_ptr<RunningApplication> application, std::exception_ptr error)>;

// An open the workspace could not carry out, with the launch services' status codes.
class OpenError : public Error {
public:
    enum class Kind : std::int64_t {
        applicationNotFound = -10814, // no application there, or none for the document or URL
        launchFailed = -10810,        // the application did not come up, or the open was abandoned
    };
    explicit OpenError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return "NSOSStatusErrorDomain"; }
    std::int64_t code() const override { return static_cast<std::int64_t>(kind_); }

private:
    Kind kind_;
};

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

    // Opens the application bundle at `applicationURL` under `configuration`, handing it
    // `documents` when there are any (launching it first when it does not run). The completion
    // runs once, on the main queue, once the process exists (or with the error); an open that
    // cannot even be scheduled (no thread, no memory) throws instead, and its completion never
    // runs. A workspace that cannot open applications fails with
    // OpenError::Kind::applicationNotFound.
    virtual void openApplication(const Url& applicationURL, const std::vector<Url>& documents,
                                 const OpenConfiguration& configuration, OpenCompletion completion);
    // Opens `url` with the default application of its file's extension or of its scheme.
    virtual void openWithDefaultApplication(const Url& url, const OpenConfiguration& configuration,
                                            OpenCompletion completion);
    // The bundle of the application with this identifier; nothing when none is known.
    virtual std::optional<Url> urlForApplication(std::string_view bundleIdentifier);
    // The bundle of the application `openWithDefaultApplication` would open `url` with; nothing
    // when no application opens it (then that open fails without starting anything).
    virtual std::optional<Url> urlForApplicationToOpen(const Url& url);
    // Whether the entry at `path` is a file package: a folder itself (never a link to one) of a
    // type the desktop's applications register as one document, shown and saved whole. A folder
    // whose name merely holds a dot ("archive.2023") is none. A workspace that knows of no
    // package types knows of no packages.
    virtual bool isFilePackage(std::string_view path);
};

} // namespace platform::workspace
