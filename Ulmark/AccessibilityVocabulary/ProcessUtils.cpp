#include "Ulmark/AccessibilityVocabulary/ProcessUtils.hpp"

#include <limits>
#include <memory>
#include <vector>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace ulmark {

namespace {

using Application = std::shared_ptr<platform::workspace::RunningApplication>;

std::string flag(bool value) { return value ? "true" : "false"; }

std::string orText(const std::optional<std::string>& text, const char* absent) { return text ? *text : absent; }

std::string nameOf(const Application& app) { return orText(app->localizedName(), "nil"); }

std::string bundleOf(const Application& app) { return orText(app->bundleIdentifier(), "nil"); }

void logRunningApplications(const std::vector<Application>& apps, const std::string& context) {
    const std::string shownContext = context.empty() ? "" : " " + context;
    for (std::size_t index = 0; index < apps.size(); ++index) {
        const auto& app = apps[index];
        axDebugLog("ProcessUtils: App [" + std::to_string(index) + "]" + shownContext + " - Name: '" + nameOf(app) +
                   "', PID: " + std::to_string(app->processIdentifier()) + ", BundleID: '" + bundleOf(app) +
                   "', Terminated: " + flag(app->isTerminated()));
    }
}

Application firstLive(const std::vector<Application>& apps) {
    for (const auto& app : apps) {
        if (!app->isTerminated())
            return app;
    }
    return nullptr;
}

std::optional<std::int32_t> pidForFocusedApp(const std::string& identifier) {
    if (identifier != "focused")
        return std::nullopt;
    axDebugLog("ProcessUtils: Identifier is 'focused'., Checking frontmost application.");
    const auto app = platform::workspace::backend()->frontmostApplication();
    if (!app) {
        axWarningLog("ProcessUtils: NSWorkspace.shared.frontmostApplication returned nil.");
        return std::nullopt;
    }
    axDebugLog("ProcessUtils: Frontmost app is '" + nameOf(app) + "', PID: " + std::to_string(app->processIdentifier()) +
               ", BundleID: " + bundleOf(app) + ", Terminated: " + flag(app->isTerminated()));
    return app->processIdentifier();
}

std::optional<std::int32_t> pidByBundleIdentifier(const std::string& identifier) {
    axDebugLog("ProcessUtils: Trying by bundle identifier '" + identifier + "'.");
    const auto apps = platform::workspace::backend()->runningApplications(identifier);
    if (apps.empty()) {
        axDebugLog("ProcessUtils: No applications found for bundle identifier '" + identifier + "'.");
        return std::nullopt;
    }
    axDebugLog("ProcessUtils: Found " + std::to_string(apps.size()) + " app(s) by bundle ID '" + identifier + "'.");
    logRunningApplications(apps, "");
    if (const auto app = firstLive(apps)) {
        axDebugLog("ProcessUtils: Using first non-terminated app found by bundle ID, '" + nameOf(app) +
                   "' (PID: " + std::to_string(app->processIdentifier()) + ")");
        return app->processIdentifier();
    }
    axDebugLog("ProcessUtils: All apps found by bundle ID '" + identifier + "' are terminated.");
    return std::nullopt;
}

std::optional<std::int32_t> pidByLocalizedName(const std::string& identifier) {
    axDebugLog("ProcessUtils: Trying by localized name (case-insensitive) '" + identifier + "'.");
    const auto apps = platform::workspace::backend()->runningApplications();
    axDebugLog("ProcessUtils: pidByLocalizedName - NSWorkspace.shared.runningApplications returned, " +
               std::to_string(apps.size()) + " total apps.");
    const std::string target = platform::text::lowercased(identifier);
    for (std::size_t index = 0; index < apps.size(); ++index) {
        const auto& app = apps[index];
        const auto name = app->localizedName();
        const bool terminated = app->isTerminated();
        axDebugLog("ProcessUtils: pidByLocalizedName - Checking app [" + std::to_string(index) + "], '" +
                   orText(name, "NIL_NAME") + "' (Terminated: " + flag(terminated) +
                   "), BundleID: " + orText(app->bundleIdentifier(), "NIL_BID") + " against target '" + identifier + "'");
        if (!terminated && name && platform::text::lowercased(*name) == target) {
            axDebugLog("ProcessUtils: Found non-terminated app by localized name (in loop), '" + *name +
                       "' (PID: " + std::to_string(app->processIdentifier()) + "), BundleID: '" + bundleOf(app) + "'");
            return app->processIdentifier();
        }
    }
    axDebugLog("ProcessUtils: No non-terminated app found matching localized name '" + identifier +
               "', Original filter logic skipped as redundant");
    return std::nullopt;
}

std::string expandingTilde(const std::string& path) {
    if (path.empty() || path.front() != '~')
        return path;
    // Only "~" and "~/..." name this user's home; "~name" is left as it is.
    if (path.size() > 1 && path[1] != '/')
        return path;
    const auto home = platform::env::get("HOME");
    if (!home)
        return path;
    return *home + path.substr(1);
}

std::optional<std::int32_t> pidForResolvedBundleID(const std::string& bundleID, const std::string& path) {
    const auto apps = platform::workspace::backend()->runningApplications(bundleID);
    if (apps.empty()) {
        axDebugLog("ProcessUtils: No running apps match resolved bundle '" + bundleID + "' from path '" + path + "'");
        return std::nullopt;
    }
    logRunningApplications(apps, "resolved bundle lookup");
    if (const auto app = firstLive(apps)) {
        axDebugLog("ProcessUtils: Selected non-terminated app '" + nameOf(app) +
                   "', PID: " + std::to_string(app->processIdentifier()) + ", BundleID: " + bundleOf(app));
        return app->processIdentifier();
    }
    axWarningLog("ProcessUtils: All apps for bundle '" + bundleID + "' (resolved from path '" + path +
                 "') are terminated.");
    return std::nullopt;
}

std::optional<std::int32_t> pidByPath(const std::string& identifier) {
    axDebugLog("ProcessUtils: Trying by path '" + identifier + "'.");
    const std::string path = expandingTilde(identifier);
    // The workspace answers only for a bundle that exists at the path and has an identifier.
    if (const auto bundleID = platform::workspace::backend()->bundleIdentifier(path)) {
        axDebugLog("ProcessUtils: Path '" + path + "' resolved to bundle '" + *bundleID +
                   "', Looking up running apps with this bundle ID");
        return pidForResolvedBundleID(*bundleID, path);
    }
    axDebugLog("ProcessUtils: Identifier '" + identifier + "' is not a valid file path, Bundle info could not be read");
    return std::nullopt;
}

// A signed 32-bit decimal: an optional sign, then digits and nothing else.
std::optional<std::int32_t> parsedPID(const std::string& text) {
    const std::optional<std::int64_t> value = parseWholeInteger(text);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

std::optional<std::int32_t> pidByPIDString(const std::string& identifier) {
    axDebugLog("ProcessUtils: Trying by interpreting '" + identifier + "' as a PID string.");
    const auto parsed = parsedPID(identifier);
    if (!parsed)
        return std::nullopt;
    const auto app = platform::workspace::backend()->runningApplication(*parsed);
    if (app && !app->isTerminated()) {
        axDebugLog("ProcessUtils: Found non-terminated app by PID string '" + identifier + "', '" + nameOf(app) +
                   "', PID: " + std::to_string(app->processIdentifier()) + ", BundleID: '" + bundleOf(app) + "'");
        return *parsed;
    }
    if (platform::workspace::backend()->runningApplication(*parsed))
        axDebugLog("ProcessUtils: String '" + identifier + "' is a PID, but the app is terminated.");
    else
        axDebugLog("ProcessUtils: String '" + identifier + "' looked like a PID, but no running application found for it.");
    return std::nullopt;
}

} // namespace

std::optional<std::int32_t> pid(std::string_view appIdentifier) {
    const std::string identifier(appIdentifier);
    axDebugLog("ProcessUtils: Attempting to find PID for identifier: '" + identifier + "'");
    for (const auto step : {pidForFocusedApp, pidByBundleIdentifier, pidByLocalizedName, pidByPath, pidByPIDString}) {
        if (const auto found = step(identifier))
            return found;
    }
    axWarningLog("ProcessUtils: PID not found for identifier: '" + identifier + "'");
    return std::nullopt;
}

std::optional<std::string> getParentProcessName() {
    const std::int32_t parent = platform::process::backend()->parentOfCurrentProcess();
    axDebugLog("ProcessUtils: Parent PID is " + std::to_string(parent) + ".");
    const auto app = parent > 0 ? platform::workspace::backend()->runningApplication(parent) : nullptr;
    if (!app) {
        axWarningLog("ProcessUtils: Could not get NSRunningApplication for parent PID " + std::to_string(parent) + ".");
        return std::nullopt;
    }
    axDebugLog("ProcessUtils: Parent app is '" + nameOf(app) + "', BundleID: '" + bundleOf(app) + "'");
    if (auto name = app->localizedName())
        return name;
    return app->bundleIdentifier();
}

} // namespace ulmark
