/*
 * Answers accessibility reads, writes, actions and hit tests against a simulated desktop. A key is
 * resolved to a process and a node, and which of the two are null tells the later steps whether
 * the system, an application or an element is meant. Reads build a fresh map from the model;
 * writes and actions change the model and pass a batch along to collect notifications. An action
 * must first be among the names offered, then runs the effects configured on its node, and those
 * effects may come back through the same write path. Nodes and windows refer to each other by id,
 * with 0 standing for none.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// What an element answers: its attributes (computed from the model), which of them can be
// written, its actions, and the effect of writes and actions.

namespace platform::sim {

namespace {

// Decided by the text flag and not by the role string, so an element of whatever role gets the
// text attributes once it carries text.
bool isTextRole(const Node& node) { return node.hasText; }
bool isSlider(const Node& node) { return node.role == "AXSlider"; }

// Keeps the order of the references. An empty list gives an empty array, which a reader can tell
// apart from an attribute without a value.
Value elementArray(const std::vector<ax::ElementRef>& refs) {
    Value::Array items;
    items.reserve(refs.size());
    for (const auto& ref : refs) items.push_back(Value::element(ref));
    return Value::array(std::move(items));
}

} // namespace

// The maximum is applied last, so it wins where the two limits conflict: a minimum width of 300
// with a maximum of 200 gives 200. A missing limit leaves that side open.
Size DesktopModel::withinLimits(const Window& window, Size size) {
    if (window.minSize) {
        size.width = std::max(size.width, window.minSize->width);
        size.height = std::max(size.height, window.minSize->height);
    }
    if (window.maxSize) {
        size.width = std::min(size.width, window.maxSize->width);
        size.height = std::min(size.height, window.maxSize->height);
    }
    return size;
}

// Only the size is fitted to the window's limits; the origin stays that of the visible area. With
// a visible area of 1440 by 875 and a maximum width of 800, the result is 800 by 875 at the same
// corner. Without screens the window keeps its frame.
Rect DesktopModel::zoomedFrame(const Window& window) const {
    // The screen holding most of the window (the main one when none holds any), in global
    // coordinates: the screens are given flipped about the main one's height.
    const auto screens = displays->screens();
    if (screens.empty()) return window.frame;
    const double primaryHeight = screens.front().frame.height();
    Rect visible = cg::DisplayServices::flipped(screens.front().visibleFrame, primaryHeight);
    // Starting at zero with a strict comparison means a screen that merely touches the window
    // never replaces the main one, and of two equal overlaps the screen listed first wins.
    double largest = 0;
    for (const auto& screen : screens) {
        // The overlap is measured on the full screen frame, while the answer uses the visible
        // frame of the screen that wins.
        const Rect overlap = cg::DisplayServices::flipped(screen.frame, primaryHeight).intersection(window.frame);
        const double area = overlap.isNull() ? 0 : overlap.width() * overlap.height();
        if (area > largest) {
            largest = area;
            visible = cg::DisplayServices::flipped(screen.visibleFrame, primaryHeight);
        }
    }
    return Rect(visible.origin, withinLimits(window, visible.size));
}

// Both outputs are cleared first, so no stale pointer survives an error. On success, two nulls
// mean the system-wide element and a process without a node means the application; the methods
// below branch on exactly that.
std::int32_t DesktopModel::resolve(const ElementKey& key, Process*& process, Node*& node) {
    process = nullptr;
    node = nullptr;
    switch (key.kind) {
    case ax::ElementRef::Kind::systemWide: return ax::error::success;
    case ax::ElementRef::Kind::application:
        process = liveProcess(key.pid);
        // Nobody answers for a process that does not exist.
        return process != nullptr ? ax::error::success : ax::error::cannotComplete;
    case ax::ElementRef::Kind::node:
        // The node is looked up before the process, so a key whose node is gone answers with an
        // invalid element, not with the code used for a missing process.
        node = liveNode(key);
        if (node == nullptr) return ax::error::invalidUIElement;
        process = liveProcess(key.pid);
        return ax::error::success;
    }
    // Reached only by a kind that matches none of the cases above.
    return ax::error::failure;
}

// Later assignments replace earlier ones, so the order below is the precedence: computed answers,
// scroll attributes, the node's configured attributes, those listed as having no value, and read
// faults last. An entry is a success with a value, a no-value error, or a success that carries
// nothing. Except for the system-wide key, process must not be null.
std::map<std::string, DesktopModel::AttributeEntry> DesktopModel::attributes(const ElementKey& key, Process* process,
                                                                             Node* node) const {
    std::map<std::string, AttributeEntry> out;
    const auto set = [&out](const std::string& name, Value value) { out[name] = {ax::error::success, std::move(value)}; };
    const auto noValue = [&out](const std::string& name) { out[name] = {ax::error::noValue, std::nullopt}; };
    const auto element = [&](const Node& n) { return Value::element(refOf(n)); };
    // An id of 0 becomes a no-value answer. Any other id must exist in the model, because the
    // lookup with at() throws otherwise.
    const auto optionalElement = [&](const std::string& name, std::uint64_t id) {
        if (id != 0) {
            set(name, element(nodes.at(id)));
        } else {
            noValue(name);
        }
    };

    if (key.kind == ax::ElementRef::Kind::systemWide) {
        set("AXRole", Value::string("AXSystemWide"));
        // The recorded front-most process may no longer be live; then both focus attributes answer
        // without a value.
        const Process* front = frontmost ? liveProcess(*frontmost) : nullptr;
        if (front != nullptr) {
            set("AXFocusedApplication", Value::element(ax::ElementRef::application(front->pid)));
            optionalElement("AXFocusedUIElement", front->focused);
        } else {
            noValue("AXFocusedApplication");
            noValue("AXFocusedUIElement");
        }
        // The system menu bar is stored as a process and a node name, and is looked up on each
        // read, so it drops out when either can no longer be found.
        const Process* host = systemMenuBar ? liveProcess(systemMenuBar->first) : nullptr;
        const Node* bar = host != nullptr ? findNode(*host, systemMenuBar->second) : nullptr;
        if (bar != nullptr) {
            set("AXMenuBar", element(*bar));
        } else {
            noValue("AXMenuBar");
        }
        std::vector<ax::ElementRef> shownMenus;
        for (std::uint64_t menu : shownStatusItemMenus()) shownMenus.push_back(refOf(nodes.at(menu)));
        // Dock: the context menus open below an application element's own children.
        for (const auto& [unique, owner] : processes) {
            if (owner.terminated || !owner.contextMenusOnly) continue;
            // An explicit stack walks the whole subtree below the application's own children, so
            // an open menu is found at whatever depth its owner sits.
            std::vector<std::uint64_t> stack(owner.applicationChildren.begin(), owner.applicationChildren.end());
            while (!stack.empty()) {
                const Node& shown = nodes.at(stack.back());
                stack.pop_back();
                if (shown.menuShown) shownMenus.push_back(refOf(nodes.at(shown.menuElement)));
                stack.insert(stack.end(), shown.children.begin(), shown.children.end());
            }
        }
        set("AXChildren", elementArray(shownMenus));
        return out;
    }

    // The system-wide case has already returned, so a null node here can only mean the application
    // element.
    if (node == nullptr) {
        const Process& app = *process;
        set("AXRole", Value::string("AXApplication"));
        set("AXRoleDescription", Value::string("application"));
        if (app.name) set("AXTitle", Value::string(*app.name));
        std::vector<ax::ElementRef> windowRefs;
        for (std::uint32_t id : appWindowsFrontToBack(app)) {
            // Sheets are listed by their windows.
            if (windows.at(id).sheetParent == 0) windowRefs.push_back(refOf(nodes.at(windows.at(id).root)));
        }
        // The additional windows from the fault settings go into the window list only. The
        // children below start again from the real windows, so the two lists can differ on purpose
        // of the configuration.
        std::vector<ax::ElementRef> listed = windowRefs;
        listed.insert(listed.end(), app.faults.additionalWindows.begin(), app.faults.additionalWindows.end());
        set("AXWindows", elementArray(listed));
        std::vector<ax::ElementRef> children = windowRefs;
        if (app.menuBar != 0) children.push_back(refOf(nodes.at(app.menuBar)));
        for (std::uint64_t child : app.applicationChildren) children.push_back(refOf(nodes.at(child)));
        set("AXChildren", elementArray(children));
        // A window id has to be turned into the id of its root node first; 0 is passed through so
        // that it ends as a no-value answer.
        optionalElement("AXFocusedWindow", app.keyWindow != 0 ? windows.at(app.keyWindow).root : 0);
        optionalElement("AXMainWindow", app.mainWindow != 0 ? windows.at(app.mainWindow).root : 0);
        optionalElement("AXFocusedUIElement", app.focused);
        optionalElement("AXMenuBar", app.menuBar);
        set("AXFrontmost", Value::boolean(frontmost == app.pid));
        set("AXHidden", Value::boolean(app.hidden));
        // Runs once the map is complete, so that faults can act on whatever was computed. The null
        // node marks this as the application's own answer.
        applyReadFaults(app, nullptr, out);
        return out;
    }

    const Node& n = *node;
    const Process& app = *process;
    set("AXRole", Value::string(n.role));
    if (n.subrole) set("AXSubrole", Value::string(*n.subrole));
    const Rect frame = globalFrame(n);
    set("AXPosition", Value::box(ValueBox::point(frame.origin)));
    set("AXSize", Value::box(ValueBox::size(frame.size)));
    // An element without a parent node, such as one at the top of its tree, names the application
    // as its parent.
    if (n.parent != 0) {
        set("AXParent", element(nodes.at(n.parent)));
    } else {
        set("AXParent", Value::element(ax::ElementRef::application(n.pid)));
    }
    std::vector<ax::ElementRef> children;
    for (std::uint64_t child : n.children) children.push_back(refOf(nodes.at(child)));
    // An open menu is always listed under its owner. A closed one is listed too, except for status
    // items and for processes that have context menus only, whose menus appear just while shown.
    if (n.menuElement != 0 && (n.menuShown || (!isStatusItem(n) && !app.contextMenusOnly)))
        children.push_back(refOf(nodes.at(n.menuElement)));
    set("AXChildren", elementArray(children));
    set("AXEnabled", Value::boolean(true));

    // For a window root, title and state come from the window record and not from the node, so a
    // title held in the node itself is not used here.
    if (n.isWindowRoot) {
        const Window& window = windows.at(n.window);
        set("AXTitle", Value::string(window.title));
        set("AXMinimized", Value::boolean(window.minimized));
        set("AXMain", Value::boolean(app.mainWindow == window.id));
        set("AXFocused", Value::boolean(app.keyWindow == window.id));
        addWindowAttributes(n, out);
    } else {
        if (n.title) set("AXTitle", Value::string(*n.title));
        set("AXFocused", Value::boolean(holdsWindowFocus(app, n)));
        if (n.window != 0) {
            const Value window = element(nodes.at(windows.at(n.window).root));
            set("AXWindow", window);
            set("AXTopLevelUIElement", window);
        }
    }

    // Lengths and ranges count UTF-16 units, so a character outside the basic plane, such as most
    // emoji, counts as 2.
    if (isTextRole(n)) {
        set("AXNumberOfCharacters", Value::integer(text::utf16Length(n.text)));
        set("AXSelectedTextRange", Value::box(ValueBox::range(n.selection)));
        if (n.secure) {
            // A secure field tells how much it holds, never what.
            noValue("AXValue");
            noValue("AXSelectedText");
        } else {
            set("AXValue", Value::string(n.text));
            set("AXSelectedText",
                Value::string(text::substringUTF16(n.text, n.selection.location, n.selection.length).value_or("")));
        }
    } else if (n.value) {
        set("AXValue", *n.value);
    }
    addScrollAttributes(n, out);

    // Configured attributes replace computed ones of the same name. A null value is the way to
    // make an attribute answer that it has no value.
    for (const auto& [name, value] : n.attributes) {
        if (value.isNull()) {
            noValue(name);
        } else {
            set(name, value);
        }
    }
    // Unlike the no-value error, these report success and still deliver nothing, which callers
    // have to handle separately.
    for (const auto& name : n.attributesWithoutValue) out[name] = {ax::error::success, std::nullopt};
    applyReadFaults(app, &n, out);
    return out;
}

// Joins the node's configured names with those its nature implies; the system-wide element, having
// no process, offers none. The write method does not consult this set, so a caller that wants
// other attributes refused has to test it beforehand.
std::set<std::string> DesktopModel::settableAttributes(Process* process, Node* node) const {
    if (process == nullptr) return {};
    if (node == nullptr) return {"AXFrontmost", "AXHidden"};
    std::set<std::string> settable = node->settable;
    if (node->isWindowRoot) settable.insert({"AXPosition", "AXSize", "AXMinimized", "AXMain", "AXFocused"});
    if (isTextRole(*node)) settable.insert({"AXValue", "AXSelectedTextRange", "AXSelectedText", "AXFocused"});
    if (isSlider(*node)) settable.insert("AXValue");
    addScrollSettable(*node, settable);
    return settable;
}

// Both perform methods use this list as their gate: an action they implement stays unsupported
// unless it is named here. For nodes, names are gathered in a set, so they come out sorted and
// without duplicates even when a configured action repeats a built-in one.
std::vector<std::string> DesktopModel::actionNames(Process* process, Node* node) const {
    if (node == nullptr && process != nullptr && process->offersHideActions) return {"AXHide", "AXHideOthers"};
    if (node == nullptr && process == nullptr && systemWideShowAllOffered) return {"AXShowAll"};
    if (process == nullptr || node == nullptr) return {};
    std::set<std::string> names;
    // Configured actions are offered by name alone, even when their list of effects is empty.
    for (const auto& [name, effects] : node->actions) names.insert(name);
    if (node->isWindowRoot) names.insert("AXRaise");
    const bool chrome = node->subrole == "AXCloseButton" || node->subrole == "AXMinimizeButton" ||
                        node->subrole == "AXZoomButton";
    if (chrome || node->role == "AXCheckBox" || node->role == "AXMenuItem" || !node->menu.empty()) names.insert("AXPress");
    if (!node->menu.empty()) names.insert("AXShowMenu");
    // Cancel is offered both on the owner while its menu is shown and on the menu element itself,
    // matching the two ways it is carried out.
    if (node->menuShown || node->role == "AXMenu") names.insert("AXCancel");
    if (isSlider(*node)) names.insert({"AXIncrement", "AXDecrement"});
    if (node->isWindowRoot) addWindowActions(*node, names);
    addScrollActions(*node, names);
    return {names.begin(), names.end()};
}

// A null node addresses the application. The first branch that knows the attribute decides the
// result, so the order of the branches matters: window state, scrolling, focus, text, slider, then
// plain storage. A value of the wrong type is refused before the model is touched in the branches
// that check types.
std::int32_t DesktopModel::write(Process& process, Node* node, const std::string& attribute, const Value& value,
                                 Batch& batch) {
    if (node == nullptr) {
        // The type is tested before the name, so a non-boolean value is an illegal argument even
        // for an attribute the application does not support.
        const auto flag = value.boolValue();
        if (!flag) return ax::error::illegalArgument;
        if (attribute == "AXFrontmost") {
            // The simulated faults separate the answer from the outcome: refused changes nothing
            // and returns the configured code, noEffect claims success without activating, and
            // answersErrorAndLands activates yet returns the code.
            switch (process.frontmostWriteFault) {
            case Desktop::FrontmostWriteFault::none: break;
            case Desktop::FrontmostWriteFault::refused: return process.frontmostWriteCode;
            case Desktop::FrontmostWriteFault::noEffect: return ax::error::success;
            case Desktop::FrontmostWriteFault::answersErrorAndLands:
                if (*flag) requestActivation(process, batch);
                return process.frontmostWriteCode;
            }
            // Writing false is accepted but does nothing; an application is not sent to the back
            // this way.
            if (*flag) requestActivation(process, batch);
            return ax::error::success;
        }
        if (attribute == "AXHidden") {
            setHidden(process, *flag, batch);
            return ax::error::success;
        }
        return ax::error::attributeUnsupported;
    }
    Node& n = *node;
    // Attributes not handled in this block fall through to the general branches below, so a window
    // root can still take scroll or custom attributes.
    if (n.isWindowRoot) {
        Window& window = windows.at(n.window);
        const ElementKey key = ElementKey::of(refOf(n));
        if (attribute == "AXPosition") {
            const ValueBox* box = value.boxValue();
            const auto point = box != nullptr ? box->pointValue() : std::nullopt;
            if (!point) return ax::error::illegalArgument;
            // The empty optional stands for the part that is not being written; the size branch
            // below passes the empty one for the position instead.
            writeGeometry(process, window, *point, std::nullopt, batch);
            return ax::error::success;
        }
        if (attribute == "AXSize") {
            const ValueBox* box = value.boxValue();
            auto size = box != nullptr ? box->sizeValue() : std::nullopt;
            if (!size) return ax::error::illegalArgument;
            writeGeometry(process, window, std::nullopt, *size, batch);
            return ax::error::success;
        }
        // Read here but checked in each branch, because the title branch further down expects a
        // string and would otherwise be refused.
        const auto flag = value.boolValue();
        if (attribute == "AXMinimized") {
            if (!flag) return ax::error::illegalArgument;
            setMinimized(window, *flag, batch);
            return ax::error::success;
        }
        if (attribute == "AXMain" || attribute == "AXFocused") {
            if (!flag) return ax::error::illegalArgument;
            if (*flag) makeKeyAndMain(process, window.id, batch);
            return ax::error::success;
        }
        if (attribute == "AXTitle") {
            const std::string* title = value.stringValue();
            if (title == nullptr) return ax::error::illegalArgument;
            // Writing the title the window already has succeeds without a notification.
            if (window.title != *title) {
                window.title = *title;
                notify(key, "AXTitleChanged", batch);
            }
            return ax::error::success;
        }
    }

    // Scroll handling goes first. A returned code ends the write, while an empty optional means
    // the attribute was not its concern.
    if (auto code = scrollWrite(n, attribute, value, batch)) return *code;
    const ElementKey key = ElementKey::of(refOf(n));
    if (attribute == "AXFocused") {
        const auto flag = value.boolValue();
        if (!flag) return ax::error::illegalArgument;
        // False takes focus only from an element that holds it, either as the process's focused
        // element or as the one its window remembers. For other elements it succeeds without
        // change, so clearing one field cannot take focus from another.
        if (*flag) {
            focusNode(process, n.id, batch);
        } else if (process.focused == n.id) {
            focusNode(process, 0, batch);
        } else if (auto window = windows.find(n.window);
                   window != windows.end() && window->second.focused == n.id) {
            // A window that is not key gives up the focus it keeps.
            window->second.focused = 0;
        }
        return ax::error::success;
    }
    if (isTextRole(n)) {
        if (attribute == "AXValue") {
            // A plain string is preferred; the text of an attributed string is the fallback, and
            // anything else is refused.
            const std::string* text = value.stringValue() != nullptr ? value.stringValue() : value.attributedStringText();
            if (text == nullptr) return ax::error::illegalArgument;
            setText(n, *text);
            notify(key, "AXValueChanged", batch);
            return ax::error::success;
        }
        if (attribute == "AXSelectedTextRange") {
            const ValueBox* box = value.boxValue();
            // A missing box and a box of another type both end as an empty range, which the next
            // check refuses.
            const auto range = box != nullptr ? box->rangeValue() : std::nullopt;
            // Within the text and not splitting a surrogate pair.
            if (!range || !text::substringUTF16(n.text, range->location, range->length)) {
                return ax::error::illegalArgument;
            }
            // Setting the same range again is silent, so observers hear only of real changes.
            if (n.selection != *range) {
                n.selection = *range;
                notify(key, "AXSelectedTextChanged", batch);
            }
            return ax::error::success;
        }
        if (attribute == "AXSelectedText") {
            const std::string* text = value.stringValue();
            if (text == nullptr) return ax::error::illegalArgument;
            replaceSelection(n, *text, batch);
            return ax::error::success;
        }
    }
    // The number is fitted to whichever bounds exist: with a maximum of 100, writing 130 stores
    // 100. Values that are not finite are refused first, because comparisons with NaN are false
    // and it would pass through both bounds unchanged.
    if (attribute == "AXValue" && isSlider(n)) {
        auto number = value.doubleValue();
        if (!number || !std::isfinite(*number)) return ax::error::illegalArgument;
        if (auto minimum = numberAttribute(n, "AXMinValue")) number = std::max(*number, *minimum);
        if (auto maximum = numberAttribute(n, "AXMaxValue")) number = std::min(*number, *maximum);
        const Value next = Value::real(*number);
        // Compared after fitting, so writing 130 to a slider that already holds the real value 100
        // sends no notification.
        if (!n.value || !(*n.value == next)) {
            n.value = next;
            notify(key, "AXValueChanged", batch);
        }
        return ax::error::success;
    }
    // Other elements store a value of any type as it is, and notify even if it equals the old one.
    if (attribute == "AXValue") {
        n.value = value;
        notify(key, "AXValueChanged", batch);
        return ax::error::success;
    }
    if (attribute == "AXTitle") {
        const std::string* title = value.stringValue();
        if (title == nullptr) return ax::error::illegalArgument;
        n.title = *title;
        notify(key, "AXTitleChanged", batch);
        return ax::error::success;
    }
    // Stored among the configured attributes, which take precedence over computed ones when read.
    // Writing a position to an element that is not a window root therefore changes what it
    // reports, but not its frame. No notification is sent.
    n.attributes[attribute] = value;
    return ax::error::success;
}

// Taking the specs out of the parent leaves its hidden list empty, so a second reveal adds
// nothing.
void DesktopModel::revealHiddenChildren(Process& process, std::uint64_t parentID) {
    std::vector<Desktop::NodeSpec> hidden = std::exchange(nodes.at(parentID).hiddenChildren, {});
    for (Desktop::NodeSpec& child : hidden) {
        child.hidden = false;
        // Each child joins the window of its parent and is appended after the existing children,
        // in the order of the specs.
        const std::uint64_t childID = addNode(process, nodes.at(parentID).window, parentID, child);
        nodes.at(parentID).children.push_back(childID);
    }
}

// Returns the id of the new menu node and does not itself record it as the owner's menu element.
// The frame is set in two steps: a placeholder below the owner, then the union of the item frames
// if there are items. An owner at y 0 and 24 high gives an empty menu at y 24, 200 wide and 0
// high.
std::uint64_t DesktopModel::addMenuElement(Process& process, std::uint64_t ownerID) {
    // The menu is part of the tree from the start; opening it only shows it.
    Desktop::NodeSpec menu;
    menu.role = "AXMenu";
    menu.children = nodes.at(ownerID).menu;
    const std::uint32_t window = nodes.at(ownerID).window;
    // The global frame serves owners that have no window or are a window's root; other owners use
    // their own frame, as the new node shares their coordinate space.
    const Rect frame = globalFrame(nodes.at(ownerID));
    const std::uint64_t id = addNode(process, window, ownerID, menu);
    Node& created = nodes.at(id);
    const Node& owner = nodes.at(ownerID);
    // Menus hang below their owner, in the owner's coordinate space.
    created.frame = window != 0 && !owner.isWindowRoot ? Rect(owner.frame.origin.x, owner.frame.maxY(), 200, 0)
                                                       : Rect(frame.minX(), frame.maxY(), 200, 0);
    if (!created.children.empty()) {
        // A null rectangle adds nothing to a union, so the first item alone sets the starting
        // bounds. Items spanning y 24 to 46 and 46 to 68 give a menu 44 high.
        Rect bounds = Rect::null();
        for (std::uint64_t item : created.children) bounds = bounds.unionWith(nodes.at(item).frame);
        created.frame = bounds;
    }
    return id;
}

// Does nothing if the menu is already shown, does not exist or is held back, so a repeated request
// sends no second notification. The shown flag sits on the owner, while the notification names the
// menu element.
void DesktopModel::openMenu(Node& owner, Batch& batch) {
    if (owner.menuShown || owner.menuElement == 0 || holdsBackDockMenu(owner)) return;
    owner.menuShown = true;
    notify(ElementKey::of(refOf(nodes.at(owner.menuElement))), "AXMenuOpened", batch);
}

// Recurses through the menu's items, and returns at once for those without an open menu. Inner
// menus report closing before the outer one. The flag is cleared before the recursion, so the same
// owner cannot be closed twice.
void DesktopModel::closeMenu(Node& owner, Batch& batch) {
    if (!owner.menuShown) return;
    owner.menuShown = false;
    // Its submenus close with it.
    for (std::uint64_t item : nodes.at(owner.menuElement).children) closeMenu(nodes.at(item), batch);
    notify(ElementKey::of(refOf(nodes.at(owner.menuElement))), "AXMenuClosed", batch);
}

// Effects run in list order, each on the state the previous ones left. An effect whose target
// cannot be found is skipped and the rest still run.
void DesktopModel::runEffects(Process& process, Node& pressed, const std::vector<Desktop::Effect>& effects,
                              Batch& batch) {
    // Ids are kept in place of the reference, since an effect may destroy the pressed node and
    // leave the reference dangling.
    const std::uint64_t pressedID = pressed.id;
    const std::uint32_t pressedWindow = pressed.window;
    // An empty name means the pressed element itself, looked up anew each time; other names are
    // searched for within the process.
    const auto target = [&](const std::string& name) -> Node* {
        if (name.empty()) {
            auto it = nodes.find(pressedID);
            return it == nodes.end() ? nullptr : &it->second;
        }
        return findNode(process, name);
    };
    for (const auto& effect : effects) {
        effect.visit(Overloaded{
            [&](const Desktop::Effect::SetAttribute& e) {
                if (Node* node = target(e.target))
                    write(process, node, e.attribute, e.value, batch);
            },
            [&](const Desktop::Effect::OpenWindow& e) { openWindow(process, *e.window, true, batch); },
            [&](const Desktop::Effect::OpenSheet& e) {
                // The window is looked up again because an earlier effect in the list may have
                // removed it. Outside a window the id is 0 and no sheet opens.
                if (const auto window = windows.find(pressedWindow); window != windows.end())
                    openSheet(process, window->second, *e.sheet, batch);
            },
            [&](const Desktop::Effect::CloseWindow&) {
                // Outside a window (a menu item) it closes the key window.
                const std::uint32_t window = pressedWindow != 0 ? pressedWindow : process.keyWindow;
                if (window != 0)
                    requestClose(window, batch);
            },
            [&](const Desktop::Effect::Focus& e) {
                if (Node* node = target(e.target))
                    focusNode(process, node->id, batch);
            },
            [&](const Desktop::Effect::Destroy& e) {
                if (Node* node = target(e.target)) {
                    // Must come before the destruction, as it still needs the node that the next
                    // call removes.
                    dockTileRemoved(process, *node);
                    destroyNode(node->id, batch);
                }
            },
            [&](const Desktop::Effect::Reveal& e) {
                if (Node* node = target(e.target))
                    revealHiddenChildren(process, node->id);
            },
        });
    }
}

// A null process stands for the system-wide element. The gate offers hiding only when there is a
// process, which is what makes dereferencing it below valid, and showing all only when there is
// none.
std::int32_t DesktopModel::performWithoutNode(Process* process, const std::string& action, Batch& batch) {
    const auto names = actionNames(process, nullptr);
    if (std::find(names.begin(), names.end(), action) == names.end()) return ax::error::actionUnsupported;
    if (action == "AXHide") {
        setHidden(*process, true, batch);
        return ax::error::success;
    }
    for (auto& [unique, other] : processes) {
        // Applications with another activation policy are neither hidden nor shown by these two
        // actions.
        if (other.terminated || other.activationPolicy != workspace::ActivationPolicy::regular) continue;
        // The asking process is recognised by its address in the map. The Finder is spared from
        // hiding, but showing all includes it.
        if (action == "AXHideOthers" && &other != process && other.bundleIdentifier != "com.apple.finder")
            setHidden(other, true, batch);
        if (action == "AXShowAll") setHidden(other, false, batch);
    }
    return ax::error::success;
}

// After the gate, scrolling and then file panels may settle the action by returning a code.
// Otherwise the configured effects run and the built-in behaviour follows; effects do not replace
// it, so a check box with effects on press still toggles.
std::int32_t DesktopModel::perform(Process& process, Node& node, const std::string& action, Batch& batch) {
    const auto names = actionNames(&process, &node);
    if (std::find(names.begin(), names.end(), action) == names.end()) return ax::error::actionUnsupported;
    if (auto code = scrollPerform(node, action, batch)) return *code;
    if (auto code = filePanelPerform(process, node, action, batch)) return *code;
    // Taken before the effects run, because the node reference may not outlive them.
    const std::uint64_t id = node.id;
    const ElementKey key = ElementKey::of(refOf(node));

    // The menu this element sits in, if any: pressing an item closes it.
    std::uint64_t menuOwner = 0;
    // Climbs to the nearest menu that is its parent's menu element and is currently shown. This
    // has to happen before the effects, which may remove the very nodes the climb passes through.
    for (std::uint64_t up = node.parent; up != 0;) {
        const Node& ancestor = nodes.at(up);
        if (ancestor.role == "AXMenu" && ancestor.parent != 0 && nodes.at(ancestor.parent).menuElement == up &&
            nodes.at(ancestor.parent).menuShown) {
            menuOwner = ancestor.parent;
            break;
        }
        up = ancestor.parent;
    }

    if (auto effects = node.actions.find(action); effects != node.actions.end()) {
        // The list is copied because it lives inside the node, and an effect that destroys the
        // node would free it while it is being run.
        const auto copy = effects->second;
        runEffects(process, node, copy, batch);
    }
    auto it = nodes.find(id);
    if (it == nodes.end()) return ax::error::success; // the action removed its own element
    Node& n = it->second;

    if (action == "AXRaise" && n.isWindowRoot) {
        raiseWindow(windows.at(n.window), batch);
    } else if (action == "AXClose" && n.isWindowRoot) {
        requestChromeClose(n.window, batch);
    } else if (action == "AXPress") {
        if (n.subrole == "AXCloseButton" && n.window != 0) {
            requestChromeClose(n.window, batch);
            // Returns right after the close request, so nothing below touches an element that may
            // have gone with its window.
            return ax::error::success;
        }
        if (n.subrole == "AXMinimizeButton" && n.window != 0) {
            setMinimized(windows.at(n.window), true, batch);
        } else if (n.subrole == "AXZoomButton" && n.window != 0) {
            Window& window = windows.at(n.window);
            const Rect before = window.frame;
            // The saved frame doubles as the zoom state. The first press stores the current frame
            // and zooms; the second restores it and clears the store, so a third zooms again.
            if (window.unzoomedFrame) {
                window.frame = *window.unzoomedFrame;
                window.unzoomedFrame.reset();
            } else {
                window.unzoomedFrame = window.frame;
                window.frame = zoomedFrame(window);
            }
            // Needs the frame from before the change, hence the copy taken above.
            followDisplay(window, before);
            notify(ElementKey::of(refOf(nodes.at(window.root))), "AXWindowResized", batch);
        } else if (n.role == "AXCheckBox") {
            // Only the value 1 counts as on. A missing value, 0 or a mixed state such as 2 all
            // become 1.
            const bool on = n.value && n.value->int64Value() == 1;
            n.value = Value::integer(on ? 0 : 1);
            notify(key, "AXValueChanged", batch);
        } else if (!n.menu.empty() && !process.contextMenusOnly) {
            if (n.menuShown) {
                closeMenu(n, batch);
            } else {
                openMenu(n, batch);
            }
        }
        // The effects may have removed the menu's owner since it was found, so its id is checked
        // again first.
        if (menuOwner != 0 && nodes.count(menuOwner) != 0) closeMenu(nodes.at(menuOwner), batch);
    } else if (action == "AXShowMenu") {
        // Unlike a press, this never toggles: a menu that is already open stays open.
        openMenu(n, batch);
    } else if (action == "AXCancel") {
        if (n.menuShown) {
            closeMenu(n, batch);
        } else if (n.role == "AXMenu" && n.parent != 0) {
            closeMenu(nodes.at(n.parent), batch);
        }
    } else if (action == "AXIncrement" || action == "AXDecrement") {
        // Missing attributes default to a range of 0 to 100 and a step of a tenth of the range,
        // here 10. From 95 an increment gives 105, which is cut to 100. The minimum must not
        // exceed the maximum, as std::clamp requires.
        const double minimum = numberAttribute(n, "AXMinValue").value_or(0);
        const double maximum = numberAttribute(n, "AXMaxValue").value_or(100);
        const double step = numberAttribute(n, "AXValueIncrement").value_or((maximum - minimum) / 10);
        const double current = n.value ? n.value->doubleValue().value_or(minimum) : minimum;
        const double next = std::clamp(action == "AXIncrement" ? current + step : current - step, minimum, maximum);
        n.value = Value::real(next);
        // Sent even when the slider already stood at its limit and the value did not move.
        notify(key, "AXValueChanged", batch);
    }
    return ax::error::success;
}

// Tests layers from top to bottom and returns the deepest element of the first one containing the
// point: open menus, status items, the menu bar, application children, then windows. An empty pid
// admits all processes; otherwise the layers are limited to that one.
std::optional<std::uint64_t> DesktopModel::hitTest(std::optional<std::int32_t> pid, Point point) const {
    // The menu bar of the front-most application and the menus it shows lie above every window;
    // a submenu lies above the menu it opens from.
    if (frontmost && (!pid || *pid == *frontmost)) {
        const Process* front = liveProcess(*frontmost);
        std::vector<std::uint64_t> shown;
        std::vector<std::uint64_t> stack;
        if (front != nullptr && front->menuBar != 0) stack.push_back(front->menuBar);
        while (!stack.empty()) {
            const Node& node = nodes.at(stack.back());
            stack.pop_back();
            if (node.menuShown) {
                shown.push_back(node.menuElement);
                stack.push_back(node.menuElement);
            }
            stack.insert(stack.end(), node.children.begin(), node.children.end());
        }
        // A submenu is found only after the menu containing its owner, so going backwards tests
        // the submenu first and it wins where the two overlap.
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            if (globalFrame(nodes.at(*it)).contains(point)) return deepestAt(*it, point);
        }
    }
    if (auto hit = statusItemHit(pid, point)) return hit;
    // The bar itself is tested only now, so a status item lying over it is hit first.
    if (frontmost && (!pid || *pid == *frontmost)) {
        const Process* front = liveProcess(*frontmost);
        if (front != nullptr && front->menuBar != 0 && globalFrame(nodes.at(front->menuBar)).contains(point)) {
            return deepestAt(front->menuBar, point);
        }
    }
    // Dock: elements right below an application element (the Dock's tiles) lie above every window.
    for (const auto& [unique, process] : processes) {
        if (process.terminated || (pid && process.pid != *pid)) continue;
        for (std::uint64_t child : process.applicationChildren) {
            if (globalFrame(nodes.at(child)).contains(point)) return deepestAt(child, point);
        }
    }
    // The first match ends the search, so this list has to run from front to back. Windows not on
    // screen are passed over and let the point through to those behind.
    for (std::uint32_t id : zOrder) {
        const Window& window = windows.at(id);
        if (pid && window.pid != *pid) continue;
        if (!windowOnScreen(window) || !window.frame.contains(point)) continue;
        return deepestAt(window.root, point);
    }
    // No layer held the point, or none of those belonging to the requested process did.
    return std::nullopt;
}

} // namespace platform::sim
