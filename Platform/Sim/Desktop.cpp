#include "Platform/Sim/Desktop.hpp"

#include <algorithm>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimOpenPanels.hpp"
#include "Platform/Sim/SimScreenCaptureKit.hpp"
#include "Platform/Sim/SimEventSystem.hpp"
#include "Platform/Sim/SimRunningApplication.hpp"

namespace platform::sim {

ax::ElementRef ElementKey::ref() const {
    switch (kind) {
    case ax::ElementRef::Kind::systemWide: return ax::ElementRef::systemWide();
    case ax::ElementRef::Kind::application: return ax::ElementRef::application(pid);
    case ax::ElementRef::Kind::node: return ax::ElementRef::node(pid, node, generation);
    }
    return ax::ElementRef::systemWide();
}

Desktop::Effect Desktop::Effect::openWindow(WindowSpec window) {
    return Effect(OpenWindow{std::make_shared<const WindowSpec>(std::move(window))});
}

Desktop::Effect Desktop::Effect::openSheet(WindowSpec sheet) {
    return Effect(OpenSheet{std::make_shared<const WindowSpec>(std::move(sheet))});
}

// ---------------------------------------------------------------------------------------------
// Delivery

namespace {

// One display like a laptop's, the menu bar along its top.
std::vector<SimDisplays::Configuration> defaultDisplays() {
    return {SimDisplays::Configuration{
        .id = 1, .bounds = Rect(0, 0, 1440, 900), .backingScaleFactor = 2, .rotation = 0,
        .visibleBounds = Rect(0, 24, 1440, 876)}};
}

} // namespace

DesktopModel::DesktopModel() : displays(std::make_shared<SimDisplays>(defaultDisplays())) {}

DesktopModel::~DesktopModel() {
    // Timers first: they feed the queue, which then finishes what they sent.
    timers.clear();
}

void DesktopModel::waitUntil(std::unique_lock<std::mutex>& lock, ContinuousClock::time_point deadline,
                             const std::function<bool()>& ends) {
    while (!stopping && !ends()) {
        const auto now = ContinuousClock::now();
        if (now >= deadline) return;
        changed.wait_for(lock, deadline - now);
    }
}

void DesktopModel::schedule(ContinuousClock::time_point when, std::function<void()> task) {
    const std::uint64_t id = nextTimer++;
    const auto delay = std::max(std::chrono::nanoseconds::zero(),
                                std::chrono::duration_cast<std::chrono::nanoseconds>(when - ContinuousClock::now()));
    std::weak_ptr<DesktopModel> weakModel = weak_from_this();
    // The handler cannot run before the timer is stored: it takes the lock held here.
    timers.emplace(id, Timer::once(laterQueue, delay, [weakModel, id, task = std::move(task)] {
        auto model = weakModel.lock();
        if (!model) return;
        {
            std::lock_guard lock(model->mutex);
            if (model->stopping) return;
            model->timers.erase(id); // its thread has already handed this firing over
        }
        task();
    }));
}

std::function<void()> DesktopModel::lateChange(LateChange change) {
    std::weak_ptr<DesktopModel> weakModel = weak_from_this();
    return [weakModel, change = std::move(change)] {
        auto model = weakModel.lock();
        if (!model) return;
        Batch batch;
        {
            std::lock_guard lock(model->mutex);
            if (model->stopping) return;
            change(*model, batch);
        }
        model->commit(batch);
    };
}

void DesktopModel::later(std::chrono::nanoseconds delay, LateChange change) {
    schedule(ContinuousClock::now() + delay, lateChange(std::move(change)));
}

void DesktopModel::post(std::function<void()> task) {
    Desktop::PostToMain custom;
    {
        std::lock_guard lock(postMutex);
        custom = postToMain;
    }
    if (custom) {
        custom(std::move(task));
    } else {
        MainQueue::shared().async(std::move(task));
    }
}

void DesktopModel::commit(Batch& batch) {
    // Each piece tells of a change already made, so one that fails (a handler that throws, a post
    // without memory) keeps none of the others from being told; the first failure is the caller's.
    Batch taken = std::exchange(batch, {});
    std::exception_ptr failure;
    const auto attempt = [&failure](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    for (auto& task : taken.immediate) attempt(task);
    for (auto& task : taken.toMain) attempt([&] { post(std::move(task)); });
    if (failure) std::rethrow_exception(failure);
}

void DesktopModel::record(std::string function, std::int32_t pid, std::string detail, std::int32_t result) {
    callLog.push_back({std::move(function), pid, std::move(detail), result, MainActor::isCurrent()});
}

std::uint64_t DesktopModel::nextStartIdentity() {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    lastStartIdentity = std::max(lastStartIdentity + 1, static_cast<std::uint64_t>(now));
    return lastStartIdentity;
}

// ---------------------------------------------------------------------------------------------
// Lookups

Process* DesktopModel::liveProcess(std::int32_t pid) {
    auto it = livePids.find(pid);
    return it == livePids.end() ? nullptr : &processes.at(it->second);
}

const Process* DesktopModel::liveProcess(std::int32_t pid) const {
    auto it = livePids.find(pid);
    return it == livePids.end() ? nullptr : &processes.at(it->second);
}

Node* DesktopModel::liveNode(const ElementKey& key) {
    auto it = nodes.find(key.node);
    if (it == nodes.end() || it->second.pid != key.pid || it->second.generation != key.generation) return nullptr;
    const Process* process = liveProcess(key.pid);
    if (process == nullptr || process->uniqueID != key.generation) return nullptr;
    return &it->second;
}

Node* DesktopModel::findNode(const Process& process, const std::string& name) {
    return const_cast<Node*>(static_cast<const DesktopModel*>(this)->findNode(process, name));
}

const Node* DesktopModel::findNode(const Process& process, const std::string& name) const {
    // Depth-first from the windows (creation order), then the menu bar.
    std::vector<std::uint64_t> stack;
    for (auto it = process.applicationChildren.rbegin(); it != process.applicationChildren.rend(); ++it)
        stack.push_back(*it);
    if (process.menuBar != 0) stack.push_back(process.menuBar);
    for (auto it = process.windows.rbegin(); it != process.windows.rend(); ++it) stack.push_back(windows.at(*it).root);
    while (!stack.empty()) {
        const Node& node = nodes.at(stack.back());
        stack.pop_back();
        if (node.name == name) return &node;
        if (node.menuElement != 0) stack.push_back(node.menuElement);
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

Rect DesktopModel::globalFrame(const Node& node) const {
    if (node.window == 0) return node.frame;
    const Window& window = windows.at(node.window);
    if (node.isWindowRoot) return window.frame;
    const Point scrolled = scrolledBy(node);
    return node.frame.offsetBy(window.frame.origin.x - scrolled.x, window.frame.origin.y - scrolled.y);
}

std::vector<std::uint32_t> DesktopModel::appWindowsFrontToBack(const Process& process) const {
    std::vector<std::uint32_t> result;
    for (std::uint32_t id : zOrder) {
        if (windows.at(id).pid == process.pid) result.push_back(id);
    }
    return result;
}

bool DesktopModel::windowOnScreen(const Window& window) const {
    const Process* owner = liveProcess(window.pid);
    return window.onScreen && !window.minimized && owner != nullptr && !owner->hidden && onCurrentSpace(window);
}

ax::ElementRef DesktopModel::refOf(const Node& node) const { return ax::ElementRef::node(node.pid, node.id, node.generation); }

// ---------------------------------------------------------------------------------------------
// Notifications

void DesktopModel::notify(const ElementKey& element, const std::string& name, Batch& batch,
                          std::optional<Value> userInfo) {
    // A registration on an element hears about that element; one on the application element
    // hears about every element of the process.
    for (auto& [id, observer] : observers) {
        if (observer.invalidated || observer.pid != element.pid) continue;
        for (const auto& [registration, registeredRefcon] : observer.registrations) {
            const auto& [registered, registeredName] = registration;
            if (registeredName != name) continue;
            const bool matches = registered == element || (registered.kind == ax::ElementRef::Kind::application &&
                                                           registered.pid == element.pid);
            if (!matches) continue;
            std::weak_ptr<DesktopModel> weakModel = weak_from_this();
            const std::uint64_t observerID = id;
            const auto key = registration;
            batch.toMain.push_back([weakModel, observerID, key, element, name, userInfo] {
                auto model = weakModel.lock();
                if (!model) return;
                ax::ObserverCallback callback;
                std::shared_ptr<ax::Observer> self;
                void* refcon = nullptr;
                {
                    std::lock_guard lock(model->mutex);
                    auto it = model->observers.find(observerID);
                    if (it == model->observers.end() || !it->second.attached || it->second.invalidated) return;
                    auto reg = it->second.registrations.find(key);
                    if (reg == it->second.registrations.end()) return;
                    self = it->second.self.lock();
                    if (!self) return;
                    callback = it->second.callback;
                    refcon = reg->second;
                }
                callback(self, element.ref(), name, userInfo, refcon);
            });
        }
    }
}

void DesktopModel::notifyWorkspace(workspace::Notification notification, const Process& process, Batch& batch) {
    auto application = std::static_pointer_cast<workspace::RunningApplication>(process.application);
    for (const auto& [token, entry] : workspaceHandlers) {
        if (entry.notification != notification) continue;
        std::weak_ptr<DesktopModel> weakModel = weak_from_this();
        const std::uint64_t handlerToken = token;
        batch.toMain.push_back([weakModel, handlerToken, application] {
            auto model = weakModel.lock();
            if (!model) return;
            workspace::ApplicationHandler handler;
            {
                std::lock_guard lock(model->mutex);
                auto it = model->workspaceHandlers.find(handlerToken);
                if (it == model->workspaceHandlers.end()) return;
                handler = it->second.handler;
            }
            handler(application);
        });
    }
}

workspace::ApplicationList DesktopModel::runningApplications() const {
    workspace::ApplicationList list;
    for (std::uint64_t id : launchOrder) list.push_back(processes.at(id).application);
    return list;
}

void DesktopModel::runningListChanged(Batch& batch) {
    const auto list = runningApplications();
    for (const auto& [token, handler] : listObservers) {
        batch.immediate.push_back([handler = handler, list] { handler(list); });
    }
}

void DesktopModel::finishedLaunchingChanged(const Process& process, Batch& batch) {
    for (const auto& [token, observer] : launchObservers) {
        if (observer.process != process.uniqueID) continue;
        batch.immediate.push_back([handler = observer.handler, value = process.finishedLaunching] { handler(value); });
    }
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

std::uint64_t DesktopModel::addNode(Process& process, std::uint32_t window, std::uint64_t parent,
                                    const Desktop::NodeSpec& spec) {
    const std::uint64_t id = nextNodeID++;
    Node node;
    node.id = id;
    node.pid = process.pid;
    node.generation = process.uniqueID;
    node.window = window;
    node.parent = parent;
    node.name = spec.name;
    node.role = spec.role;
    node.subrole = spec.subrole;
    node.title = spec.title;
    node.frame = spec.frame;
    node.attributes = spec.attributes;
    node.attributesWithoutValue = spec.attributesWithoutValue;
    node.settable = spec.settable;
    node.actions = spec.actions;
    node.hasText = spec.text.has_value();
    setText(node, spec.text.value_or(""));
    node.secure = spec.secure;
    node.value = spec.value;
    node.menu = spec.menu;
    node.scroll = spec.scroll;
    node.faults = spec.faults;
    nodes.emplace(id, std::move(node));
    for (const auto& child : spec.children) {
        if (child.hidden) {
            nodes.at(id).hiddenChildren.push_back(child);
            continue;
        }
        const std::uint64_t childID = addNode(process, window, id, child);
        nodes.at(id).children.push_back(childID);
    }
    if (spec.scroll) addScrollBars(process, id);
    if (!spec.menu.empty()) nodes.at(id).menuElement = addMenuElement(process, id);
    return id;
}

std::uint32_t DesktopModel::openWindow(Process& process, const Desktop::WindowSpec& spec, bool front, Batch& batch,
                                       std::uint32_t sheetParent) {
    std::uint32_t id = 0;
    if (spec.id) {
        PLATFORM_PRECONDITION(*spec.id != 0 && usedWindowIDs.count(*spec.id) == 0, "a given window id is new");
        id = *spec.id;
    } else {
        while (usedWindowIDs.count(nextWindowID) != 0) ++nextWindowID;
        id = nextWindowID++;
    }
    usedWindowIDs.insert(id);
    Window window;
    window.id = id;
    window.pid = process.pid;
    window.name = spec.name;
    window.title = spec.title;
    window.frame = spec.frame;
    window.layer = spec.layer;
    window.alpha = spec.alpha;
    window.sharingState = spec.sharingState;
    window.onScreen = spec.onScreen;
    window.minimized = spec.minimized;
    window.minSize = spec.minSize;
    window.maxSize = spec.maxSize;
    window.fullScreen = spec.fullScreen;
    window.edited = spec.edited || spec.close.kind == Desktop::CloseBehaviour::Kind::sheet;
    window.modal = spec.modal.value_or(sheetParent != 0);
    window.closeAction = spec.closeAction;
    window.close = spec.close;
    window.sheetParent = sheetParent;
    windows.emplace(id, window);
    if (sheetParent == 0 && !spec.spaces.empty()) {
        Window& placed = windows.at(id);
        placed.spaces = spec.spaces;
        placed.spacesAssigned = true;
    }

    Desktop::NodeSpec root;
    root.name = spec.name;
    root.role = sheetParent != 0 ? "AXSheet" : "AXWindow";
    root.subrole = spec.subrole;
    root.faults = spec.faults;
    root.children = spec.children;
    const std::uint64_t rootID = addNode(process, id, 0, root);
    nodes.at(rootID).isWindowRoot = true;
    if (sheetParent != 0) nodes.at(rootID).parent = windows.at(sheetParent).root;
    windows.at(id).root = rootID;
    addChrome(process, windows.at(id), spec);
    process.windows.push_back(id);

    if (sheetParent != 0) {
        // A sheet lies directly in front of its window.
        zOrder.insert(std::find(zOrder.begin(), zOrder.end(), sheetParent), id);
    } else if (front) {
        zOrder.insert(zOrder.begin(), id);
    } else {
        zOrder.push_back(id);
    }
    notify(ElementKey::of(refOf(nodes.at(rootID))), sheetParent != 0 ? "AXSheetCreated" : "AXWindowCreated", batch);
    if (sheetParent != 0) {
        // The sheet takes the keyboard; its window stays the main one.
        setKeyWindow(process, id, batch);
    } else if (front && !spec.minimized) {
        makeKeyAndMain(process, id, batch);
    }
    for (const auto& sheet : spec.sheets) openSheet(process, windows.at(id), sheet, batch);
    return id;
}

void DesktopModel::destroyNode(std::uint64_t id, Batch& batch) {
    auto it = nodes.find(id);
    if (it == nodes.end()) return;
    for (std::uint64_t child : std::vector<std::uint64_t>(it->second.children)) destroyNode(child, batch);
    if (it->second.menuElement != 0) destroyNode(it->second.menuElement, batch);
    Node node = std::move(it->second);
    nodes.erase(it);
    if (node.parent != 0) {
        auto parent = nodes.find(node.parent);
        if (parent != nodes.end()) {
            std::erase(parent->second.children, id);
            if (parent->second.menuElement == id) parent->second.menuElement = 0;
        }
    }
    if (auto window = windows.find(node.window); window != windows.end() && window->second.focused == id) {
        window->second.focused = 0;
    }
    if (Process* process = liveProcess(node.pid); process != nullptr && process->uniqueID == node.generation) {
        if (process->focused == id) process->focused = 0;
        if (process->menuBar == id) process->menuBar = 0;
        std::erase(process->applicationChildren, id);
    }
    notify(ElementKey::of(refOf(node)), "AXUIElementDestroyed", batch);
}

void DesktopModel::closeWindow(std::uint32_t id, Batch& batch) {
    auto it = windows.find(id);
    if (it == windows.end()) return;
    // Its sheets go with it.
    for (std::uint32_t sheet : sheetsOf(id)) closeWindow(sheet, batch);
    it = windows.find(id);
    const std::int32_t pid = it->second.pid;
    destroyNode(it->second.root, batch);
    windows.erase(it);
    std::erase(zOrder, id);
    Process* process = liveProcess(pid);
    if (process == nullptr) return;
    std::erase(process->windows, id);
    if (process->keyWindow == id || process->mainWindow == id) {
        std::uint32_t next = 0;
        for (std::uint32_t candidate : appWindowsFrontToBack(*process)) {
            if (!windows.at(candidate).minimized) {
                next = candidate;
                break;
            }
        }
        if (process->keyWindow == id) process->keyWindow = 0;
        if (process->mainWindow == id) process->mainWindow = 0;
        if (next != 0) makeKeyAndMain(*process, next, batch);
    }
}

void DesktopModel::makeKeyAndMain(Process& process, std::uint32_t window, Batch& batch) {
    const Node& root = nodes.at(windows.at(window).root);
    const ElementKey key = ElementKey::of(refOf(root));
    if (process.mainWindow != window) {
        process.mainWindow = window;
        notify(key, "AXMainWindowChanged", batch);
    }
    setKeyWindow(process, window, batch);
}

void DesktopModel::setKeyWindow(Process& process, std::uint32_t window, Batch& batch) {
    if (process.keyWindow == window) return;
    // Keyboard focus does not stay in a window that is no longer key: the window keeps it for
    // when it is key again, and the new key window's own focus comes back.
    if (process.focused != 0 && nodes.at(process.focused).window != window) {
        auto previous = windows.find(nodes.at(process.focused).window);
        if (previous != windows.end()) previous->second.focused = process.focused;
        process.focused = 0;
    }
    process.keyWindow = window;
    Window& key = windows.at(window);
    notify(ElementKey::of(refOf(nodes.at(key.root))), "AXFocusedWindowChanged", batch);
    if (process.focused == 0 && key.focused != 0 && nodes.count(key.focused) != 0) {
        process.focused = key.focused;
        notify(ElementKey::of(refOf(nodes.at(key.focused))), "AXFocusedUIElementChanged", batch);
    }
}

void DesktopModel::raiseWindow(Window& window, Batch& batch) {
    std::erase(zOrder, window.id);
    zOrder.insert(zOrder.begin(), window.id);
    if (Process* process = liveProcess(window.pid)) makeKeyAndMain(*process, window.id, batch);
}

void DesktopModel::setMinimized(Window& window, bool minimized, Batch& batch) {
    if (window.minimized == minimized) return;
    window.minimized = minimized;
    const ElementKey key = ElementKey::of(refOf(nodes.at(window.root)));
    notify(key, minimized ? "AXWindowMiniaturized" : "AXWindowDeminiaturized", batch);
    Process* process = liveProcess(window.pid);
    if (process == nullptr) return;
    if (minimized) {
        if (process->keyWindow == window.id || process->mainWindow == window.id) {
            if (process->keyWindow == window.id) process->keyWindow = 0;
            if (process->mainWindow == window.id) process->mainWindow = 0;
            for (std::uint32_t candidate : appWindowsFrontToBack(*process)) {
                if (!windows.at(candidate).minimized) {
                    makeKeyAndMain(*process, candidate, batch);
                    break;
                }
            }
        }
    } else {
        raiseWindow(window, batch);
    }
}

void DesktopModel::focusNode(Process& process, std::uint64_t node, Batch& batch) {
    if (process.focused == node) return;
    if (node == 0) {
        if (auto window = windows.find(nodes.at(process.focused).window);
            window != windows.end() && window->second.focused == process.focused) {
            window->second.focused = 0;
        }
        process.focused = 0;
        return;
    }
    const Node& target = nodes.at(node);
    if (target.window != 0 && process.keyWindow != target.window) makeKeyAndMain(process, target.window, batch);
    process.focused = node;
    if (target.window != 0) windows.at(target.window).focused = node;
    notify(ElementKey::of(refOf(target)), "AXFocusedUIElementChanged", batch);
}

bool DesktopModel::holdsWindowFocus(const Process& process, const Node& node) const {
    if (node.window != 0 && process.keyWindow != node.window) {
        const auto window = windows.find(node.window);
        return window != windows.end() && window->second.focused == node.id;
    }
    return process.focused == node.id;
}

void DesktopModel::activate(Process& process, Batch& batch) {
    if (process.hidden) setHidden(process, false, batch);
    // The application's windows come to the front, keeping their order.
    const auto own = appWindowsFrontToBack(process);
    std::erase_if(zOrder, [&](std::uint32_t id) { return windows.at(id).pid == process.pid; });
    zOrder.insert(zOrder.begin(), own.begin(), own.end());
    if (frontmost == process.pid) return;
    if (frontmost) {
        if (Process* previous = liveProcess(*frontmost)) {
            notify({ax::ElementRef::Kind::application, previous->pid, 0, 0}, "AXApplicationDeactivated", batch);
        }
    }
    frontmost = process.pid;
    notify({ax::ElementRef::Kind::application, process.pid, 0, 0}, "AXApplicationActivated", batch);
    notifyWorkspace(workspace::Notification::didActivateApplication, process, batch);
}

void DesktopModel::setHidden(Process& process, bool hidden, Batch& batch) {
    if (process.hidden == hidden) return;
    process.hidden = hidden;
    notify({ax::ElementRef::Kind::application, process.pid, 0, 0}, hidden ? "AXApplicationHidden" : "AXApplicationShown",
           batch);
    if (hidden && frontmost == process.pid) {
        frontmost.reset();
        // The owner of the front-most visible window takes over.
        for (std::uint32_t id : zOrder) {
            const Window& window = windows.at(id);
            Process* next = liveProcess(window.pid);
            if (next != nullptr && next->pid != process.pid && windowOnScreen(window) &&
                next->activationPolicy == workspace::ActivationPolicy::regular) {
                activate(*next, batch);
                break;
            }
        }
    }
}

std::int32_t DesktopModel::launch(Desktop::AppSpec spec, Batch& batch) {
    std::int32_t pid = 0;
    if (spec.pid) {
        PLATFORM_PRECONDITION(*spec.pid >= process::kFirstSimulatedPid, "a simulated pid lies in the simulated range");
        PLATFORM_PRECONDITION(liveProcess(*spec.pid) == nullptr, "the pid is not in use");
        pid = *spec.pid;
    } else {
        pid = nextFreePid();
    }
    Process process;
    process.pid = pid;
    process.uniqueID = nextUniqueID++;
    process.startIdentity = nextStartIdentity();
    process.bundleIdentifier = spec.bundleIdentifier;
    process.name = spec.name;
    process.bundlePath = spec.bundlePath;
    process.executablePath = spec.executablePath;
    process.effectiveUserID = spec.effectiveUserID;
    process.activationPolicy = spec.activationPolicy;
    process.hidden = spec.hidden;
    process.quitBehaviour = spec.quitBehaviour;
    process.quitDelay = spec.quitDelay;
    process.terminateAnswers = spec.terminateAnswers;
    process.offersHideActions = spec.offersHideActions;
    process.visibilityAnswers = spec.visibilityAnswers;
    process.finishedLaunching = spec.launchDelay <= std::chrono::nanoseconds::zero() && !spec.exitsWhileLaunching;
    const std::uint64_t unique = process.uniqueID;
    processes.emplace(unique, std::move(process));
    Process& stored = processes.at(unique);
    stored.application = std::make_shared<SimRunningApplication>(weak_from_this(), unique, pid);
    livePids[pid] = unique;
    launchOrder.push_back(unique);

    // Front to back as listed: open from the back so the first ends in front.
    if (spec.showsWindows && spec.windowsDelay <= std::chrono::nanoseconds::zero()) {
        for (auto it = spec.windows.rbegin(); it != spec.windows.rend(); ++it) openWindow(stored, *it, true, batch);
    } else if (spec.showsWindows) {
        later(spec.windowsDelay, [unique, windows = spec.windows](DesktopModel& model, Batch& later) {
            Process& launched = model.processes.at(unique);
            if (launched.terminated) return;
            for (auto it = windows.rbegin(); it != windows.rend(); ++it) model.openWindow(launched, *it, true, later);
        });
    }
    if (spec.menuBar) stored.menuBar = addNode(stored, 0, 0, *spec.menuBar);
    stored.contextMenusOnly = spec.contextMenusOnly;
    for (const auto& child : spec.applicationChildren)
        stored.applicationChildren.push_back(addNode(stored, 0, 0, child));

    if (!stored.finishedLaunching) {
        later(spec.launchDelay, [unique, exits = spec.exitsWhileLaunching](DesktopModel& model, Batch& later) {
            Process& launched = model.processes.at(unique);
            if (launched.terminated || launched.finishedLaunching) return;
            if (exits) {
                model.quit(launched, later);
                return;
            }
            launched.finishedLaunching = true;
            model.finishedLaunchingChanged(launched, later);
        });
    }
    notifyWorkspace(workspace::Notification::didLaunchApplication, stored, batch);
    runningListChanged(batch);
    return pid;
}

void DesktopModel::quit(Process& process, Batch& batch) {
    if (process.terminated) return;
    for (std::uint32_t id : std::vector<std::uint32_t>(process.windows)) closeWindow(id, batch);
    if (process.menuBar != 0) destroyNode(process.menuBar, batch);
    for (std::uint64_t child : std::vector<std::uint64_t>(process.applicationChildren)) destroyNode(child, batch);
    process.terminated = true;
    // Nobody is left to keep callers waiting.
    process.hung = false;
    changed.notify_all();
    process.keyWindow = process.mainWindow = 0;
    process.focused = 0;
    // A mouse-up for an ended generation finds nothing held.
    std::erase_if(heldButtons, [&](const auto& held) { return held.first.first == process.uniqueID; });
    livePids.erase(process.pid);
    std::erase(launchOrder, process.uniqueID);
    notifyWorkspace(workspace::Notification::didTerminateApplication, process, batch);
    runningListChanged(batch);
    if (frontmost == process.pid) {
        frontmost.reset();
        for (std::uint32_t id : zOrder) {
            Process* next = liveProcess(windows.at(id).pid);
            if (next != nullptr && windowOnScreen(windows.at(id)) &&
                next->activationPolicy == workspace::ActivationPolicy::regular) {
                activate(*next, batch);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Desktop

Desktop::Desktop()
    : model_(std::make_shared<DesktopModel>()), events_(std::make_shared<SimEventSystem>(model_)),
      screenCaptureKit_(std::make_shared<SimScreenCaptureKit>(model_)),
      textRecognizer_(std::make_shared<vision::TextLayerRecognizer>()),
      openPanels_(std::make_shared<SimOpenPanels>()),
      readBudgetClock_(ManualDeadlineClock::aheadOfTheContinuousClock()) {
    setScreencaptureFault({});
    setDockToolFault(kDefaultsPath, {});
    setDockToolFault(kKillallPath, {});
}

Desktop::~Desktop() {
    std::map<std::uint64_t, Timer> pending;
    std::shared_ptr<Latch> hold;
    std::map<std::uint64_t, workspace::OpenCompletion> opens;
    {
        std::lock_guard lock(model_->mutex);
        model_->stopping = true;
        opens.swap(model_->pendingOpens);
        for (auto& [id, process] : model_->processes) process.hung = false;
        model_->heldButtons.clear();
        pending.swap(model_->timers);
        hold = std::move(model_->laterWorkHold);
    }
    if (hold) hold->countDown();
    model_->changed.notify_all();
    model_->programs->endAll();
    // Opens still waiting for their completion end with an error, told through the main queue.
    // A destructor must not throw: an open whose telling cannot be posted (no memory for the job)
    // is told here and now instead, since its caller would otherwise wait for good. The error
    // takes no memory of the allocator's to make.
    const std::exception_ptr abandoned =
        std::make_exception_ptr(workspace::OpenError(workspace::OpenError::Kind::launchFailed));
    for (auto& entry : opens) {
        auto& completion = entry.second;
        try {
            model_->post([completion, abandoned] { completion(nullptr, abandoned); });
        } catch (...) {
            try {
                completion(nullptr, abandoned);
            } catch (...) {
                // A completion's failure is its own.
            }
        }
    }
    screenCaptureKit_->shutdown();
    textRecognizer_->shutdown();
    // Late work already under way finishes before the desktop is gone, so nothing is delivered
    // after it through a "post to main" function its owner may be destroying next; the drain
    // needs no memory.
    pending.clear();
    if (!model_->laterQueue.isCurrent()) model_->laterQueue.drain();
    // The files kept for this desktop's pasteboards alone (its paste lock) go with it.
    model_->pasteboards->end();
}

void Desktop::setPostToMain(PostToMain post) {
    std::lock_guard lock(model_->postMutex);
    model_->postToMain = std::move(post);
}

void Desktop::waitForDeliveries() {
    {
        std::lock_guard lock(model_->postMutex);
        PLATFORM_PRECONDITION(!model_->postToMain, "deliveries go to the shared main queue");
    }
    auto done = std::make_shared<Latch>(1);
    MainQueue::shared().async([done] { done->countDown(); });
    done->wait();
}

Process& requireLive(DesktopModel& model, std::int32_t pid) {
    Process* process = model.liveProcess(pid);
    PLATFORM_PRECONDITION(process != nullptr, "the simulated process is running");
    return *process;
}

std::int32_t Desktop::launch(AppSpec app) {
    return change(*model_, [&](Batch& batch) { return model_->launch(std::move(app), batch); });
}

void Desktop::quit(std::int32_t pid) {
    change(*model_, [&](Batch& batch) { model_->quit(requireLive(*model_, pid), batch); });
}

void Desktop::activate(std::int32_t pid) {
    change(*model_, [&](Batch& batch) { model_->activate(requireLive(*model_, pid), batch); });
}

std::uint32_t Desktop::openWindow(std::int32_t pid, WindowSpec window) {
    return change(*model_, [&](Batch& batch) { return model_->openWindow(requireLive(*model_, pid), window, true, batch); });
}

void Desktop::closeWindow(std::uint32_t windowID) {
    change(*model_, [&](Batch& batch) { model_->closeWindow(windowID, batch); });
}

void Desktop::destroyElement(std::int32_t pid, const std::string& name) {
    change(*model_, [&](Batch& batch) {
        Node* node = model_->findNode(requireLive(*model_, pid), name);
        PLATFORM_PRECONDITION(node != nullptr, "the element exists");
        model_->destroyNode(node->id, batch);
    });
}

void Desktop::setLatency(std::int32_t pid, std::chrono::nanoseconds latency) {
    std::lock_guard lock(model_->mutex);
    requireLive(*model_, pid).latency = latency;
}

void Desktop::setNameLatency(std::int32_t pid, std::chrono::nanoseconds latency) {
    std::lock_guard lock(model_->mutex);
    requireLive(*model_, pid).nameLatency = latency;
}

void Desktop::setHung(std::int32_t pid, bool hung) {
    {
        std::lock_guard lock(model_->mutex);
        requireLive(*model_, pid).hung = hung;
    }
    model_->changed.notify_all();
}

void Desktop::waitUntilBlocked(std::int32_t pid, std::int64_t count) {
    std::unique_lock lock(model_->mutex);
    const std::uint64_t unique = requireLive(*model_, pid).uniqueID;
    model_->changed.wait(lock, [&] { return model_->processes.at(unique).blockedCalls >= count; });
}

void Desktop::setObserverFault(std::int32_t pid, ObserverFault fault, std::int32_t code) {
    std::lock_guard lock(model_->mutex);
    Process& process = requireLive(*model_, pid);
    process.observerFault = fault;
    process.observerFaultCode = code;
}

void Desktop::setWindowListAvailable(bool available) {
    std::lock_guard lock(model_->mutex);
    model_->windowListAvailable = available;
}

void Desktop::setAccessibilityTrusted(bool trusted) {
    std::lock_guard lock(model_->mutex);
    model_->trusted = trusted;
}

void Desktop::setParentOfCurrentProcess(std::int32_t pid) {
    std::lock_guard lock(model_->mutex);
    model_->parentOfCurrentProcess = pid;
}

void Desktop::setScreenRecordingAllowed(bool allowed) {
    std::lock_guard lock(model_->mutex);
    model_->screenRecording = allowed;
}

void Desktop::setPostEventAllowed(bool allowed) {
    std::lock_guard lock(model_->mutex);
    model_->postEvents = allowed;
}

void Desktop::setScreenLocked(bool locked) {
    std::lock_guard lock(model_->mutex);
    model_->screenLocked = locked;
}

std::optional<ax::ElementRef> Desktop::element(std::int32_t pid, const std::string& name) const {
    std::lock_guard lock(model_->mutex);
    const Process* process = model_->liveProcess(pid);
    if (process == nullptr) return std::nullopt;
    const Node* node = model_->findNode(*process, name);
    if (node == nullptr) return std::nullopt;
    return model_->refOf(*node);
}

std::optional<ax::ElementRef> Desktop::windowElement(std::uint32_t windowID) const {
    std::lock_guard lock(model_->mutex);
    auto it = model_->windows.find(windowID);
    if (it == model_->windows.end()) return std::nullopt;
    return model_->refOf(model_->nodes.at(it->second.root));
}

std::optional<std::uint32_t> Desktop::windowID(std::int32_t pid, const std::string& windowName) const {
    std::lock_guard lock(model_->mutex);
    for (const auto& [id, window] : model_->windows) {
        if (window.pid == pid && window.name == windowName) return id;
    }
    return std::nullopt;
}

std::optional<Rect> Desktop::windowFrame(std::uint32_t windowID) const {
    std::lock_guard lock(model_->mutex);
    auto it = model_->windows.find(windowID);
    if (it == model_->windows.end()) return std::nullopt;
    return it->second.frame;
}

std::vector<std::uint32_t> Desktop::windowsFrontToBack() const {
    std::lock_guard lock(model_->mutex);
    return model_->zOrder;
}

std::optional<std::int32_t> Desktop::frontmostPid() const {
    std::lock_guard lock(model_->mutex);
    return model_->frontmost;
}

std::optional<std::string> Desktop::text(std::int32_t pid, const std::string& name) const {
    std::lock_guard lock(model_->mutex);
    const Process* process = model_->liveProcess(pid);
    const Node* node = process != nullptr ? model_->findNode(*process, name) : nullptr;
    if (node == nullptr || !node->hasText) return std::nullopt;
    return node->text;
}

std::optional<Value> Desktop::value(std::int32_t pid, const std::string& name) const {
    std::lock_guard lock(model_->mutex);
    const Process* process = model_->liveProcess(pid);
    const Node* node = process != nullptr ? model_->findNode(*process, name) : nullptr;
    if (node == nullptr) return std::nullopt;
    return node->value;
}

std::vector<Desktop::CallRecord> Desktop::callLog() const {
    std::lock_guard lock(model_->mutex);
    return model_->callLog;
}

void Desktop::clearCallLog() {
    std::lock_guard lock(model_->mutex);
    model_->callLog.clear();
}

std::vector<cg::EventPosting> Desktop::postedEvents() const {
    std::lock_guard lock(model_->mutex);
    return model_->postedEvents;
}

std::shared_ptr<SimDisplays> Desktop::displays() const { return model_->displays; }

std::shared_ptr<SimPasteboardServer> Desktop::pasteboards() const { return model_->pasteboards; }

void Desktop::setKeyboardLayout(std::shared_ptr<const keyboard::KeyboardLayout> layout) {
    std::lock_guard lock(model_->mutex);
    model_->keyboardLayout = std::move(layout);
}

std::vector<std::string> Desktop::openedURLs() const {
    std::lock_guard lock(model_->mutex);
    return model_->openedURLs;
}

std::int64_t Desktop::trustPromptCount() const {
    std::lock_guard lock(model_->mutex);
    return model_->trustPrompts;
}

} // namespace platform::sim
