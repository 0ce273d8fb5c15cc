/*
 * Simulates how windows look, close, move and come forward, including the ways an application is
 * slow or refuses. Desktop's setters store a behaviour on a window or process; requestClose,
 * writeGeometry and requestActivation read it later and act at once, act through later(), or do
 * nothing. Queued work carries ids and looks its target up again when it runs, since a window can
 * close in between. Title bar elements are ordinary nodes under the window's root, tagged with
 * chromeAttribute so that reads, rebuilds and setters can find them.
 */
#include <algorithm>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Window chrome, sheets, the ways a window closes, geometry that settles late and the ways an
// activation goes wrong. Every late change runs on the model's own queue and sends the
// notifications the application would send at that moment.

namespace platform::sim {

namespace {

constexpr double kTitleBarHeight = 28;

struct ChromeElement {
    const char* attribute;
    const char* role;
    const char* subrole; // may be null
};
// The order matters: addChrome creates the elements in this order and puts them so at the front of
// the window's children.
constexpr ChromeElement kChrome[] = {
    {"AXCloseButton", "AXButton", "AXCloseButton"},
    {"AXMinimizeButton", "AXButton", "AXMinimizeButton"},
    {"AXZoomButton", "AXButton", "AXZoomButton"},
    {"AXFullScreenButton", "AXButton", "AXFullScreenButton"},
    {"AXToolbarButton", "AXButton", "AXToolbarButton"},
    {"AXProxy", "AXImage", nullptr},
    {"AXTitleUIElement", "AXStaticText", nullptr},
};

bool isChromeAttribute(const std::string& attribute) {
    return std::any_of(std::begin(kChrome), std::end(kChrome),
                       [&](const ChromeElement& chrome) { return attribute == chrome.attribute; });
}

// Tells whether a state calls for a node. absent and unsupported both have none, but reading
// differs: absent answers with noValue, unsupported leaves the attribute out altogether.
bool shown(Desktop::ChromeState state) {
    return state == Desktop::ChromeState::present || state == Desktop::ChromeState::recreatedOnRead;
}

// Where each chrome element sits in the title bar, relative to the window.
Rect chromeFrame(const std::string& attribute, const Rect& window) {
    // The last four depend on the width: in a window 800 wide the toolbar button starts at 773,
    // the proxy at 330 and the title at 350.
    if (attribute == "AXCloseButton") return Rect(7, 6, 14, 16);
    if (attribute == "AXMinimizeButton") return Rect(27, 6, 14, 16);
    if (attribute == "AXZoomButton") return Rect(47, 6, 14, 16);
    if (attribute == "AXFullScreenButton") return Rect(67, 6, 14, 16);
    if (attribute == "AXToolbarButton") return Rect(window.width() - 27, 6, 14, 16);
    if (attribute == "AXProxy") return Rect(window.width() / 2 - 70, 6, 16, 16);
    return Rect(window.width() / 2 - 50, 6, 100, 16); // the title
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Chrome

void DesktopModel::addChrome(Process& process, Window& window, const Desktop::WindowSpec& spec) {
    // Checked before any node is made. A misspelt name would otherwise be ignored, as the loop
    // below only looks up names from the table.
    for (const auto& [attribute, state] : spec.chromeAttributes) {
        PLATFORM_PRECONDITION(isChromeAttribute(attribute), "a chrome attribute is one of the window's chrome");
    }
    std::vector<std::uint64_t> created;
    for (const ChromeElement& chrome : kChrome) {
        const std::string attribute = chrome.attribute;
        // Only these three come with the plain `chrome` flag; the others need an entry in
        // chromeAttributes.
        const bool button = attribute == "AXCloseButton" || attribute == "AXMinimizeButton" || attribute == "AXZoomButton";
        auto state = spec.chrome && button ? Desktop::ChromeState::present : Desktop::ChromeState::unsupported;
        // An explicit entry wins over the flag both ways: it can add a button to a window without
        // chrome or take one from a window with it.
        if (auto given = spec.chromeAttributes.find(attribute); given != spec.chromeAttributes.end()) state = given->second;
        window.chrome[attribute] = state;
        if (shown(state)) created.push_back(addChromeElement(process, window, attribute));
    }
    // In front of the window's own elements in the child list, as the title bar comes first.
    auto& children = nodes.at(window.root).children;
    // addChromeElement has already appended the new ids at the end, so they are taken out before
    // going in at the front; otherwise each would be listed twice.
    std::erase_if(children, [&](std::uint64_t id) { return std::find(created.begin(), created.end(), id) != created.end(); });
    children.insert(children.begin(), created.begin(), created.end());
}

// The attribute must be in kChrome, as the search result is used unchecked. Callers pass names
// from the table or names already tested with isChromeAttribute.
std::uint64_t DesktopModel::addChromeElement(Process& process, Window& window, const std::string& attribute) {
    const auto* chrome = std::find_if(std::begin(kChrome), std::end(kChrome),
                                      [&](const ChromeElement& candidate) { return attribute == candidate.attribute; });
    Desktop::NodeSpec spec;
    spec.role = chrome->role;
    if (chrome->subrole != nullptr) spec.subrole = chrome->subrole;
    spec.frame = chromeFrame(attribute, window.frame);
    if (attribute == "AXTitleUIElement") spec.value = Value::string(window.title);
    const std::uint64_t id = addNode(process, window.id, window.root, spec);
    // This tag is what links the node to its attribute for later lookups.
    nodes.at(id).chromeAttribute = attribute;
    nodes.at(window.root).children.push_back(id);
    return id;
}

// Adds the window's own attributes to `out`, which must already hold AXChildren as an array when
// the window has sheets.
void DesktopModel::addWindowAttributes(const Node& root, std::map<std::string, AttributeEntry>& out) const {
    const Window& window = windows.at(root.window);
    const auto set = [&out](const std::string& name, Value value) { out[name] = {ax::error::success, std::move(value)}; };
    for (const auto& [attribute, state] : window.chrome) {
        switch (state) {
        case Desktop::ChromeState::present:
        case Desktop::ChromeState::recreatedOnRead: {
            const auto child = std::find_if(root.children.begin(), root.children.end(),
                                            [&, &name = attribute](std::uint64_t id) {
                                                return nodes.at(id).chromeAttribute == name;
                                            });
            if (child != root.children.end()) {
                set(attribute, Value::element(refOf(nodes.at(*child))));
            } else {
                // The state promises an element but its node is gone, so the read answers as if
                // the element were absent.
                out[attribute] = {ax::error::noValue, std::nullopt};
            }
            break;
        }
        case Desktop::ChromeState::absent: out[attribute] = {ax::error::noValue, std::nullopt}; break;
        case Desktop::ChromeState::unsupported: break;
        }
    }
    // Left out entirely while unset, so a window can lack the attribute instead of reporting
    // false.
    if (window.fullScreen) set("AXFullScreen", Value::boolean(*window.fullScreen));
    set("AXEdited", Value::boolean(window.edited));
    set("AXModal", Value::boolean(window.modal));
    Value::Array sheets;
    for (std::uint32_t sheet : sheetsOf(window.id)) sheets.push_back(Value::element(refOf(nodes.at(windows.at(sheet).root))));
    if (!sheets.empty()) {
        // Works on a copy, so sheets show up as children in this answer without entering the
        // root's stored child list.
        Value::Array children = *out.at("AXChildren").value->arrayValue();
        children.insert(children.end(), sheets.begin(), sheets.end());
        set("AXChildren", Value::array(std::move(children)));
    }
    set("AXSheets", Value::array(std::move(sheets)));
}

void DesktopModel::addWindowActions(const Node& root, std::set<std::string>& names) const {
    if (windows.at(root.window).closeAction) names.insert("AXClose");
}

// Runs ahead of the read so that the read finds the new element. It acts on live window roots
// only, and rebuilds just the attributes being read.
void DesktopModel::beforeRead(const ElementKey& key, const std::vector<std::string>& attributes, Batch& batch) {
    Node* root = key.kind == ax::ElementRef::Kind::node ? liveNode(key) : nullptr;
    if (root == nullptr || !root->isWindowRoot) return;
    Window& window = windows.at(root->window);
    Process* process = liveProcess(window.pid);
    if (process == nullptr) return;
    for (const auto& attribute : attributes) {
        auto state = window.chrome.find(attribute);
        if (state == window.chrome.end() || state->second != Desktop::ChromeState::recreatedOnRead) continue;
        // The application builds the element anew: whoever holds the old one holds a dead element.
        for (std::uint64_t child : std::vector<std::uint64_t>(nodes.at(window.root).children)) {
            // The loop walks a copy of the child list, because destroying a node can change the
            // original.
            if (nodes.at(child).chromeAttribute == attribute) destroyNode(child, batch);
        }
        addChromeElement(*process, window, attribute);
    }
}

// ---------------------------------------------------------------------------------------------
// Sheets

std::vector<std::uint32_t> DesktopModel::sheetsOf(std::uint32_t window) const {
    // Must not be asked about 0: sheetParent is 0 for every window that is no sheet, so all of
    // those would match.
    std::vector<std::uint32_t> sheets;
    for (const auto& [id, candidate] : windows) {
        if (candidate.sheetParent == window) sheets.push_back(id);
    }
    return sheets;
}

std::uint32_t DesktopModel::openSheet(Process& process, Window& parent, const Desktop::WindowSpec& spec, Batch& batch) {
    Desktop::WindowSpec sheet = spec;
    // A width or height that is zero, negative or not a number asks for the default frame.
    if (!(sheet.frame.width() > 0 && sheet.frame.height() > 0)) {
        // Hung from the bottom of the title bar, centred.
        const double width = std::min(400.0, parent.frame.width());
        // A parent at (100, 100) sized 800 by 600 gets a 400 by 160 sheet at (300, 128). For a
        // parent 300 by 100 it is 300 by 72. The lower bound of 1 keeps the height positive when
        // the parent is no taller than its title bar.
        const double height = std::max(1.0, std::min(160.0, parent.frame.height() - kTitleBarHeight));
        sheet.frame = Rect(parent.frame.midX() - width / 2, parent.frame.minY() + kTitleBarHeight, width, height);
    }
    return openWindow(process, sheet, true, batch, parent.id);
}

// ---------------------------------------------------------------------------------------------
// Closing

void DesktopModel::requestClose(std::uint32_t id, Batch& batch) {
    // Carries out a request to close in the way the window is set up to. An unknown id is ignored,
    // so asking again after the window has gone does no harm.
    auto it = windows.find(id);
    if (it == windows.end()) return;
    Window& window = it->second;
    const Desktop::CloseBehaviour& close = window.close;
    switch (close.kind) {
    case Desktop::CloseBehaviour::Kind::atOnce: closeWindow(id, batch); return;
    case Desktop::CloseBehaviour::Kind::afterDelay:
        // Repeated requests while a close is pending must not queue a second one.
        if (window.closing) return;
        window.closing = true;
        later(close.delay, [id](DesktopModel& model, Batch& later) { model.closeWindow(id, later); });
        return;
    case Desktop::CloseBehaviour::Kind::sheet: {
        // Unsaved edits: the application asks first, once.
        window.edited = true;
        // Any sheet already on the window is enough to stop another from opening.
        if (!sheetsOf(id).empty()) return;
        Process* process = liveProcess(window.pid);
        if (process == nullptr) return;
        Desktop::WindowSpec plain;
        plain.chrome = false; // a sheet has no title bar
        const bool leavesWindowKey = close.sheetLeavesWindowKey;
        openSheet(*process, window, close.sheet ? *close.sheet : plain, batch);
        // Has to follow openSheet so that this choice of key window is the last one made.
        if (leavesWindowKey) setKeyWindow(*process, id, batch);
        return;
    }
    case Desktop::CloseBehaviour::Kind::refuse: return;
    case Desktop::CloseBehaviour::Kind::animate:
        if (window.closing) return;
        window.closing = true;
        // Steps are counted from 1, and the present frame goes along as the base for every later
        // size.
        animateClose(id, 1, window.frame);
        return;
    }
}

void DesktopModel::requestChromeClose(std::uint32_t id, Batch& batch) {
    const auto it = windows.find(id);
    // Only the title bar's close button route stops here; requestClose called directly still
    // works.
    if (it == windows.end() || it->second.close.ignoresChromeClose) return;
    requestClose(id, batch);
}

void DesktopModel::animateClose(std::uint32_t id, std::int64_t step, Rect from) {
    const auto it = windows.find(id);
    if (it == windows.end()) return;
    // A negative count is treated as 0: no shrinking, just a close after one delay.
    const std::int64_t steps = std::max<std::int64_t>(it->second.close.steps, 0);
    // Each step queues the next, so only one is pending per run and the chain ends by itself once
    // the window is gone.
    later(it->second.close.delay, [id, step, steps, from](DesktopModel& model, Batch& batch) {
        auto window = model.windows.find(id);
        if (window == model.windows.end()) return;
        if (step > steps) {
            model.closeWindow(id, batch);
            return;
        }
        // Shrinks towards its centre, a little more each step.
        const double keep = 1.0 - static_cast<double>(step) / static_cast<double>(steps + 1);
        const Size size{from.width() * keep, from.height() * keep};
        const Point origin{from.midX() - size.width / 2, from.midY() - size.height / 2};
        model.applyGeometry(window->second, origin, size, batch);
        model.animateClose(id, step + 1, from);
    });
}

// ---------------------------------------------------------------------------------------------
// Geometry

void DesktopModel::writeGeometry(Process& process, Window& window, std::optional<Point> origin, std::optional<Size> size,
                                 Batch& batch) {
    // Limits are applied when the write is made, not when it lands, so a delayed write carries the
    // size already fitted.
    if (size) size = withinLimits(window, *size);
    if (process.geometrySettle <= std::chrono::nanoseconds::zero()) {
        applyGeometry(window, origin, size, batch);
        return;
    }
    // Accepted now, applied when the application gets to it: until then every view shows the
    // old frame.
    const std::uint32_t id = window.id;
    // A missing origin or size stays missing in the queued work, so that part of the frame is left
    // as it is at that time.
    later(process.geometrySettle, [id, origin, size](DesktopModel& model, Batch& later) {
        auto it = model.windows.find(id);
        if (it != model.windows.end()) model.applyGeometry(it->second, origin, size, later);
    });
}

// The one place here that changes a frame. Writing the value a window already has sends no
// notification, and a move with a resize sends the move first.
void DesktopModel::applyGeometry(Window& window, std::optional<Point> origin, std::optional<Size> size, Batch& batch) {
    const ElementKey key = ElementKey::of(refOf(nodes.at(window.root)));
    const Rect before = window.frame;
    if (origin && window.frame.origin != *origin) {
        window.frame.origin = *origin;
        notify(key, "AXWindowMoved", batch);
    }
    if (size && window.frame.size != *size) {
        window.frame.size = *size;
        notify(key, "AXWindowResized", batch);
    }
    // Comes after both changes because the display is chosen by overlap with the whole new frame,
    // compared with the frame before either.
    followDisplay(window, before);
}

// ---------------------------------------------------------------------------------------------
// Activation

bool DesktopModel::requestActivation(Process& process, Batch& batch) {
    // The result says whether the request was accepted, not whether the process came forward:
    // `never` accepts and does nothing.
    const Desktop::ActivationFault& fault = process.activationFault;
    const std::uint64_t unique = process.uniqueID;
    switch (fault.kind) {
    case Desktop::ActivationFault::Kind::none: activate(process, batch); return true;
    case Desktop::ActivationFault::Kind::refused: return false;
    case Desktop::ActivationFault::Kind::delayed:
        // Holds the uniqueID and not the pid, which a new process could have by then. The lookup
        // uses at(), so an ended process has to stay in `processes` with its terminated flag set.
        later(fault.delay, [unique](DesktopModel& model, Batch& later) {
            Process& target = model.processes.at(unique);
            if (!target.terminated) model.activate(target, later);
        });
        return true;
    case Desktop::ActivationFault::Kind::never: return true;
    case Desktop::ActivationFault::Kind::afterRequests:
        // With requests at 3, the first two are accepted without effect; the third and all later
        // ones activate.
        if (++process.activationRequests >= fault.requests) activate(process, batch);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Desktop

namespace {
Window& requireWindow(DesktopModel& model, std::uint32_t windowID) {
    auto it = model.windows.find(windowID);
    PLATFORM_PRECONDITION(it != model.windows.end(), "the window exists");
    return it->second;
}
} // namespace

void Desktop::setGeometrySettle(std::int32_t pid, std::chrono::nanoseconds settle) {
    std::lock_guard lock(model_->mutex);
    // Applies to writes made from now on; those already queued keep their old delay. Zero or less
    // applies writes at once.
    requireLive(*model_, pid).geometrySettle = settle;
}

void Desktop::setActivationFault(std::int32_t pid, ActivationFault fault) {
    std::lock_guard lock(model_->mutex);
    Process& process = requireLive(*model_, pid);
    process.activationFault = fault;
    // Starts the count again, so afterRequests counts from this call.
    process.activationRequests = 0;
}

void Desktop::setFrontmostWriteFault(std::int32_t pid, FrontmostWriteFault fault, std::int32_t code) {
    std::lock_guard lock(model_->mutex);
    Process& process = requireLive(*model_, pid);
    process.frontmostWriteFault = fault;
    process.frontmostWriteCode = code;
}

void Desktop::setCloseBehaviour(std::uint32_t windowID, CloseBehaviour behaviour) {
    std::lock_guard lock(model_->mutex);
    Window& window = requireWindow(*model_, windowID);
    window.close = std::move(behaviour);
    // Lets the next request act under the new behaviour. A close already queued is not taken back.
    window.closing = false;
    // The window counts as edited from the start, not only once a close is asked for.
    if (window.close.kind == CloseBehaviour::Kind::sheet) window.edited = true;
}

void Desktop::setChromeAttribute(std::uint32_t windowID, const std::string& attribute, ChromeState state) {
    PLATFORM_PRECONDITION(isChromeAttribute(attribute), "a chrome attribute is one of the window's chrome");
    change(*model_, [&](Batch& batch) {
        Window& window = requireWindow(*model_, windowID);
        Process& process = requireLive(*model_, window.pid);
        window.chrome[attribute] = state;
        const auto& children = model_->nodes.at(window.root).children;
        const auto existing = std::find_if(children.begin(), children.end(), [&](std::uint64_t id) {
            return model_->nodes.at(id).chromeAttribute == attribute;
        });
        // Brings the node in line with the state and touches nothing when they already agree:
        // going from present to recreatedOnRead keeps the element until the next read of it.
        if (shown(state) && existing == children.end()) {
            model_->addChromeElement(process, window, attribute);
        } else if (!shown(state) && existing != children.end()) {
            model_->destroyNode(*existing, batch);
        }
    });
}

void Desktop::setWindowEdited(std::uint32_t windowID, bool edited) {
    std::lock_guard lock(model_->mutex);
    requireWindow(*model_, windowID).edited = edited;
}

void Desktop::setWindowTitle(std::uint32_t windowID, std::string title) {
    std::lock_guard lock(model_->mutex);
    requireWindow(*model_, windowID).title = std::move(title);
}

std::uint32_t Desktop::openSheet(std::uint32_t windowID, WindowSpec sheet) {
    return change(*model_, [&](Batch& batch) {
        Window& parent = requireWindow(*model_, windowID);
        // Sheets on sheets are refused; spaceHolder, for one, climbs a single level to find a
        // sheet's window.
        PLATFORM_PRECONDITION(parent.sheetParent == 0, "sheets attach to windows");
        return model_->openSheet(requireLive(*model_, parent.pid), parent, sheet, batch);
    });
}

void Desktop::setMinimizedWindowsListed(bool listed) {
    std::lock_guard lock(model_->mutex);
    model_->minimizedWindowsListed = listed;
}

// Blocks the later queue with a task that waits on a latch. Work that ran before is unaffected,
// and the task shares ownership of the latch, so it lives until the wait is over.
void Desktop::pauseLaterWork() {
    auto hold = std::make_shared<Latch>(1);
    {
        std::lock_guard lock(model_->mutex);
        // A second pause would overwrite the first latch, and nothing could then release the task
        // waiting on it.
        PLATFORM_PRECONDITION(!model_->laterWorkHold, "later work is not paused already");
        model_->laterWorkHold = hold;
    }
    // Everything that reaches the queue after this waits behind it.
    model_->laterQueue.async([hold] { hold->wait(); });
}

void Desktop::resumeLaterWork() {
    std::shared_ptr<Latch> hold;
    {
        std::lock_guard lock(model_->mutex);
        // Moving the pointer out leaves the model's one empty, which allows a new pause. Without a
        // pause in force there is nothing to release.
        hold = std::move(model_->laterWorkHold);
    }
    // Released after the mutex is given up, so work that starts now does not have to wait for this
    // call to let go of it.
    if (hold) hold->countDown();
}

} // namespace platform::sim
