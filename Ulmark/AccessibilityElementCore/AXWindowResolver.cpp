/*
 * Finds accessibility windows by window-server id and the reverse, and describes a window from the
 * server's record. Whatever an application must answer itself goes through a bounded read, so each
 * such question ends with an answer or a failure. Searching by id asks the server for the owner
 * first and falls back to every running application; both ways end in one helper that lists a
 * process's windows and compares their ids. Descriptions come from the server's row, with defaults
 * for missing values, and only the names are asked of the owner.
 */
#include "Ulmark/AccessibilityElementCore/AXWindowResolver.hpp"

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"
#include "Ulmark/AccessibilityElementCore/WindowInfoHelper.hpp"

namespace ulmark {

namespace {

namespace cg = platform::cg;

// Null when the key is absent. The pointer leads into `info` and is valid only as long as that is.
const platform::Value* entryValue(const WindowInfoHelper::WindowInfo& info, std::string_view key) {
    const auto found = info.find(std::string(key));
    return found == info.end() ? nullptr : &found->second;
}

// A request that failed and an empty list mean the same to callers: the server knows no such
// window.
std::optional<WindowInfoHelper::WindowInfo> onlyWindow(std::uint32_t windowID) {
    const auto list = WindowInfoHelper::getWindowInfoList(cg::kCGWindowListOptionIncludingWindow, windowID);
    if (!list || list->empty())
        return std::nullopt;
    return list->front();
}

std::optional<std::int32_t> ownerOf(const WindowInfoHelper::WindowInfo& info) {
    const auto* owner = entryValue(info, cg::kCGWindowOwnerPID);
    const auto pid = owner != nullptr ? owner->int64Value() : std::nullopt;
    // Checked before narrowing: 4294967301 (2^32 + 5) would otherwise become 5 and name another
    // process.
    if (!pid || *pid < INT32_MIN || *pid > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(*pid);
}

// Null when no running application has the pid, which includes the 0 recorded for an unknown
// owner.
AXWindowResolver::Application runningApplication(std::int32_t pid) {
    for (auto& application : platform::workspace::backend()->runningApplications()) {
        if (application->processIdentifier() == pid)
            return application;
    }
    return nullptr;
}

// The names an application gives of itself.
struct ApplicationNames {
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleIdentifier;
};

} // namespace

AXWindowResolver::AXWindowResolver() : logger_("app.tovik.ulmark", "AXWindowResolver") {}

std::optional<std::uint32_t> AXWindowResolver::windowID(const platform::ax::ElementRef& element) const {
    // A message to the window's process: bounded by its messaging time-out, and when that passes
    // it fails as the platform's call does then.
    const auto result =
        BoundedApplicationRead::run(element.pid(), BoundedApplicationRead::budget(element),
                                    [backend = platform::ax::backend(), element] { return backend->getWindow(element); })
            .value_or(platform::ax::Result<std::uint32_t>{platform::ax::error::cannotComplete, std::nullopt});
    // The value is optional even beside a success code, so both are checked before it is used.
    if (result.error == platform::ax::error::success && result.value)
        return *result.value;
    // A read that ran out of time arrives here as well, with cannotComplete in place of the
    // application's answer.
    logger_.error("Failed to get window ID from AXUIElement, error: {}", result.error);
    return std::nullopt;
}

std::optional<std::uint32_t> AXWindowResolver::windowID(const Element& element) const {
    return windowID(element.underlyingElement);
}

// One bounded read fetches the window list, then each window's id is a bounded read of its own. A
// list that did not come in time and one that could not be read both end as nothing.
std::optional<Element> AXWindowResolver::windowWithID(std::int32_t pid, std::uint32_t id) const {
    const Element application(platform::ax::backend()->createApplication(pid));
    const auto windows =
        BoundedApplicationRead::run(pid, BoundedApplicationRead::budget(application.underlyingElement),
                                    [application] { return application.windows(); })
            .value_or(std::nullopt);
    if (!windows)
        return std::nullopt;
    for (const auto& window : *windows) {
        // An empty id equals no number, so a window whose id cannot be read is logged, passed
        // over, and the search goes on.
        if (windowID(window) == id)
            return window;
    }
    return std::nullopt;
}

std::optional<Element> AXWindowResolver::findWindow(std::uint32_t id, const Application& application) const {
    // Guards the dereference below, as the shared pointer may be empty.
    if (!application)
        return std::nullopt;
    return windowWithID(application->processIdentifier(), id);
}

std::optional<std::pair<Element, AXWindowResolver::Application>> AXWindowResolver::findWindow(std::uint32_t id) const {
    // The short way: with the owner known, only one process is asked for its windows. If any step
    // fails (no record, no valid pid, owner not running, no matching window), control falls
    // through to the scan.
    if (const auto info = onlyWindow(id)) {
        if (const auto owner = ownerOf(*info)) {
            if (auto application = runningApplication(*owner)) {
                if (auto window = findWindow(id, application))
                    return std::pair{std::move(*window), std::move(application)};
            }
        }
    }
    // Asks the applications in turn and stops at the first match. An owner already asked above is
    // not left out.
    for (auto& application : platform::workspace::backend()->runningApplications()) {
        if (auto window = windowWithID(application->processIdentifier(), id))
            return std::pair{std::move(*window), std::move(application)};
    }
    return std::nullopt;
}

// Only a window the server does not list gives nothing; a missing or mistyped entry falls back to
// a default, and the rest of the record stands.
std::optional<AXWindowResolver::WindowInfo> AXWindowResolver::windowInfo(std::uint32_t id) const {
    const auto info = onlyWindow(id);
    if (!info)
        return std::nullopt;
    WindowInfo record;
    record.windowID = id;
    // An entry that is not a string is treated like a missing one, leaving the title absent.
    if (const auto* name = entryValue(*info, cg::kCGWindowName); name != nullptr && name->stringValue() != nullptr)
        record.title = *name->stringValue();
    record.ownerPID = ownerOf(*info).value_or(0);
    if (const auto* layer = entryValue(*info, cg::kCGWindowLayer))
        record.layer = layer->int64Value().value_or(0);
    if (const auto* alpha = entryValue(*info, cg::kCGWindowAlpha))
        record.alpha = alpha->doubleValue().value_or(1.0);
    if (const auto* bounds = entryValue(*info, cg::kCGWindowBounds)) {
        // Each number defaults by itself: with X 1, Y 2 and Height 4 but no Width, the bounds
        // become (1, 2, 0, 4).
        const auto number = [&](std::string_view key) {
            const auto* value = bounds->find(key);
            return value != nullptr ? value->doubleValue().value_or(0) : 0.0;
        };
        record.bounds = platform::Rect(number("X"), number("Y"), number("Width"), number("Height"));
    }
    // An owner that is not running is not asked for anything, and its pid stays in the record.
    if (const auto application = runningApplication(record.ownerPID)) {
        // Names the application does not give in time are left absent, as for an owner that
        // is not running.
        const auto names = BoundedApplicationRead::run(record.ownerPID, BoundedApplicationRead::budget(),
                                                        [application] {
                                                            // Both names are read in one call and share one
                                                            // budget, so a time-out leaves both absent. The
                                                            // closure holds its own shared pointer, which keeps
                                                            // the application object alive while it runs.
                                                            return ApplicationNames{application->localizedName(),
                                                                                    application->bundleIdentifier()};
                                                        })
                               .value_or(ApplicationNames{});
        record.applicationName = names.localizedName;
        record.bundleIdentifier = names.bundleIdentifier;
    }
    return record;
}

// Builds the whole record, names included, so a hung owner can delay the answer; names that time
// out do not change it.
bool AXWindowResolver::windowExists(std::uint32_t id) const { return windowInfo(id).has_value(); }

} // namespace ulmark
