#include <algorithm>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Status items of the menu bar: the elements each process puts there, their menus while shown,
// and what a hit test at them answers.

namespace platform::sim {

bool DesktopModel::isStatusItem(const Node& node) {
    return node.role == "AXStatusItem" || node.subrole == "AXMenuExtra";
}

bool DesktopModel::isLiveNode(const Node& node) const {
    const Process* process = liveProcess(node.pid);
    return process != nullptr && process->uniqueID == node.generation;
}

std::vector<std::uint64_t> DesktopModel::shownStatusItemMenus() const {
    std::vector<std::uint64_t> menus;
    for (const auto& [id, node] : nodes) {
        if (isStatusItem(node) && node.menuShown && node.menuElement != 0 && isLiveNode(node))
            menus.push_back(node.menuElement);
    }
    return menus;
}

std::optional<std::uint64_t> DesktopModel::statusItemHit(std::optional<std::int32_t> pid, Point point) const {
    const auto wanted = [&](const Node& node) { return (!pid || node.pid == *pid) && isLiveNode(node); };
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

bool DesktopModel::routeStatusWindowButton(const Window& window, Point point, bool down, Batch& batch) {
    if (window.layer != 24 && window.layer != 25)
        return false;
    if (!down)
        return true;
    for (auto& [id, node] : nodes) {
        if (isStatusItem(node) && node.pid == window.pid && isLiveNode(node) &&
            globalFrame(node).contains(point)) {
            openMenu(node, batch);
            break;
        }
    }
    return true;
}

std::vector<std::function<void()>> DesktopModel::takeReadHooks(const ax::ElementRef& element,
                                                               const std::string& attribute) {
    std::vector<std::function<void()>> due;
    for (auto hook = readHooks.begin(); hook != readHooks.end();) {
        if (hook->attribute == attribute && hook->element == element && --hook->remaining == 0) {
            due.push_back(std::move(hook->action));
            hook = readHooks.erase(hook);
        } else {
            ++hook;
        }
    }
    return due;
}

void Desktop::afterAttributeRead(const ax::ElementRef& element, const std::string& attribute,
                                 std::int64_t occurrence, std::function<void()> action) {
    std::lock_guard lock(model_->mutex);
    model_->readHooks.push_back(
        {element, attribute, std::max<std::int64_t>(occurrence, 1), std::move(action)});
}

} // namespace platform::sim
