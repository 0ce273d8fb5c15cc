/*
 * Simulates the menu bar's status items: what a hit test finds, what a press does, and the popover
 * windows some items open. A press enters through routeStatusWindowButton, which toggles the
 * item's popover and then opens its menu. Popover state is kept in statusItemPopovers by node id,
 * so it lasts from one press to the next and across a delayed opening. The second half holds hooks
 * that come due at a chosen read or write of an attribute.
 */
#include <algorithm>
#include <chrono>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Status items of the menu bar: the elements each process puts there, their menus while shown,
// and what a hit test at them answers.

namespace platform::sim {

bool DesktopModel::isStatusItem(const Node& node) {
    return node.role == "AXStatusItem" || node.subrole == "AXMenuExtra";
}

// Compares the generation as well as the pid, since a pid can come back with a new process; nodes
// left by the earlier one must not count.
bool DesktopModel::isLiveNode(const Node& node) const {
    const Process* process = liveProcess(node.pid);
    return process != nullptr && process->uniqueID == node.generation;
}

std::vector<std::uint64_t> DesktopModel::shownStatusItemMenus() const {
    std::vector<std::uint64_t> menus;
    for (const auto& [id, node] : nodes) {
        // A menuElement of 0 means the item has no menu, so nodes.at in statusItemHit never sees
        // it.
        if (isStatusItem(node) && node.menuShown && node.menuElement != 0 && isLiveNode(node))
            menus.push_back(node.menuElement);
    }
    return menus;
}

// Without a pid, items of all live processes are considered.
std::optional<std::uint64_t> DesktopModel::statusItemHit(std::optional<std::int32_t> pid, Point point) const {
    const auto wanted = [&](const Node& node) { return (!pid || node.pid == *pid) && isLiveNode(node); };
    // Open menus are tried before the items. A point inside a menu gives the deepest element
    // there, while a point on an item gives the item itself.
    for (const std::uint64_t menu : shownStatusItemMenus()) {
        const Node& node = nodes.at(menu);
        if (wanted(node) && globalFrame(node).contains(point))
            return deepestAt(menu, point);
    }
    for (const auto& [id, node] : nodes) {
        if (isStatusItem(node) && wanted(node) && globalFrame(node).contains(point))
            return id;
    }
    return std::nullopt;
}

// The result says whether the press belongs to a status-level window, not whether an item was hit.
// A release, or a press that meets no item, is still taken and has no effect.
bool DesktopModel::routeStatusWindowButton(const Window& window, Point point, bool down, Batch& batch) {
    if (window.layer != 24 && window.layer != 25)
        return false;
    if (!down)
        return true;
    for (auto& [id, node] : nodes) {
        if (isStatusItem(node) && node.pid == window.pid && isLiveNode(node) &&
            globalFrame(node).contains(point)) {
            toggleStatusItemPopover(node, batch);
            openMenu(node, batch);
            break;
        }
    }
    return true;
}

void DesktopModel::toggleStatusItemPopover(const Node& item, Batch& batch) {
    const auto found = statusItemPopovers.find(item.id);
    if (found == statusItemPopovers.end())
        return;
    StatusItemPopoverState& state = found->second;
    // The window may have been closed some other way since; a stale id is then cleared and the
    // press counts as a fresh one.
    if (state.window && windows.contains(*state.window)) {
        closeWindow(*state.window, batch);
        state.window.reset();
        return;
    }
    state.window.reset();
    // A press during the wait calls the opening off. The queued work is not withdrawn; it checks
    // this flag when its delay ends.
    if (state.opening) {
        state.opening = false;
        return;
    }
    const auto& delay = state.popover.openDelay;
    // No delay at all means a press never opens the popover, whereas a delay of zero opens it
    // within this call.
    if (!delay)
        return;
    // Set before either path, because showStatusItemPopover does nothing without it.
    state.opening = true;
    if (*delay <= std::chrono::nanoseconds::zero()) {
        showStatusItemPopover(item.id, batch);
        return;
    }
    // Takes the id rather than the node, which may be gone by the time this runs.
    later(*delay,
          [id = item.id](DesktopModel& model, Batch& landed) { model.showStatusItemPopover(id, landed); });
}

void DesktopModel::showStatusItemPopover(std::uint64_t item, Batch& batch) {
    const auto found = statusItemPopovers.find(item);
    const auto node = nodes.find(item);
    // Everything is looked up again: during the delay the item can vanish, its process can end or
    // a press can cancel.
    if (found == statusItemPopovers.end() || !found->second.opening || node == nodes.end() ||
        !isLiveNode(node->second))
        return;
    StatusItemPopoverState& state = found->second;
    state.opening = false;
    state.window = openWindow(*liveProcess(node->second.pid), state.popover.window, true, batch);
    // Window ids are never reused: a popover opened again gets a new one.
    state.popover.window.id.reset();
}

void Desktop::setStatusItemPopover(std::int32_t pid, const std::string& itemName, StatusItemPopover popover) {
    std::lock_guard lock(model_->mutex);
    const Process* process = model_->liveProcess(pid);
    PLATFORM_PRECONDITION(process != nullptr, "the process runs");
    const Node* node = model_->findNode(*process, itemName);
    PLATFORM_PRECONDITION(node != nullptr && DesktopModel::isStatusItem(*node), "the status item exists");
    // Replaces any earlier state, including the record of an open window or a pending opening.
    model_->statusItemPopovers[node->id] =
        DesktopModel::StatusItemPopoverState{std::move(popover), std::nullopt, false};
}

std::optional<std::uint32_t> Desktop::statusItemPopoverWindow(std::int32_t pid,
                                                              const std::string& itemName) const {
    std::lock_guard lock(model_->mutex);
    const Process* process = model_->liveProcess(pid);
    const Node* node = process == nullptr ? nullptr : model_->findNode(*process, itemName);
    if (node == nullptr)
        return std::nullopt;
    const auto found = model_->statusItemPopovers.find(node->id);
    // The stored id outlives a window closed by other means, so the window itself has to be there
    // too.
    if (found == model_->statusItemPopovers.end() || !found->second.window ||
        !model_->windows.contains(*found->second.window))
        return std::nullopt;
    return found->second.window;
}

namespace {

// Counts down the hooks that match both element and attribute and hands back those reaching 0.
// With occurrence 3, two matching accesses leave 1 and the third takes the action. Actions are
// returned instead of run here, so none can alter `hooks` during the walk.
std::vector<std::function<void()>> takeDueAttributeHooks(std::vector<DesktopModel::ReadHook>& hooks,
                                                const ax::ElementRef& element, const std::string& attribute) {
    std::vector<std::function<void()>> due;
    for (auto hook = hooks.begin(); hook != hooks.end();) {
        if (hook->attribute == attribute && hook->element == element && --hook->remaining == 0) {
            due.push_back(std::move(hook->action));
            hook = hooks.erase(hook);
        } else {
            ++hook;
        }
    }
    return due;
}

} // namespace

std::vector<std::function<void()>> DesktopModel::takeReadHooks(const ax::ElementRef& element,
                                                               const std::string& attribute) {
    return takeDueAttributeHooks(readHooks, element, attribute);
}

std::vector<std::function<void()>> DesktopModel::takeWriteHooks(const ax::ElementRef& element,
                                                                const std::string& attribute) {
    return takeDueAttributeHooks(writeHooks, element, attribute);
}

// An occurrence below 1 is raised to 1; counting down from 0 would step past the 0 that makes a
// hook due.
void Desktop::afterAttributeRead(const ax::ElementRef& element, const std::string& attribute,
                                 std::int64_t occurrence, std::function<void()> action) {
    std::lock_guard lock(model_->mutex);
    model_->readHooks.push_back(
        {element, attribute, std::max<std::int64_t>(occurrence, 1), std::move(action)});
}

void Desktop::afterAttributeWrite(const ax::ElementRef& element, const std::string& attribute,
                                  std::int64_t occurrence, std::function<void()> action) {
    std::lock_guard lock(model_->mutex);
    model_->writeHooks.push_back(
        {element, attribute, std::max<std::int64_t>(occurrence, 1), std::move(action)});
}

} // namespace platform::sim
