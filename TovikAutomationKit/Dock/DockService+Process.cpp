#include <chrono>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/UTType.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/Dock/DockService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ProcessExitWait.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string dockEscapedPath(const std::string& path) {
    // "&" first, so the entities written after it stay as written.
    std::string escaped = replacedAll(path, "&", "&amp;");
    escaped = replacedAll(std::move(escaped), "<", "&lt;");
    escaped = replacedAll(std::move(escaped), ">", "&gt;");
    escaped = replacedAll(std::move(escaped), "\"", "&quot;");
    return replacedAll(std::move(escaped), "'", "&apos;");
}

} // namespace

std::string DockService::validatedDockItemPath(const std::string& path) {
    if (platform::text::trimmingWhitespacesAndNewlines(path).empty())
        throw TovikError::invalidInput("Dock path must not be empty");
    if (!path.starts_with("/"))
        throw TovikError::invalidInput("Dock path must be an absolute filesystem path");
    if (platform::text::containsControlCharacter(path))
        throw TovikError::invalidInput("Dock path must not contain control characters");
    return path;
}

std::string DockService::dockPlistKey(const std::string& forPath) {
    try {
        const std::string resolved = platform::fs::resolvingSymlinksInPath(forPath);
        if (platform::fs::statusFollowingLinks(resolved).type != platform::fs::FileType::directory)
            return "persistent-apps";
        const auto bundleType = platform::UTType::make("com.apple.application-bundle");
        const auto dot = resolved.find_last_of("./");
        const auto type = dot != std::string::npos && resolved[dot] == '.'
                              ? platform::UTType::fromFilenameExtension(resolved.substr(dot + 1))
                              : std::nullopt;
        return type && bundleType && type->conforms(*bundleType) ? "persistent-apps" : "persistent-others";
    } catch (const platform::Error&) {
        return "persistent-apps";
    }
}

std::string DockService::dockTileFragment(const std::string& path) {
    const std::vector<std::string> lines = {
        "<dict>",
        "    <key>tile-data</key>",
        "    <dict>",
        "        <key>file-data</key>",
        "        <dict>",
        "            <key>_CFURLString</key>",
        "            <string>" + dockEscapedPath(path) + "</string>",
        "            <key>_CFURLStringType</key>",
        "            <integer>0</integer>",
        "        </dict>",
        "    </dict>",
        "</dict>",
    };
    std::string fragment;
    for (const auto& line : lines)
        fragment += (fragment.empty() ? "" : "\n") + line;
    return fragment;
}

DockProcessCommand DockService::dockDefaultsWriteCommand(const std::string& forPath,
                                                         const std::string& domain) {
    return {"/usr/bin/defaults",
            {"write", domain, dockPlistKey(forPath), "-array-add", dockTileFragment(forPath)},
            "Failed to add item to Dock"};
}

DockProcessCommand DockService::dockRestartCommand() {
    return {"/usr/bin/killall", {"Dock"}, "Failed to restart Dock after adding item"};
}

void DockService::runProcess(const DockProcessCommand& command, double timeoutSeconds) {
    // Standard output is of no use and is not piped; standard input stays /dev/null.
    const auto child =
        platform::process::childRunner()->launch({command.executable, command.arguments, false, false, true});
    waitForProcessExit(*child, timeoutSeconds);
    const auto termination = child->exit()->wait(platform::Deadline::after(std::chrono::nanoseconds(0)));
    if (termination && termination->status == 0 &&
        termination->reason == platform::process::Termination::Reason::exit)
        return;
    const auto bytes = child->standardError();
    std::string text(bytes.begin(), bytes.end());
    if (!platform::text::isValidUTF8(text))
        text = "Unknown error";
    throw TovikError::operationError(command.failureMessage + ": " + text);
}

void DockService::removeFromDockImpl(const std::string& appName, const std::shared_ptr<DispatchGate>& gate) const {
    const ulmark::Element element = findDockElement(appName);
    try {
        // The caller that stopped waiting has answered already; nothing goes out after it.
        if (gate)
            gate->pass();
        (void)ActionInputDriver().tryRightClick(AutomationElement(element));
        clickContextMenuItem("Remove from Dock", element, gate);
    } catch (...) {
        throw TovikError::operationError("Failed to remove '" + appName + "' from Dock: " +
                                         platform::localizedDescriptionOf(std::current_exception()));
    }
}

} // namespace tovik::automation
