#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"

namespace ulmark {

// The running applications as the workspace lists them, with the filters an automation client
// needs, and the workspace's launch, termination and activation notifications. Bound to the main
// domain (`platform::MainActor`).
namespace RunningApplicationHelper {

using RunningApplication = std::shared_ptr<platform::workspace::RunningApplication>;
using ApplicationHandler = std::function<void(const RunningApplication&)>;

// Which applications `filteredApplications` keeps. The defaults make the accessible set: the
// applications an automation client can address.
struct FilterOptions {
    // Drop applications whose activation policy is prohibited.
    bool excludeProhibitedApps = true;
    // Drop applications without a bundle identifier.
    bool requireBundleIdentifier = true;
    // Drop applications whose process id is 0 or negative.
    bool excludeSystemProcesses = true;
    // Sort by localized name.
    bool sortAlphabetically = true;
    // Keep only the active application.
    bool activeOnly = false;

    friend bool operator==(const FilterOptions&, const FilterOptions&) = default;
};

struct ApplicationInfo {
    std::optional<std::string> name;
    std::optional<std::string> bundleID;
    friend bool operator==(const ApplicationInfo&, const ApplicationInfo&) = default;
};

RunningApplication currentApplication();
std::int32_t currentPID();
RunningApplication frontmostApplication();

// Unfiltered, in the workspace's order.
std::vector<RunningApplication> allApplications();
std::vector<RunningApplication> filteredApplications(const FilterOptions& options);
std::vector<RunningApplication> accessibleApplications();
// The accessible applications (sorted by name) that own at least one on-screen window; empty,
// with an error in the accessibility log, when the window server gives no window list.
std::vector<RunningApplication> accessibleApplicationsWithOnScreenWindows();

// The first listed application with this process id.
RunningApplication runningApplication(std::int32_t pid);
std::vector<RunningApplication> applications(std::string_view withBundleIdentifier);
bool isApplicationRunning(std::string_view bundleID);

// The name is the "AXTitle" of the process's application element; either part may be absent.
ApplicationInfo applicationInfo(std::int32_t for_);
// The localized name, else the bundle identifier, else "App PID <pid>".
std::string displayName(const platform::workspace::RunningApplication& for_);
// Not prohibited, a process id above 0 and a bundle identifier.
bool isAccessible(const platform::workspace::RunningApplication& application);

// Each handler runs on the main queue with the application the notification names. The
// registration lasts until the returned observation is invalidated or dropped.
std::shared_ptr<platform::workspace::Observation> observeApplicationLaunches(ApplicationHandler handler);
std::shared_ptr<platform::workspace::Observation> observeApplicationTerminations(ApplicationHandler handler);
std::shared_ptr<platform::workspace::Observation> observeApplicationActivations(ApplicationHandler handler);

} // namespace RunningApplicationHelper

} // namespace ulmark
