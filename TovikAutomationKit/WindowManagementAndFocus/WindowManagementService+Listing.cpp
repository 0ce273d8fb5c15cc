/*
 * Turns a window target into a list of windows, an inventory for changes, or the focused window,
 * and searches running applications for a window by part of its title. Listings come from the
 * application service, while title searches for an accessibility element read each application
 * through WindowReadLane. The entry points that list or search do their work inside
 * MainActor::run. A search over many applications tries the frontmost one first and then walks the
 * given list, with both passes sharing one start time for their logged durations.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"

namespace tovik::automation {

namespace {

using platform::MainActor;
using platform::log::Public;
using Inventory = DesktopTargetPlanning::Inventory<ServiceWindowInfo>;

constexpr double kFocusedWindowLookupTimeout = 1.0;

// What one application's windows say of a title, read right here: how many it has (none when
// they could not be read) and the first whose title holds the text, with that title.
struct TitleSearchOfApplication {
    std::optional<std::int64_t> windowCount;
    std::optional<ulmark::Element> match;
    std::optional<std::string> matchTitle;
};

// Walks the windows in the order the application gives them and stops at the first match, so when
// two titles hold the text the earlier window wins. A process that yields no AXApp and one whose
// windows cannot be read both come back with every field empty. Callers that must tell these apart
// have to check the process themselves.
TitleSearchOfApplication titleSearchOf(std::int32_t processIdentifier, const std::string& titleSubstring) {
    TitleSearchOfApplication search;
    const std::optional<ulmark::AXApp> running = ulmark::AXApp::make(processIdentifier);
    if (!running)
        return search;
    const auto windows = running->windows();
    if (!windows)
        return search;
    // Set before any title is looked at, so an application with no windows reports 0 rather than
    // none, and a match still comes with the full count. With 4 windows and a match on the second,
    // the count is 4.
    search.windowCount = static_cast<std::int64_t>(windows->size());
    for (const ulmark::Element& window : *windows) {
        std::optional<std::string> title = window.title();
        if (windowTitleContains(title, titleSubstring)) {
            search.match = window;
            search.matchTitle = std::move(title);
            break;
        }
    }
    return search;
}

// Bridges an optional window to the list result: none becomes an empty list, and a window becomes
// a list of one.
std::vector<ServiceWindowInfo> asList(std::optional<ServiceWindowInfo> window) {
    if (!window)
        return {};
    return {std::move(*window)};
}

} // namespace

// The target kinds differ in how they report nothing found. A blank title, or an application and
// title without a match, gives an empty list, while an index outside the application's list
// throws. The last branch takes every target not matched above it, so a new target kind without
// its own branch would be answered with the frontmost application's window.
std::vector<ServiceWindowInfo> WindowManagementService::listWindows(const WindowTarget& target) {
    return MainActor::run([&]() -> std::vector<ServiceWindowInfo> {
        if (const auto* application = target.as<WindowTarget::Application>())
            return applicationService_->listWindows(application->identifier, std::nullopt).data.windows;
        // A blank title names no window, so no application's windows are even listed for it.
        if (const auto* title = target.as<WindowTarget::Title>())
            return isBlankTarget(title->title) ? std::vector<ServiceWindowInfo>{}
                                               : windowsWithTitleSubstring(title->title);
        if (const auto* index = target.as<WindowTarget::Index>()) {
            std::vector<ServiceWindowInfo> windows =
                applicationService_->listWindows(index->app, std::nullopt).data.windows;
            const auto count = static_cast<std::int64_t>(windows.size());
            // Indexes are zero-based: with 3 windows, 0 to 2 are accepted, and -1 or 3 throws. An
            // application without windows rejects every index. The check must stay ahead of the
            // cast below, because a negative index would turn into a huge unsigned one.
            if (index->index < 0 || index->index >= count)
                throw windowIndexOutOfRange(index->index, count);
            return {std::move(windows[static_cast<std::size_t>(index->index)])};
        }
        if (const auto* appAndTitle = target.as<WindowTarget::ApplicationAndTitle>()) {
            std::vector<ServiceWindowInfo> matches;
            for (ServiceWindowInfo& window :
                 applicationService_->listWindows(appAndTitle->app, std::nullopt).data.windows)
                if (windowTitleContains(window.title, appAndTitle->title))
                    matches.push_back(std::move(window));
            return matches;
        }
        if (const auto* id = target.as<WindowTarget::WindowId>())
            return windowById(id->windowId);
        // The frontmost application's best window, asked for by its process: its name may be
        // another application's too.
        const ServiceApplicationInfo frontmost = applicationService_->getFrontmostApplication();
        return asList(ObservationTargetResolver::bestWindow(
            applicationService_
                ->listWindows("PID:" + platform::text::describe(frontmost.processIdentifier), std::nullopt)
                .data.windows));
    });
}

// Accepts the same targets as listWindows but keeps how complete the listing is. Targets that name
// an application are widened to all of its windows, so an index that listWindows would reject
// raises no range error here.
Inventory WindowManagementService::windowMutationInventory(const WindowTarget& target) {
    return MainActor::run([&]() -> Inventory {
        auto ofApplication = [&](const std::string& identifier) {
            return Inventory::windowOutput(applicationService_->listWindows(identifier, std::nullopt));
        };
        if (const auto* application = target.as<WindowTarget::Application>())
            return ofApplication(application->identifier);
        // The whole application's inventory; the index and the title are not applied.
        if (const auto* index = target.as<WindowTarget::Index>())
            return ofApplication(index->app);
        if (const auto* appAndTitle = target.as<WindowTarget::ApplicationAndTitle>())
            return ofApplication(appAndTitle->app);
        // Marked partial, with the reason as a warning, because the matches are gathered from
        // several application listings. Calling listWindows from here enters MainActor::run a
        // second time, so that call has to stay re-entrant. A blank title gives a partial
        // inventory with no windows.
        if (target.is<WindowTarget::Title>())
            return Inventory::partial(listWindows(target),
                                      {"Global title lookup spans independently bounded application inventories."});
        if (const auto* id = target.as<WindowTarget::WindowId>())
            return Inventory::complete(windowById(id->windowId));
        // The frontmost application's whole inventory, asked for by its process id.
        const ServiceApplicationInfo frontmost = applicationService_->getFrontmostApplication();
        return ofApplication("PID:" + platform::text::describe(frontmost.processIdentifier));
    });
}

// Narrows in two steps: the frontmost application's windows are listed first, then the focused
// window's ID picks one of them. When the process has no running application object, no focused ID
// is found, or the ID is not in the list, the choice falls back to bestWindow over the same list.
std::optional<ServiceWindowInfo> WindowManagementService::getFocusedWindow() {
    return MainActor::run([&]() -> std::optional<ServiceWindowInfo> {
        const ServiceApplicationInfo app = applicationService_->getFrontmostApplication();
        const std::vector<ServiceWindowInfo> windows =
            applicationService_->listWindows("PID:" + platform::text::describe(app.processIdentifier), std::nullopt)
                .data.windows;
        const auto running = platform::workspace::backend()->runningApplication(app.processIdentifier);
        if (!running)
            return ObservationTargetResolver::bestWindow(windows);
        const std::optional<std::uint32_t> focused =
            windowIdentityService_->focusedWindowID(running, kFocusedWindowLookupTimeout);
        if (focused) {
            for (const ServiceWindowInfo& window : windows)
                if (window.windowID == static_cast<std::int64_t>(*focused))
                    return window;
        }
        return ObservationTargetResolver::bestWindow(windows);
    });
}

// ---- Title searches.

double WindowManagementService::secondsSince(platform::Date startTime) {
    return platform::WallClock::system()->now().timeIntervalSince(startTime);
}

std::string WindowManagementService::buildWindowFoundMessage(const std::string& windowTitle,
                                                             const WindowSearchContext& context, double elapsed) {
    return "Found window '" + windowTitle + "' in app '" + context.appName + "'" + " " + "after searching " +
           platform::text::describe(context.searchedApps) + " apps and " +
           platform::text::describe(context.totalWindows) + " windows (" + platform::text::describe(elapsed) + "s)";
}

// Throws when both passes come back empty, so a caller always receives an element on return. The
// two helpers do not enter MainActor themselves and rely on this method having done so.
ulmark::Element WindowManagementService::findWindowByTitle(const std::string& title,
                                                           const std::vector<ServiceApplicationInfo>& in) {
    return MainActor::run([&] {
        logger_.info("Searching for window with title containing: '{}' in {} apps", title,
                     Public{static_cast<std::int64_t>(in.size())});
        const platform::Date startTime = platform::WallClock::system()->now();
        if (std::optional<ulmark::Element> found = findWindowInFrontmostApp(title, in, startTime))
            return std::move(*found);
        if (std::optional<ulmark::Element> found = searchAllApplications(title, in, startTime))
            return std::move(*found);
        throw TovikError::windowNotFound();
    });
}

std::optional<ulmark::Element>
WindowManagementService::findWindowInFrontmostApp(const std::string& titleSubstring,
                                                  const std::vector<ServiceApplicationInfo>& apps,
                                                  platform::Date startTime) {
    // Looks for the frontmost process in the given list, not beyond it: if the caller left that
    // application out, nothing is read and the result is none. Once it has been found and searched
    // without a match, the loop ends.
    for (const ServiceApplicationInfo& app : apps) {
        const auto frontmost = platform::workspace::backend()->frontmostApplication();
        if (!frontmost || frontmost->processIdentifier() != app.processIdentifier)
            continue;
        logger_.debug("Checking frontmost app first: {}", Public{app.name});
        // An application that does not answer in time is left out, as one without the window.
        TitleSearchOfApplication search =
            WindowReadLane::read(app.processIdentifier, WindowReadLane::kOwnerSeconds,
                                 [pid = app.processIdentifier, titleSubstring] { return titleSearchOf(pid, titleSubstring); })
                .value_or(TitleSearchOfApplication{});
        if (search.match) {
            logger_.info("Found window in frontmost app after {}s", Public{secondsSince(startTime)});
            return std::move(search.match);
        }
        break;
    }
    return std::nullopt;
}

std::optional<ulmark::Element>
WindowManagementService::searchAllApplications(const std::string& titleSubstring,
                                               const std::vector<ServiceApplicationInfo>& apps,
                                               platform::Date startTime) {
    std::int64_t searchedApps = 0;
    std::int64_t totalWindows = 0;
    for (const ServiceApplicationInfo& app : apps) {
        // Counted before the name check and the read, so the figure is the position in the list
        // and includes applications passed over. The window total grows only for applications
        // whose windows were read.
        ++searchedApps;
        if (app.name.starts_with("com.apple."))
            continue;
        // Each application's windows and titles are read on its own lane; one that does not answer
        // in time is left out, so that the others are still searched.
        TitleSearchOfApplication search =
            WindowReadLane::read(app.processIdentifier, WindowReadLane::kOwnerSeconds,
                                 [pid = app.processIdentifier, titleSubstring] { return titleSearchOf(pid, titleSubstring); })
                .value_or(TitleSearchOfApplication{});
        if (!search.windowCount)
            continue;
        totalWindows += *search.windowCount;
        // Progress is logged at positions 5, 10 and so on, and only if the application at that
        // position got this far.
        if (searchedApps % 5 == 0)
            logger_.debug("Searched {} apps, {} windows so far ({}s)", Public{searchedApps}, Public{totalWindows},
                          Public{secondsSince(startTime)});
        if (search.match) {
            // The totals include the matching application. If three applications with 2, 4 and 1
            // windows are read and the third matches, the message says 3 apps and 7 windows.
            const WindowSearchContext context{app.name, searchedApps, totalWindows, startTime};
            logger_.info("{}", Public{buildWindowFoundMessage(search.matchTitle.value_or(""), context,
                                                              secondsSince(context.startTime))});
            return std::move(search.match);
        }
    }
    // Also reached with an empty list, reporting 0 apps and 0 windows. The empty result leaves the
    // throwing to findWindowByTitle.
    logger_.error("Window not found after searching {} apps and {} windows ({}s)", Public{searchedApps},
                  Public{totalWindows}, Public{secondsSince(startTime)});
    return std::nullopt;
}

ulmark::Element WindowManagementService::findWindowByTitleInApp(const std::string& title,
                                                                const ServiceApplicationInfo& app) {
    return MainActor::run([&] {
        logger_.info("Searching for window with title containing: '{}' in app: {}", title, Public{app.name});
        // Checked ahead of the search because titleSearchOf returns the same empty result for a
        // missing application as for unreadable windows. This way the missing application gets its
        // own error.
        if (!ulmark::AXApp::make(app.processIdentifier))
            throw TovikError::appNotFound(app.name);
        // The result is used directly, without the fallback to an empty search that the searches
        // over many applications apply, since there is no other application to move on to.
        TitleSearchOfApplication search =
            WindowReadLane::run(app.processIdentifier, WindowReadLane::kOwnerSeconds, "The windows",
                                [pid = app.processIdentifier, title] { return titleSearchOf(pid, title); });
        // Unreadable windows give the plain error. Windows that were read without a match,
        // including a count of 0, reach the last throw, which names the title and the application.
        if (!search.windowCount)
            throw TovikError::windowNotFound();
        if (search.match) {
            logger_.info("Found window '{}' in app '{}'", *search.matchTitle, Public{app.name});
            return std::move(*search.match);
        }
        throw TovikError::windowNotFound("title containing '" + title + "' in app '" + app.name + "'");
    });
}

} // namespace tovik::automation
