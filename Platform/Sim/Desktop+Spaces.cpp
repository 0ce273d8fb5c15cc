/*
 * Simulates the window server's Spaces calls, window levels and menu-bar window lists on top of a
 * shared DesktopModel. Two records work together: displaySpaces holds each display's ordered
 * Spaces and its current one, while a window holds its own list of Space ids once spacesAssigned
 * is set. SimSpaces answers from both and locks the model's mutex at the top of a call, because
 * the model methods here take no lock themselves. Several of its calls finish with spaceCall,
 * which can remove a Space after the answer is built, leaving the caller with an id that has just
 * gone. Desktop's setters put scene state into the same model.
 */
#include <algorithm>

#include <fmt/format.h>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Spaces and window levels: each display that mirrors no other has ordered user Spaces with a
// current one, each with an id kept for the life of the desktop. A window is on the current Space
// of the display holding most of it until the Spaces change: then it keeps the ones it was on
// (adds, removals, switches and scenes set them), and what shows follows. A window's level is
// its layer.

namespace platform::sim {

// ---------------------------------------------------------------------------------------------
// Model

void DesktopModel::ensureSpaces() {
    // Can run any number of times: a display that already has an entry keeps it. Entries of
    // displays that went away are not erased here, so such a display finds its old Spaces when it
    // comes back under the same id.
    for (const auto& display : displays->activeDisplays()) {
        if (displays->mirrorsDisplay(display.id) != 0 || displaySpaces.count(display.id) != 0) continue;
        // The counter only moves up, so a removed Space's id is not handed out again. With the
        // counter at 7, two new displays get Spaces 7 and 8, each current on its own display.
        const std::uint64_t id = nextSpaceID++;
        displaySpaces[display.id] = DisplaySpaces{{Desktop::UserSpace{id, {}}}, id};
    }
}

// Follows the order of activeDisplays and creates nothing: a display without an entry is left out,
// so callers run ensureSpaces first. Each result points into displaySpaces, so use it only while
// the lock is held and the entry stays.
std::vector<DesktopModel::ListedDisplay> DesktopModel::listedDisplays() const {
    std::vector<ListedDisplay> listed;
    for (const auto& display : displays->activeDisplays()) {
        if (displays->mirrorsDisplay(display.id) != 0) continue;
        const auto found = displaySpaces.find(display.id);
        if (found != displaySpaces.end()) listed.push_back({display.id, display.bounds, &found->second});
    }
    return listed;
}

// Picks the display with the largest overlap, or 0 when none is listed. A frame that touches no
// display counts as being on the first one. With 40 percent on the first and 60 on the second, the
// second wins; an even split goes to the earlier, since only a strictly larger area replaces the
// best.
std::uint32_t DesktopModel::displayOf(const Rect& frame) const {
    const auto listed = listedDisplays();
    if (listed.empty()) return 0;
    std::uint32_t best = listed.front().display;
    double largest = 0;
    for (const auto& display : listed) {
        const Rect overlap = display.bounds.intersection(frame);
        const double area = overlap.isNull() ? 0 : overlap.width() * overlap.height();
        if (area > largest) {
            largest = area;
            best = display.display;
        }
    }
    return best;
}

// Searches every entry, including those of displays no longer active, unlike SimSpaces::find,
// which sees listed displays only. 0 means that no display has the Space.
std::uint32_t DesktopModel::displayOfSpace(std::uint64_t space) const {
    for (const auto& [display, entry] : displaySpaces) {
        if (std::any_of(entry.spaces.begin(), entry.spaces.end(), [&](const auto& s) { return s.id == space; })) {
            return display;
        }
    }
    return 0;
}

// Turns "wherever its display is now" into a fixed list holding that display's current Space. It
// happens once per window; later changes edit the list instead.
void DesktopModel::assignSpaces(Window& window) {
    if (window.spacesAssigned) return;
    ensureSpaces();
    const std::uint32_t display = displayOf(window.frame);
    // With no display there is nothing to pin to; the flag stays false, so a later call tries
    // again.
    if (display == 0) return;
    window.spaces = {displaySpaces.at(display).current};
    window.spacesAssigned = true;
}

// Has to run before a current Space or a Space list changes. If a display went from Space 1 to 2
// first, an unassigned window that was on 1 would be read as being on 2.
void DesktopModel::assignAllSpaces() {
    for (auto& [id, window] : windows) assignSpaces(window);
}

// Called by applyGeometry with the frame the window had before the change, so both displays can be
// worked out from frames alone.
void DesktopModel::followDisplay(Window& window, const Rect& before) {
    if (!window.spacesAssigned) return; // it follows its display anyway
    ensureSpaces();
    const std::uint32_t from = displayOf(before);
    const std::uint32_t to = displayOf(window.frame);
    // A move within one display leaves the list alone, even when the window is on a Space that is
    // not current. Crossing over replaces the whole list, so any further Spaces the window was on
    // are dropped.
    if (from == to || to == 0) return;
    // Taken to another display, a window joins that display's current Space.
    window.spaces = {displaySpaces.at(to).current};
}

// A sheet has no Space life of its own: its parent's list answers for it. Looks one level up only,
// and falls back to the window itself when the parent is gone.
const Window& DesktopModel::spaceHolder(const Window& window) const {
    const auto parent = window.sheetParent == 0 ? windows.end() : windows.find(window.sheetParent);
    return parent == windows.end() ? window : parent->second;
}

// An unassigned window follows the current Space, so it counts as on it. An assigned window with
// an empty list is on no Space and gets false.
bool DesktopModel::onCurrentSpace(const Window& shown) const {
    const Window& window = spaceHolder(shown);
    if (!window.spacesAssigned) return true;
    // A Space keeps its display's entry when the display goes, so a window there stays shown.
    return std::any_of(window.spaces.begin(), window.spaces.end(), [&](std::uint64_t space) {
        const std::uint32_t display = displayOfSpace(space);
        return display != 0 && displaySpaces.at(display).current == space;
    });
}

// Lists ids in display order and then Space order, not in the order the window holds them: with
// Spaces 1, 2, 3 a window holding {3, 1} gives {1, 3}. Ids whose display is not listed drop out.
// Needs ensureSpaces beforehand, or an unassigned window on a new display may give an empty list.
std::vector<std::uint64_t> DesktopModel::spacesOf(const Window& member) const {
    const Window& window = spaceHolder(member);
    std::vector<std::uint64_t> spaces;
    if (!window.spacesAssigned) {
        const std::uint32_t display = displayOf(window.frame);
        if (display != 0) spaces.push_back(displaySpaces.at(display).current);
        return spaces;
    }
    for (const auto& display : listedDisplays()) {
        for (const auto& space : display.spaces->spaces) {
            if (std::find(window.spaces.begin(), window.spaces.end(), space.id) != window.spaces.end()) {
                spaces.push_back(space.id);
            }
        }
    }
    return spaces;
}

void DesktopModel::removeSpace(std::uint64_t space) {
    const std::uint32_t display = displayOfSpace(space);
    if (display == 0) return;
    DisplaySpaces& entry = displaySpaces.at(display);
    if (entry.spaces.size() < 2) return; // a display always keeps one Space
    // Pins the windows while the old current Space still stands, so those that were only following
    // it are moved along with the rest.
    assignAllSpaces();
    std::erase_if(entry.spaces, [&](const auto& s) { return s.id == space; });
    // With Spaces {1, 2, 3} and 2 current, removing 2 makes 1 current. A window on {2} goes to
    // {1}, one on {2, 3} keeps {3}.
    if (entry.current == space) entry.current = entry.spaces.front().id;
    for (auto& [id, window] : windows) {
        // Skipping windows that were not on the Space also keeps those with an empty list on no
        // Space.
        if (std::find(window.spaces.begin(), window.spaces.end(), space) == window.spaces.end()) continue;
        std::erase(window.spaces, space);
        if (window.spaces.empty()) window.spaces.push_back(entry.spaces.front().id);
    }
}

// Counts only calls of the awaited operation, since the increment is reached last in the
// condition. With atCall 2, the first matching call passes and the second removes the Space.
void DesktopModel::spaceCall(Desktop::SpaceOperation operation) {
    const auto& removal = spaceFaults.removal;
    if (!removal || removal->operation != operation || ++spaceCalls != removal->atCall) return;
    // Copied out first, because `removal` refers to the very optional that the next line empties.
    // Emptying it makes the removal happen once.
    const std::uint64_t space = removal->space;
    spaceFaults.removal.reset();
    removeSpace(space);
}

// ---------------------------------------------------------------------------------------------
// The window server's Spaces calls

namespace {

// Must differ from 0, which defaultConnection returns when there is no connection.
constexpr std::uint32_t kConnection = 0x5A03;

// The ids in an array of numbers; ids that are no numbers are skipped.
template <typename T>
std::vector<T> idsOf(const Value& array) {
    // A value that is no array gives the same empty list as an empty array; callers that must tell
    // them apart check arrayValue themselves.
    std::vector<T> ids;
    const Value::Array* items = array.arrayValue();
    if (items == nullptr) return ids;
    for (const Value& item : *items) {
        const auto number = item.uint64Value();
        // An id that does not fit T is skipped rather than cut down to some other window's id.
        const auto id = number ? narrow<T>(*number) : std::nullopt;
        if (id) ids.push_back(*id);
    }
    return ids;
}

// Keeps no state beyond the model pointer, so several backends on one model agree. Public calls
// lock and then check the connection where they take one; the private helpers expect the lock to
// be held. Failure looks different per call: 0, -1, nullopt, an error code or, for calls without a
// result, no change.
class SimSpaces final : public cgs::Backend {
public:
    explicit SimSpaces(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

    std::uint32_t defaultConnection() override {
        std::lock_guard lock(model_->mutex);
        return model_->spacesConnection ? kConnection : 0;
    }

    std::uint64_t getActiveSpace(std::uint32_t connection) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return 0;
        const auto displays = listed();
        return displays.empty() ? 0 : displays.front().spaces->current;
    }

    // The selector argument is ignored: user Spaces are the only kind kept here.
    std::optional<Value> copySpaces(std::uint32_t connection, std::int32_t) override {
        std::lock_guard lock(model_->mutex);
        // A call that fails here never reaches spaceCall, so it does not count towards a planned
        // removal.
        if (!connected(connection) || !model_->spaceList) return std::nullopt;
        Value::Array entries;
        for (const auto& display : listed()) {
            for (const auto& space : display.spaces->spaces) entries.push_back(entry(space.id));
        }
        // Comes after the entries are built, so a Space removed at this point is still in the
        // answer while later calls no longer know it.
        model_->spaceCall(Desktop::SpaceOperation::copySpaces);
        return Value::array(std::move(entries));
    }

    std::optional<Value> copySpacesForWindows(std::uint32_t connection, std::int32_t, const Value& windowIDs) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection) || windowIDs.arrayValue() == nullptr) return std::nullopt;
        // Called for its side effect: spacesOf is const and cannot create the entries of displays
        // that have none yet.
        listed();
        std::vector<std::uint64_t> found;
        for (std::uint32_t windowID : idsOf<std::uint32_t>(windowIDs)) {
            const auto window = model_->windows.find(windowID);
            if (window == model_->windows.end()) continue;
            for (std::uint64_t space : model_->spacesOf(window->second)) {
                // Gives the union without repeats, in order of first sight: windows on {1, 2} and
                // {2, 3} give 1, 2, 3. Unknown window ids are passed over without failing the
                // call.
                if (std::find(found.begin(), found.end(), space) == found.end()) found.push_back(space);
            }
        }
        Value::Array entries;
        for (std::uint64_t space : found) entries.push_back(entry(space));
        model_->spaceCall(Desktop::SpaceOperation::copySpacesForWindows);
        return Value::array(std::move(entries));
    }

    // Uses its own fixed dictionary form, so spaceEntryShape has no effect here, and a planned
    // removal is neither counted nor triggered.
    std::optional<Value> copyManagedDisplaySpaces(std::uint32_t connection) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return std::nullopt;
        Value::Array displays;
        for (const auto& display : listed()) {
            const auto described = [&](const Desktop::UserSpace& space) {
                return Value::dictionary({
                    {Value::string("ManagedSpaceID"), Value::unsignedInteger(space.id)},
                    {Value::string("id64"), Value::unsignedInteger(space.id)},
                    {Value::string("type"), Value::integer(cgs::kCGSSpaceUser)},
                    {Value::string("uuid"), Value::string(uuidOf(space.id))},
                });
            };
            Value::Array spaces;
            // Dereferenced below without a check. That relies on the rule that an entry's current
            // id is always among its Spaces, which setSpaces demands and both removeSpace and
            // managedDisplaySetCurrentSpace keep.
            const Desktop::UserSpace* current = nullptr;
            for (const auto& space : display.spaces->spaces) {
                spaces.push_back(described(space));
                if (space.id == display.spaces->current) current = &space;
            }
            displays.push_back(Value::dictionary({
                {Value::string(std::string(cgs::kCGSDisplayIdentifier)),
                 Value::string(model_->displays->displayIdentifier(display.display).value_or(""))},
                {Value::string(std::string(cgs::kCGSCurrentSpace)), described(*current)},
                {Value::string(std::string(cgs::kCGSSpaces)), Value::array(std::move(spaces))},
            }));
        }
        return Value::array(std::move(displays));
    }

    std::int32_t spaceGetType(std::uint32_t connection, std::uint64_t space) override {
        std::lock_guard lock(model_->mutex);
        // -1 stands for a missing connection as well as for a Space that no listed display has.
        return connected(connection) && find(space) != nullptr ? cgs::kCGSSpaceUser : -1;
    }

    std::optional<std::string> spaceCopyName(std::uint32_t connection, std::uint64_t space) override {
        std::lock_guard lock(model_->mutex);
        const Desktop::UserSpace* found = connected(connection) ? find(space) : nullptr;
        if (found == nullptr) return std::nullopt;
        return nameOf(*found);
    }

    std::optional<Value> spaceCopyOwners(std::uint32_t connection, std::uint64_t space) override {
        std::lock_guard lock(model_->mutex);
        // nullopt for an unknown Space keeps it apart from a known one, whose owner list is empty.
        if (!connected(connection) || find(space) == nullptr) return std::nullopt;
        return Value::array({}); // user Spaces belong to no process
    }

    // Tells which calls exist, whatever the state of the connection; a call reported here can
    // still fail when made.
    MenuBarCalls menuBarCalls() override {
        std::lock_guard lock(model_->mutex);
        const auto& server = model_->menuBarWindowServer;
        return {server.copyWindowsWithOptions, server.getWindowCount, server.processMenuBarWindowList,
                server.onScreenWindowCount, server.onScreenWindowList};
    }

    std::optional<std::vector<std::uint32_t>> copyWindowsWithOptions(std::uint32_t connection,
                                                                     std::uint32_t options) override {
        std::lock_guard lock(model_->mutex);
        const auto& server = model_->menuBarWindowServer;
        if (!connected(connection) || !server.copyWindowsWithOptions || server.copiedWindowsUnreadable)
            return std::nullopt;
        // Bit 1 asks for menu-bar items, bit 0 for windows on screen; the Space bit is left to
        // the caller, which reads Spaces itself.
        return menuBarWindows((options & 2) == 0, (options & 1) != 0);
    }

    WindowIDList processMenuBarWindowList(std::uint32_t connection) override {
        std::lock_guard lock(model_->mutex);
        const auto& server = model_->menuBarWindowServer;
        // The count call has to be available as well as the list call. Either one missing wins
        // over an error set by the scene.
        if (!connected(connection) || !server.getWindowCount || !server.processMenuBarWindowList)
            return {cgs::kCGErrorFailure, {}};
        if (server.processMenuBarListError != 0)
            return {server.processMenuBarListError, {}};
        // Items that are off screen are included here, unlike in onScreenWindowList, which takes
        // windows of any layer but only those on screen.
        return {cgs::kCGErrorSuccess, menuBarWindows(false, false)};
    }

    WindowIDList onScreenWindowList(std::uint32_t connection) override {
        std::lock_guard lock(model_->mutex);
        const auto& server = model_->menuBarWindowServer;
        if (!connected(connection) || !server.onScreenWindowCount || !server.onScreenWindowList)
            return {cgs::kCGErrorFailure, {}};
        if (server.onScreenListError != 0)
            return {server.onScreenListError, {}};
        return {cgs::kCGErrorSuccess, menuBarWindows(true, true)};
    }

    LevelRead getWindowLevel(std::uint32_t connection, std::uint32_t windowID) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return {cgs::kCGErrorFailure, std::nullopt};
        const auto window = model_->windows.find(windowID);
        // An unknown window gets its own error, so a caller can tell it from a lost connection or
        // an unreportable layer.
        if (window == model_->windows.end()) return {cgs::kCGErrorIllegalArgument, std::nullopt};
        // A layer outside the level range is no level the window server could report.
        const auto level = narrow<std::int32_t>(window->second.layer);
        if (!level) return {cgs::kCGErrorFailure, std::nullopt};
        return {cgs::kCGErrorSuccess, *level};
    }

    void addWindowsToSpaces(std::uint32_t connection, const Value& windowIDs, const Value& spaceIDs) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return;
        listed();
        // With the fault set the call changes nothing but is still counted below, so a removal can
        // be planned for it.
        if (!model_->spaceFaults.addHasNoEffect) {
            for (Window* window : windowsOf(windowIDs)) {
                // Pins the window first so that it keeps the Space it was following: on current
                // Space 1, adding 2 gives {1, 2}. Without this the list would hold 2 alone.
                model_->assignSpaces(*window);
                for (std::uint64_t space : idsOf<std::uint64_t>(spaceIDs)) {
                    if (find(space) == nullptr) continue;
                    if (std::find(window->spaces.begin(), window->spaces.end(), space) == window->spaces.end()) {
                        window->spaces.push_back(space);
                    }
                }
            }
        }
        model_->spaceCall(Desktop::SpaceOperation::add);
    }

    void removeWindowsFromSpaces(std::uint32_t connection, const Value& windowIDs, const Value& spaceIDs) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return;
        listed();
        if (!model_->spaceFaults.removeHasNoEffect) {
            const auto spaces = idsOf<std::uint64_t>(spaceIDs);
            for (Window* window : windowsOf(windowIDs)) {
                model_->assignSpaces(*window);
                // May leave the list empty. Unlike removeSpace, this puts the window on no other
                // Space, and onCurrentSpace then answers false for it.
                std::erase_if(window->spaces,
                              [&](std::uint64_t space) { return std::find(spaces.begin(), spaces.end(), space) != spaces.end(); });
            }
        }
        model_->spaceCall(Desktop::SpaceOperation::remove);
    }

    void managedDisplaySetCurrentSpace(std::uint32_t connection, std::string_view display, std::uint64_t space) override {
        std::lock_guard lock(model_->mutex);
        if (!connected(connection)) return;
        const auto listedDisplays = listed();
        std::uint32_t target = 0;
        if (display == cgs::kCGSPackagesMainDisplayIdentifier) {
            target = listedDisplays.empty() ? 0 : listedDisplays.front().display;
        } else {
            target = model_->displays->displayForIdentifier(display);
        }
        auto entry = model_->displaySpaces.find(target);
        // The entry has to exist before the Space is compared: displayOfSpace answers 0 for an
        // unknown Space, which would match a target of 0. A Space of another display, or one
        // already current, changes nothing.
        if (entry != model_->displaySpaces.end() && model_->displayOfSpace(space) == target && entry->second.current != space) {
            // Windows stay on the Space they were on.
            model_->assignAllSpaces();
            entry->second.current = space;
        }
        // Counted even when nothing was switched. If the planned removal names the Space just made
        // current, the display falls back to its first remaining one.
        model_->spaceCall(Desktop::SpaceOperation::setCurrent);
    }

private:
    // Reads the flag on each call, so an id handed out earlier stops working as soon as the scene
    // turns the connection off.
    bool connected(std::uint32_t connection) const { return model_->spacesConnection && connection == kConnection; }

    // Window ids in ascending order: every window when `anyLayer`, else those at the main-menu
    // and status levels; only those on screen when `onScreenOnly`.
    std::vector<std::uint32_t> menuBarWindows(bool anyLayer, bool onScreenOnly) const {
        std::vector<std::uint32_t> ids;
        for (const auto& [id, window] : model_->windows) {
            if (!anyLayer && window.layer != 24 && window.layer != 25)
                continue;
            if (onScreenOnly && !model_->windowOnScreen(window))
                continue;
            ids.push_back(id);
        }
        return ids;
    }

    // The displays with their Spaces, the main display first (lock held).
    std::vector<DesktopModel::ListedDisplay> listed() {
        model_->ensureSpaces();
        return model_->listedDisplays();
    }

    // A Space of a listed display.
    const Desktop::UserSpace* find(std::uint64_t space) {
        // The result points into displaySpaces and holds until that display's Spaces change.
        for (const auto& display : listed()) {
            for (const auto& candidate : display.spaces->spaces) {
                if (candidate.id == space) return &candidate;
            }
        }
        return nullptr;
    }

    // Maps ids to the windows whose lists count, each once: a sheet and its parent named together
    // give the parent a single time. Unknown ids are skipped. The pointers lead into the model's
    // windows, so no window may be closed while they are in use.
    std::vector<Window*> windowsOf(const Value& windowIDs) {
        std::vector<Window*> found;
        for (std::uint32_t id : idsOf<std::uint32_t>(windowIDs)) {
            auto window = model_->windows.find(id);
            if (window == model_->windows.end()) continue;
            // A sheet goes where its window goes.
            Window* holder = &model_->windows.at(model_->spaceHolder(window->second).id);
            if (std::find(found.begin(), found.end(), holder) == found.end()) found.push_back(holder);
        }
        return found;
    }

    // Writes one Space in the form the scene chose: Space 7 is either the plain number 7 or a
    // dictionary with 7 under a single key. The return after the switch covers values outside the
    // enum.
    Value entry(std::uint64_t space) const {
        const Value id = Value::unsignedInteger(space);
        const auto keyed = [&](const char* key) { return Value::dictionary({{Value::string(key), id}}); };
        switch (model_->spaceEntryShape) {
        case Desktop::SpaceEntryShape::number: return id;
        case Desktop::SpaceEntryShape::managedSpaceID: return keyed("ManagedSpaceID");
        case Desktop::SpaceEntryShape::id64: return keyed("id64");
        case Desktop::SpaceEntryShape::id: return keyed("id");
        }
        return id;
    }

    // Pads the id to twelve upper-case hex digits, so Space 26 ends in 00000000001A and the same
    // id always gives the same text.
    static std::string uuidOf(std::uint64_t space) { return fmt::format("5A1D5BAC-0000-4000-8000-{:012X}", space); }
    // A user Space's name is its uuid unless a scene named it.
    static std::string nameOf(const Desktop::UserSpace& space) { return space.name.empty() ? uuidOf(space.id) : space.name; }

    std::shared_ptr<DesktopModel> model_;
};

} // namespace

std::shared_ptr<cgs::Backend> makeSpaces(std::shared_ptr<DesktopModel> model) {
    return std::make_shared<SimSpaces>(std::move(model));
}

// ---------------------------------------------------------------------------------------------
// Desktop

void Desktop::setSpaceEntryShape(SpaceEntryShape shape) {
    std::lock_guard lock(model_->mutex);
    model_->spaceEntryShape = shape;
}

void Desktop::setMenuBarWindowServer(MenuBarWindowServer server) {
    std::lock_guard lock(model_->mutex);
    model_->menuBarWindowServer = server;
}

void Desktop::setSystemMenuBar(std::int32_t pid, const std::string& elementName) {
    std::lock_guard lock(model_->mutex);
    model_->systemMenuBar = std::make_pair(pid, elementName);
}

float Desktop::defaultMessagingTimeout() const {
    std::lock_guard lock(model_->mutex);
    return model_->defaultMessagingTimeout;
}

void Desktop::setSpacesConnectionAvailable(bool available) {
    std::lock_guard lock(model_->mutex);
    model_->spacesConnection = available;
}

// Affects copySpaces alone; the other Spaces calls go on answering.
void Desktop::setSpaceListAvailable(bool available) {
    std::lock_guard lock(model_->mutex);
    model_->spaceList = available;
}

void Desktop::setSpaces(std::uint32_t displayID, std::vector<UserSpace> spaces, std::uint64_t current) {
    std::lock_guard lock(model_->mutex);
    PLATFORM_PRECONDITION(!spaces.empty(), "a display has a Space");
    PLATFORM_PRECONDITION(std::any_of(spaces.begin(), spaces.end(), [&](const auto& s) { return s.id == current; }),
                          "the current Space is one of the display's");
    for (const auto& space : spaces) {
        // 0 is kept free because getActiveSpace and displayOfSpace use it for "none".
        PLATFORM_PRECONDITION(space.id != 0, "a Space id is not 0");
        PLATFORM_PRECONDITION(std::count_if(spaces.begin(), spaces.end(), [&](const auto& s) { return s.id == space.id; }) == 1,
                              "Space ids are unique");
        const std::uint32_t owner = model_->displayOfSpace(space.id);
        // Checked against the other displays too, as displayOfSpace returns the first owner it
        // finds.
        PLATFORM_PRECONDITION(owner == 0 || owner == displayID, "a Space belongs to one display");
        // Lifts the counter past the given ids: after Spaces 4 and 9 it is at least 10. This comes
        // before assignAllSpaces, which may create Spaces for other displays and must not reuse
        // one of these.
        model_->nextSpaceID = std::max(model_->nextSpaceID, space.id + 1);
    }
    // Pins windows against the old table, before it is replaced below.
    model_->assignAllSpaces();
    const auto previous = model_->displaySpaces.find(displayID);
    // Spaces the display had and will lose. Ids found in both lists are kept, so windows on them
    // stay put.
    std::vector<std::uint64_t> gone;
    if (previous != model_->displaySpaces.end()) {
        for (const auto& space : previous->second.spaces) {
            if (std::none_of(spaces.begin(), spaces.end(), [&](const auto& s) { return s.id == space.id; })) gone.push_back(space.id);
        }
    }
    // Read now, since the list is moved away in the next statement.
    const std::uint64_t first = spaces.front().id;
    model_->displaySpaces[displayID] = DesktopModel::DisplaySpaces{std::move(spaces), current};
    for (auto& [id, window] : model_->windows) {
        const auto before = window.spaces.size();
        std::erase_if(window.spaces, [&](std::uint64_t space) { return std::find(gone.begin(), gone.end(), space) != gone.end(); });
        // Going from {1, 2} to {2, 5}, a window on {1} joins 2 and one on {1, 2} keeps {2}. A
        // window that had an empty list before stays on no Space.
        if (window.spaces.empty() && before > 0) window.spaces.push_back(first);
    }
}

void Desktop::setWindowSpaces(std::uint32_t windowID, std::vector<std::uint64_t> spaces) {
    std::lock_guard lock(model_->mutex);
    auto window = model_->windows.find(windowID);
    PLATFORM_PRECONDITION(window != model_->windows.end(), "the window exists");
    // Gives new displays their first Space, so that its id passes the check below.
    model_->ensureSpaces();
    for (std::uint64_t space : spaces) PLATFORM_PRECONDITION(model_->displayOfSpace(space) != 0, "the Space exists");
    window->second.spaces = std::move(spaces);
    // Set even for an empty list, which then means "on no Space" instead of "follows its display".
    window->second.spacesAssigned = true;
}

std::vector<std::uint64_t> Desktop::windowSpaces(std::uint32_t windowID) const {
    std::lock_guard lock(model_->mutex);
    // Can create entries although the method is const, because the change is made in the model
    // behind the pointer.
    model_->ensureSpaces();
    auto window = model_->windows.find(windowID);
    return window == model_->windows.end() ? std::vector<std::uint64_t>{} : model_->spacesOf(window->second);
}

void Desktop::setSpaceFaults(SpaceFaults faults) {
    std::lock_guard lock(model_->mutex);
    model_->spaceFaults = faults;
    // Counting starts anew, so atCall refers to calls made after this one.
    model_->spaceCalls = 0;
}

} // namespace platform::sim
