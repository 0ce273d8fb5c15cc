#include "Ulmark/AccessibilityElementCore/RunningApplicationHelper.hpp"

#include <unistd.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/OnScreenWindowList.hpp"

namespace ulmark::RunningApplicationHelper {

namespace {

using platform::workspace::ActivationPolicy;

void requireMainActor() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "running applications are read on the main actor");
}

std::shared_ptr<platform::workspace::Observation> observe(platform::workspace::Notification notification,
                                                          ApplicationHandler handler) {
    requireMainActor();
    return platform::workspace::backend()->addNotificationHandler(
        notification, [handler = std::move(handler)](const RunningApplication& application) {
            // A notification that names no application has nothing to hand on.
            if (application) handler(application);
        });
}

} // namespace

RunningApplication currentApplication() {
    requireMainActor();
    return platform::workspace::backend()->currentApplication();
}

std::int32_t currentPID() {
    return *platform::narrow<std::int32_t>(::getpid());
}

RunningApplication frontmostApplication() {
    requireMainActor();
    return platform::workspace::backend()->frontmostApplication();
}

std::vector<RunningApplication> allApplications() {
    requireMainActor();
    return platform::workspace::backend()->runningApplications();
}

std::vector<RunningApplication> filteredApplications(const FilterOptions& options) {
    std::vector<RunningApplication> applications = allApplications();
    const auto dropIf = [&applications](auto&& predicate) {
        std::erase_if(applications, [&](const RunningApplication& application) { return predicate(*application); });
    };
    if (options.excludeProhibitedApps) {
        dropIf([](const auto& app) { return app.activationPolicy() == ActivationPolicy::prohibited; });
    }
    if (options.requireBundleIdentifier) {
        dropIf([](const auto& app) { return !app.bundleIdentifier().has_value(); });
    }
    if (options.excludeSystemProcesses) {
        dropIf([](const auto& app) { return app.processIdentifier() < 1; });
    }
    if (options.activeOnly) {
        dropIf([](const auto& app) { return !app.isActive(); });
    }
    if (options.sortAlphabetically) {
        // Each name is read once: a name read live could change between two comparisons.
        std::vector<std::pair<std::string, RunningApplication>> named;
        named.reserve(applications.size());
        for (auto& application : applications) {
            named.emplace_back(application->localizedName().value_or(""), std::move(application));
        }
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            return platform::text::canonicalCompare(a.first, b.first) == std::strong_ordering::less;
        });
        applications.clear();
        for (auto& entry : named) applications.push_back(std::move(entry.second));
    }
    return applications;
}

std::vector<RunningApplication> accessibleApplications() {
    return filteredApplications(FilterOptions{});
}

std::vector<RunningApplication> accessibleApplicationsWithOnScreenWindows() {
    requireMainActor();
    const auto windows = detail::onScreenWindowList();
    if (!windows) {
        axErrorLog("RunningApplicationHelper: Failed to get CGWindowListCopyWindowInfo");
        return {};
    }
    std::set<std::int32_t> owners;
    for (const platform::Value& window : *windows) {
        if (auto owner = detail::windowOwnerPID(window)) owners.insert(*owner);
    }
    std::vector<RunningApplication> applications = accessibleApplications();
    std::erase_if(applications, [&owners](const RunningApplication& application) {
        return !owners.contains(application->processIdentifier());
    });
    return applications;
}

RunningApplication runningApplication(std::int32_t pid) {
    for (auto& application : allApplications()) {
        if (application->processIdentifier() == pid) return application;
    }
    return nullptr;
}

std::vector<RunningApplication> applications(std::string_view withBundleIdentifier) {
    requireMainActor();
    return platform::workspace::backend()->runningApplications(withBundleIdentifier);
}

bool isApplicationRunning(std::string_view bundleID) {
    return !applications(bundleID).empty();
}

ApplicationInfo applicationInfo(std::int32_t for_) {
    requireMainActor();
    const Element application(platform::ax::backend()->createApplication(for_));
    ApplicationInfo info;
    info.name = application.attribute(Attribute<std::string>::title());
    if (auto running = runningApplication(for_)) info.bundleID = running->bundleIdentifier();
    return info;
}

std::string displayName(const platform::workspace::RunningApplication& for_) {
    if (auto name = for_.localizedName()) return *name;
    if (auto bundleIdentifier = for_.bundleIdentifier()) return *bundleIdentifier;
    return fmt::format("App PID {}", for_.processIdentifier());
}

bool isAccessible(const platform::workspace::RunningApplication& application) {
    return application.activationPolicy() != ActivationPolicy::prohibited && application.processIdentifier() > 0 &&
           application.bundleIdentifier().has_value();
}

std::shared_ptr<platform::workspace::Observation> observeApplicationLaunches(ApplicationHandler handler) {
    return observe(platform::workspace::Notification::didLaunchApplication, std::move(handler));
}

std::shared_ptr<platform::workspace::Observation> observeApplicationTerminations(ApplicationHandler handler) {
    return observe(platform::workspace::Notification::didTerminateApplication, std::move(handler));
}

std::shared_ptr<platform::workspace::Observation> observeApplicationActivations(ApplicationHandler handler) {
    return observe(platform::workspace::Notification::didActivateApplication, std::move(handler));
}

} // namespace ulmark::RunningApplicationHelper
