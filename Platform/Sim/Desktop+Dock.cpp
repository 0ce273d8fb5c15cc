/*
 * Keeps a simulated Dock whose tiles follow its preferences across a restart. launchDock remembers
 * the spec it started, and restartedDock builds the next spec from that copy, dropping removed
 * tiles and adding tiles for the persistent paths. Removing a tile feeds back into the preferences
 * through dockTileRemoved, so the next restart reflects it. Dock menus can also be held back:
 * their owners queue in lateDockMenus until openLateDockMenus opens them.
 */
#include <algorithm>
#include <mutex>
#include <utility>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimDockTools.hpp"

// The Dock's preferences, its two tools and its restart (SimDockTools).

namespace platform::sim {

namespace {

bool isDock(const Process& process) {
    return process.bundleIdentifier == std::optional<std::string>("com.apple.dock");
}

// A tile as the Dock shows an added path: its last component, without ".app", as the title.
Desktop::NodeSpec addedDockTile(const std::string& path, bool application, Rect frame, std::size_t number) {
    // For an application, "/Applications/Foo.app/" loses its trailing slash, then its folders,
    // then the suffix, leaving "Foo". The size check keeps a bare "/" from being emptied in the
    // loop. A path without a slash is kept whole, because npos + 1 wraps to 0.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    name = name.substr(name.find_last_of('/') + 1);
    if (application && name.ends_with(".app"))
        name.resize(name.size() - 4);
    Desktop::NodeSpec tile{.name = "added-tile-" + std::to_string(number),
                           .role = "AXDockItem",
                           .subrole = application ? "AXApplicationDockItem" : "AXFolderDockItem",
                           .title = name,
                           .frame = frame};
    // dockTileRemoved finds the path of a tile by building this same URL value again, so both
    // places must form it alike.
    tile.attributes.emplace("AXURL", Value::url(Url::fileURL(path, true).absoluteString()));
    if (application)
        tile.attributes.emplace("AXIsApplicationRunning", Value::boolean(false));
    tile.actions.emplace("AXPress", std::vector<Desktop::Effect>{});
    tile.menu.push_back(Desktop::NodeSpec{.name = tile.name + "-remove",
                                          .role = "AXMenuItem",
                                          .title = "Remove from Dock",
                                          .frame = {frame.origin.x, frame.origin.y - 30, 200, 22}});
    // The effect names the tile, so tile names have to be distinct within the Dock; the running
    // number in the name keeps added tiles apart.
    tile.menu.back().actions.emplace("AXPress", std::vector{Desktop::Effect::destroy(tile.name)});
    return tile;
}

} // namespace

// Works on a copy, so the remembered spec and the preferences stay unchanged and each restart
// starts from the same base. dockApplication must hold a value, which launchDock provides. Without
// an AXList child the copy is returned with just its pid cleared.
Desktop::AppSpec DesktopModel::restartedDock() const {
    Desktop::AppSpec dock = *dockApplication;
    dock.pid.reset();
    const auto list = std::find_if(dock.applicationChildren.begin(), dock.applicationChildren.end(),
                                   [](const Desktop::NodeSpec& node) { return node.role == "AXList"; });
    if (list == dock.applicationChildren.end())
        return dock;
    auto& items = list->children;
    // Original tiles are matched by name here, the same key dockTileRemoved records for a tile
    // that has no persistent path.
    std::erase_if(items, [&](const Desktop::NodeSpec& item) {
        return std::ranges::find(dockPreferences.removedTiles, item.name) !=
               dockPreferences.removedTiles.end();
    });
    // New tiles go right of every tile there is, one tile width apart.
    double right = list->frame.origin.x;
    for (const auto& item : items)
        right = std::max(right, item.frame.origin.x + item.frame.size.width);
    // The place is searched again for each tile, since an insert can invalidate earlier iterators.
    // Inserting just before the marker keeps paths in preference order, and without a marker the
    // tile goes to the end.
    const auto before = [&](const char* subrole) {
        return std::find_if(items.begin(), items.end(), [&](const Desktop::NodeSpec& item) {
            return item.subrole == std::optional<std::string>(subrole);
        });
    };
    std::size_t number = 0;
    const auto add = [&](const std::string& path, bool application) {
        // If the rightmost tile ends at x 148, the first new tile spans 152 to 200 and the next
        // 204 to 252: a gap of 4 plus a width of 48 makes the step of 52.
        const Rect frame{right + 4, list->frame.origin.y + 6, 48, 48};
        right += 52;
        const auto at = before(application ? "AXSeparator" : "AXTrashDockItem");
        items.insert(at, addedDockTile(path, application, frame, number++));
    };
    for (const auto& path : dockPreferences.persistentApps)
        add(path, true);
    for (const auto& path : dockPreferences.persistentOthers)
        add(path, false);
    return dock;
}

// A tile that came from a persistent path is forgotten by erasing that path, one entry per removal
// even if the path is listed twice. Other tiles are remembered by name in removedTiles. Doing both
// would be wrong for added tiles, whose numbered names are handed out afresh at each restart.
void DesktopModel::dockTileRemoved(const Process& process, const Node& tile) {
    if (!isDock(process) || tile.role != "AXDockItem")
        return;
    const auto url = tile.attributes.find("AXURL");
    for (auto* paths : {&dockPreferences.persistentApps, &dockPreferences.persistentOthers}) {
        const auto added = std::ranges::find_if(*paths, [&](const std::string& path) {
            return url != tile.attributes.end() &&
                   url->second == Value::url(Url::fileURL(path, true).absoluteString());
        });
        if (added != paths->end()) {
            paths->erase(added);
            return;
        }
    }
    dockPreferences.removedTiles.push_back(tile.name);
}

void Desktop::setDockPreferences(DockPreferences preferences) {
    std::lock_guard lock(model_->mutex);
    model_->dockPreferences = std::move(preferences);
}

Desktop::DockPreferences Desktop::dockPreferences() const {
    std::lock_guard lock(model_->mutex);
    return model_->dockPreferences;
}

void Desktop::setDockToolFault(std::string_view path, DockToolFault fault) {
    PLATFORM_PRECONDITION(path == kDefaultsPath || path == kKillallPath, "a Dock tool");
    model_->programs->add(std::string(path), path == kDefaultsPath
                                                 ? makeDefaultsProgram(model_, std::move(fault))
                                                 : makeKillallProgram(model_, std::move(fault)));
}

std::int32_t Desktop::launchDock(AppSpec app) {
    {
        // The spec is copied before it is moved into launch, and the block ends the lock so that
        // launch runs without it.
        std::lock_guard lock(model_->mutex);
        model_->dockApplication = app;
    }
    return launch(std::move(app));
}

// The index is the tile's final place. In [a, b, c], moving a to 2 first leaves [b, c] and then
// inserts at the end, giving [b, c, a]; an index below the old size therefore stays valid after
// the erase. Frames are not touched.
void Desktop::moveDockItem(std::int32_t dock, const std::string& name, std::size_t index) {
    std::lock_guard lock(model_->mutex);
    const Process* process = model_->liveProcess(dock);
    PLATFORM_PRECONDITION(process != nullptr, "the Dock is running");
    const Node* tile = model_->findNode(*process, name);
    PLATFORM_PRECONDITION(tile != nullptr && tile->parent != 0, "the tile is in a list");
    auto& siblings = model_->nodes.at(tile->parent).children;
    PLATFORM_PRECONDITION(index < siblings.size(), "the place is in the list");
    const std::uint64_t id = tile->id;
    std::erase(siblings, id);
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), id);
}

// Answers true when the menu has to wait, and queues its owner once however often it is asked for.
// Owners outside a live Dock process are never held back.
bool DesktopModel::holdsBackDockMenu(const Node& owner) {
    const Process* process = liveProcess(owner.pid);
    if (!dockMenusLate || process == nullptr || !isDock(*process))
        return false;
    if (std::ranges::find(lateDockMenus, owner.id) == lateDockMenus.end())
        lateDockMenus.push_back(owner.id);
    return true;
}

void Desktop::setDockMenusLate(bool late) {
    std::lock_guard lock(model_->mutex);
    model_->dockMenusLate = late;
}

void Desktop::openLateDockMenus() {
    change(*model_, [&](Batch& batch) {
        // The flag is off during the loop because holdsBackDockMenu would otherwise queue these
        // menus again. It is restored afterwards, so later menus wait as before. Taking the whole
        // list first also keeps the loop independent of changes to lateDockMenus, and owners
        // destroyed meanwhile are skipped.
        const bool late = std::exchange(model_->dockMenusLate, false);
        for (const std::uint64_t id : std::exchange(model_->lateDockMenus, {}))
            if (const auto owner = model_->nodes.find(id); owner != model_->nodes.end())
                model_->openMenu(owner->second, batch);
        model_->dockMenusLate = late;
    });
}

} // namespace platform::sim
