/*
 * Finds status items as windows of the window server, turns them into MenuExtraInfo records and
 * proves whether such a record can be clicked through its own window. getMenuBarItemsViaWindows
 * drives the listing: it reads the display bounds once, tries the helper program, and without a
 * result from it joins the per-id listings with the public window list. Window ids from these
 * sources pass through makeMenuExtra, which drops windows that are no status items.
 * menuBarWindowRoute then compares a record with a live window and a mutation identity before it
 * gives a click point. Only the set of routable layers is kept between calls.
 */
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <set>

#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ProcessExitWait.hpp"
#include "TovikAutomationKit/Menus/MenuBarWindowServer.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;

std::optional<double> windowInfoNumber(const platform::Value& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    return value != nullptr ? value->doubleValue() : std::nullopt;
}

// Gives a copy of the text, so the result stays valid after the dictionary is gone. A missing key
// and a value that is not text both give nothing.
std::optional<std::string> windowInfoText(const platform::Value& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    const auto* text = value != nullptr ? value->stringValue() : nullptr;
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

// A file that nobody but its owner (this user or root) can have replaced: not a link, and in a
// directory with the same rules.
bool isTrustedFileStatus(const platform::fs::FileStatus& status, platform::fs::FileType type) {
    platform::fs::FileRequirements requirements;
    requirements.type = type;
    // These are the write bits of group and others: mode 0755 has neither, while 0775 has the
    // group's bit.
    requirements.forbiddenPermissions = 022;
    const std::uint32_t owner = status.owner;
    return !requirements.violation(status) && (owner == platform::fs::effectiveUserID() || owner == 0);
}

// Only an explicit absolute path that names a trusted regular executable is ever started.
bool isTrustedHelperExecutable(const std::string& path) {
    // The emptiness test has to come first, because front() on an empty string is undefined.
    if (path.empty() || path.front() != '/')
        return false;
    const auto slash = path.find_last_of('/');
    // For "/usr/local/bin/helper" the last slash is at 14 and the directory is "/usr/local/bin".
    // For "/helper" it is at 0, where substr would give an empty path, so the root is named
    // directly.
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    try {
        const auto file = platform::fs::statusAt(AT_FDCWD, path);
        const auto parent = platform::fs::statusAt(AT_FDCWD, directory);
        return isTrustedFileStatus(file, platform::fs::FileType::regular) && (file.permissions & 0111) != 0 &&
               isTrustedFileStatus(parent, platform::fs::FileType::directory);
    } catch (const platform::Error&) {
        // A path whose status cannot be read, such as one that does not exist, is refused like one
        // that breaks the rules.
        return false;
    }
}

// The "window_ids" of the helper's answer; nothing unless every entry is a 32-bit window id.
std::optional<std::vector<std::uint32_t>> helperWindowIDs(const std::string& output) {
    platform::json::Value document;
    try {
        document = platform::json::parse(output);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    // The lookup is made only on an object; an array or a bare number at the top level is no
    // answer.
    const auto* listed = document.asObject() != nullptr ? document.find("window_ids") : nullptr;
    const auto* array = listed != nullptr ? listed->asArray() : nullptr;
    if (array == nullptr)
        return std::nullopt;
    // One bad entry voids the whole answer: [12, -1] gives nothing, not just 12. An empty array is
    // valid and gives an empty list.
    std::vector<std::uint32_t> ids;
    for (const auto& entry : *array) {
        // Whole numbers arrive signed or unsigned, whichever the parser chose.
        std::optional<std::uint64_t> number;
        if (const auto* signedNumber = entry.asInteger(); signedNumber != nullptr && *signedNumber >= 0)
            number = static_cast<std::uint64_t>(*signedNumber);
        else if (const auto* unsignedNumber = entry.asUnsignedInteger())
            number = *unsignedNumber;
        // The range is checked before the cast, which would otherwise wrap: 4294967295 is
        // accepted, 4294967296 is not.
        if (!number || *number > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        ids.push_back(static_cast<std::uint32_t>(*number));
    }
    return ids;
}

} // namespace

const std::set<std::int64_t>& MenuService::menuBarRoutableWindowLayers() {
    // Built on the first call and never freed, so the returned reference holds until the process
    // ends. A key for which the backend knows no level is left out.
    static const auto* layers = [] {
        auto* set = new std::set<std::int64_t>();
        const auto windowList = platform::cg::windowListBackend();
        // The normal, main-menu and status level keys.
        for (const std::int32_t key : {platform::cg::kCGNormalWindowLevelKey, 8, 9})
            if (const auto level = windowList->windowLevelForKey(key))
                set->insert(*level);
        return set;
    }();
    return *layers;
}

// The active displays are preferred; the screens are consulted only when that list is empty, and a
// screen without a display ID or a known display is passed over. If both sources give nothing the
// result is empty, and then no point counts as visible.
std::vector<platform::Rect> MenuService::activeDisplayBounds() const {
    const auto displays = platform::cg::displayServices();
    std::vector<platform::Rect> bounds;
    const auto active = displays->activeDisplays();
    if (!active.empty()) {
        for (const auto& display : active)
            bounds.push_back(display.bounds);
        return bounds;
    }
    for (const auto& screen : displays->screens())
        if (screen.displayID)
            if (const auto display = displays->display(*screen.displayID))
                bounds.push_back(display->bounds);
    return bounds;
}

bool MenuService::isMenuExtraPointVisible(const platform::Point& point,
                                          const std::vector<platform::Rect>& displayBounds) {
    // The left and top edges belong to the display, the right and bottom ones do not. With
    // displays at x 0 to 1440 and 1440 to 2880, a point at x 1440 lies on the second alone.
    return std::any_of(displayBounds.begin(), displayBounds.end(), [&](const platform::Rect& rect) {
        return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() &&
               point.y < rect.maxY();
    });
}

double MenuService::menuBarAXMaxY(const platform::Point& for_) const {
    const auto screens = platform::cg::displayServices()->screens();
    std::vector<platform::cg::DisplayServices::Screen> candidates;
    // Both ends count here, so a point on the edge shared by two screens takes both as candidates
    // and the larger band wins.
    for (const auto& screen : screens)
        if (screen.frame.minX() <= for_.x && for_.x <= screen.frame.maxX())
            candidates.push_back(screen);
    // A point beside every screen is measured against all of them.
    if (candidates.empty())
        candidates = screens;
    // This value stands only when there are no screens at all; the first screen replaces it, even
    // with a smaller one.
    double result = 36;
    bool any = false;
    for (const auto& screen : candidates) {
        // The strip between the top of the screen and the top of its visible part. A frame ending
        // at 900 with a visible part ending at 875 has a gap of 25 and gives 37; without a gap the
        // value is 36.
        const double gap = screen.frame.maxY() - screen.visibleFrame.maxY();
        const double value = gap > 0 ? gap + 12 : 36;
        result = any ? std::max(result, value) : value;
        any = true;
    }
    return result;
}

MenuBarWindowRoute
MenuService::menuBarWindowRoute(const MenuExtraInfo& extra,
                                const ApplicationProcessIdentity& expectedProcessIdentity,
                                const std::optional<SystemWindowIdentity>& liveWindow,
                                const std::optional<WindowMutationIdentity>& mutationIdentity) {
    // The optionals are tested first, because the comparisons after them dereference them. Record,
    // live window and mutation identity must agree on window, owner and process generation. The
    // captured bounds must equal the live ones exactly, so a window that moved in between is
    // refused. A record without a layer passes that last test.
    const bool proven =
        extra.windowID && extra.ownerPID && liveWindow && mutationIdentity &&
        liveWindow->windowID == *extra.windowID && liveWindow->ownerProcessIdentifier == *extra.ownerPID &&
        mutationIdentity->windowID == static_cast<std::int64_t>(*extra.windowID) &&
        mutationIdentity->processIdentity() == expectedProcessIdentity &&
        liveWindow->ownerProcessStartIdentity == expectedProcessIdentity.processStartIdentity &&
        mutationIdentity->capturedBounds && *mutationIdentity->capturedBounds == liveWindow->bounds &&
        (!extra.windowLayer || *extra.windowLayer == liveWindow->layer);
    if (!proven)
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
            "Menu bar item has no stable PID/window generation route.",
            "Refresh menu bar items before retrying.", std::nullopt, std::nullopt);
    // Here the identity is proven but the window is not fit for routing, hence another refusal
    // reason: listing again is not the advice, the accessibility path is. Writing the alpha test
    // as a negation also refuses a value that is not a number.
    if (menuBarRoutableWindowLayers().count(liveWindow->layer) == 0 || !liveWindow->isOnScreen ||
        !(liveWindow->alpha > 0))
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::operationUnsupported,
            "Menu bar item cannot use the proven background window-routing transport.",
            "Use the named Accessibility action path; shared-pointer fallback is disabled.", std::nullopt,
            std::nullopt);
    const platform::Rect& bounds = liveWindow->bounds;
    // The click point is the window's centre: bounds at x 1200, y 0 with size 30 by 24 give (1215,
    // 12).
    return MenuBarWindowRoute{*mutationIdentity, bounds, {bounds.midX(), bounds.midY()}};
}

bool MenuService::isIndividuallyHiddenMenuExtra(const platform::Point& position,
                                                const std::vector<platform::Point>& allPositions,
                                                const std::vector<platform::Rect>& displayBounds) {
    // An item at exactly (0, 0) is taken as having no position, so it neither counts as hidden nor
    // serves as proof that others are shown.
    const auto unplaced = [](const platform::Point& point) { return point.x == 0 && point.y == 0; };
    if (unplaced(position) || isMenuExtraPointVisible(position, displayBounds))
        return false;
    // Another visible item is required, since when none is visible nothing singles this one out.
    // With one display from x 0 to 1440, an item at x -4000 is hidden if another sits at x 1200
    // within the display's height.
    return std::any_of(allPositions.begin(), allPositions.end(), [&](const platform::Point& other) {
        return !(other == position) && !unplaced(other) && isMenuExtraPointVisible(other, displayBounds);
    });
}

std::optional<MenuExtraInfo>
MenuService::makeMenuExtra(std::uint32_t from, const std::optional<platform::Value>& info,
                           const std::vector<platform::Rect>& displayBounds) const {
    // With a row from the caller no lookup is made; without one the window is looked up by its id,
    // and a failed or empty lookup gives nothing.
    std::optional<platform::Value> row = info;
    if (!row) {
        const auto listed = platform::cg::windowListBackend()->copyWindowInfo(
            platform::cg::kCGWindowListOptionIncludingWindow, from);
        const auto* rows = listed ? listed->arrayValue() : nullptr;
        if (rows == nullptr || rows->empty())
            return std::nullopt;
        row = rows->front();
    }
    const auto* layerValue = row->find(platform::cg::kCGWindowLayer);
    const auto layer = layerValue != nullptr ? layerValue->int64Value() : std::nullopt;
    // Rows on other layers end here, before the metadata read below, so the ordinary windows of
    // the public list cost little.
    if (!layer || (*layer != 24 && *layer != 25))
        return std::nullopt;
    const auto* boundsValue = row->find(platform::cg::kCGWindowBounds);
    if (boundsValue == nullptr || boundsValue->dictionaryValue() == nullptr)
        return std::nullopt;
    const auto x = windowInfoNumber(*boundsValue, "X");
    const auto y = windowInfoNumber(*boundsValue, "Y");
    const auto width = windowInfoNumber(*boundsValue, "Width");
    const auto height = windowInfoNumber(*boundsValue, "Height");
    const auto* pidValue = row->find(platform::cg::kCGWindowOwnerPID);
    // A row lacking one of these values is dropped, because a zero put in its place would pass for
    // a real position.
    if (!x || !y || !width || !height || pidValue == nullptr)
        return std::nullopt;
    const auto pid64 = pidValue->int64Value();
    // Checked before the narrowing cast, so a value out of range cannot turn into the ID of some
    // other process.
    if (!pid64 || *pid64 < std::numeric_limits<std::int32_t>::min() ||
        *pid64 > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const auto pid = static_cast<std::int32_t>(*pid64);
    const std::string ownerName = windowInfoText(*row, platform::cg::kCGWindowOwnerName).value_or("Unknown");
    const std::string windowName = windowInfoText(*row, platform::cg::kCGWindowName).value_or("");
    const platform::Rect windowBounds(*x, *y, *width, *height);
    const platform::Point centre{windowBounds.midX(), windowBounds.midY()};
    // A window without area is marked not visible but is still listed.
    const bool visible = *width > 0 && *height > 0 && isMenuExtraPointVisible(centre, displayBounds);
    // The window server's own menu bar window is not a status item.
    if (ownerName == "Window Server" && windowName == "Menubar")
        return std::nullopt;
    // What the owner says of itself comes from one bounded metadata read: an owner that does not
    // answer in time is named as the window server names it, like one the workspace does not know.
    const auto application = platform::workspace::backend()->runningApplication(pid);
    // Asked only for a process the workspace knows. Without an answer the bundle identifier stays
    // empty and the names come from the window row.
    const auto metadata = application ? DetachedApplicationMetadataCoordinator::answered(pid) : std::nullopt;
    const auto bundleIdentifier = metadata ? metadata->bundleIdentifier : std::nullopt;
    MenuExtraInfo extra;
    const auto localizedName = metadata ? metadata->name : std::nullopt;
    // For an unnamed window the application's own name serves as title and as owner. A named
    // window goes to the other branch, where its window name is the raw title.
    if (metadata && windowName.empty() && localizedName) {
        extra.rawTitle = localizedName;
        extra.ownerName = localizedName;
        extra.title = makeMenuExtraDisplayName(localizedName, localizedName, bundleIdentifier, std::nullopt);
    } else {
        if (bundleIdentifier == "com.apple.finder" && windowName.empty())
            return std::nullopt;
        const std::string raw = windowName.empty() ? ownerName : windowName;
        extra.rawTitle = raw;
        extra.ownerName = ownerName;
        extra.title = makeMenuExtraDisplayName(raw, ownerName, bundleIdentifier, std::nullopt);
    }
    extra.bundleIdentifier = bundleIdentifier;
    extra.position = centre;
    extra.isVisible = visible;
    // Without a bundle identifier the window name stands in, which is an empty string for an
    // unnamed window.
    extra.identifier = bundleIdentifier ? *bundleIdentifier : windowName;
    extra.windowID = from;
    extra.windowLayer = *layer;
    extra.ownerPID = pid;
    // Tells how the row was obtained: "cgwindow" when the caller passed it, "cgs" when it was
    // looked up by id, which includes the ids the helper gave.
    extra.source = info ? "cgwindow" : "cgs";
    return extra;
}

std::optional<std::vector<MenuExtraInfo>>
MenuService::getMenuBarItemsViaHelper(const std::vector<platform::Rect>& displayBounds,
                                      const std::optional<std::string>& helperPath,
                                      double timeoutSeconds) const {
    // No helper is looked for anywhere: only one the host was explicitly given is ever run.
    if (!helperPath || !isTrustedHelperExecutable(*helperPath))
        return std::nullopt;
    std::shared_ptr<platform::process::Child> child;
    try {
        child = platform::process::childRunner()->launch(
            {.executablePath = *helperPath, .pipeStandardOutput = true});
    } catch (const platform::Error& error) {
        // A failed launch is logged and answered with nothing, so that the caller goes on to the
        // other listings.
        logger_.debug("MenuService helper launch failed: {}", error.localizedDescription());
        return std::nullopt;
    }
    try {
        // The output is taken only after this wait, so a helper that is still writing is not read
        // half way.
        waitForProcessExit(*child, timeoutSeconds);
    } catch (const platform::Error& error) {
        logger_.debug("{}", error.localizedDescription());
        return std::nullopt;
    }
    const platform::Bytes output = child->standardOutput();
    // Output beyond what the runner keeps was cut off: no usable answer.
    if (child->standardOutputByteCount() > platform::process::CapturedOutput::limit)
        return std::nullopt;
    const auto ids = helperWindowIDs(std::string(output.begin(), output.end()));
    if (!ids)
        return std::nullopt;
    // Ids that are no status items are skipped, so the list can be present and yet empty. The
    // helper's order is kept, and an id it names twice appears twice.
    std::vector<MenuExtraInfo> extras;
    for (const std::uint32_t id : *ids)
        if (auto extra = makeMenuExtra(id, std::nullopt, displayBounds))
            extras.push_back(std::move(*extra));
    return extras;
}

std::vector<MenuExtraInfo> MenuService::getMenuBarItemsViaWindows() const {
    const auto bounds = activeDisplayBounds();
    // A helper list that is not empty is final and the sources below are not asked. An empty one
    // counts as no answer.
    if (auto helped = getMenuBarItemsViaHelper(bounds, helperPath_, 15); helped && !helped->empty()) {
        logger_.debug("MenuService helper returned {} items", helped->size());
        return *helped;
    }
    const auto global = cgsMenuBarWindowIDs(true, true);
    const auto perProcess = cgsProcessMenuBarWindowIDs(true);
    // The set removes ids found by both listings and puts them in ascending order: 40, 12 and 12,
    // 57 become 12, 40, 57.
    std::set<std::uint32_t> combined(global.begin(), global.end());
    combined.insert(perProcess.begin(), perProcess.end());
    logger_.debug("CGS menuBarItems returned {} ids;\nprocessMenuBar returned {}; combined {}", global.size(),
                  perProcess.size(), combined.size());
    // Holds only ids that gave a record. One whose lookup failed is not entered, so the public
    // list below can still supply it.
    std::set<std::uint32_t> seen;
    std::vector<MenuExtraInfo> extras;
    // This only writes to the log; the public list is read in either case.
    if (combined.empty())
        logger_.debug("CGS menuBarItems returned 0 ids; falling back to CGWindowList");
    for (const std::uint32_t id : combined) {
        auto extra = makeMenuExtra(id, std::nullopt, bounds);
        if (!extra) {
            logger_.debug("CGS menu item window {} had no metadata", id);
            continue;
        }
        extras.push_back(std::move(*extra));
        seen.insert(id);
    }
    const auto listed = platform::cg::windowListBackend()->copyWindowInfo(
        platform::cg::kCGWindowListExcludeDesktopElements, platform::cg::kCGNullWindowID);
    // If the list cannot be read, the records gathered so far are still returned.
    if (const auto* rows = listed ? listed->arrayValue() : nullptr) {
        for (const auto& row : *rows) {
            const auto* number = row.find(platform::cg::kCGWindowNumber);
            const auto id64 = number != nullptr ? number->int64Value() : std::nullopt;
            // A row without a number that fits a 32-bit window id is skipped, since the cast below
            // would give it another window's id.
            if (!id64 || *id64 < 0 || *id64 > std::numeric_limits<std::uint32_t>::max())
                continue;
            const auto id = static_cast<std::uint32_t>(*id64);
            if (seen.count(id) != 0)
                continue;
            // The row is handed over, which spares a lookup for each window, and windows that are
            // no status items come back as nothing.
            if (auto extra = makeMenuExtra(id, row, bounds)) {
                extras.push_back(std::move(*extra));
                seen.insert(id);
            }
        }
    }
    return extras;
}

} // namespace tovik::automation
