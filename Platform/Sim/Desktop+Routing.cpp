#include <algorithm>
#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Pointer events routed to one exact window of a process (the window fields and a stamped
// window-local point), buttons held across calls, drags, the wheel, and the process event record
// that makes a window key without activating its application.

namespace platform::sim {

namespace {

using cg::EventField;
using cg::EventType;

// The button a mouse type presses, releases or drags with; nothing for moves and other types.
std::optional<std::uint32_t> routedButton(const cg::Event& event) {
    switch (event.type()) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::leftMouseDragged: return 0;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::rightMouseDragged: return 1;
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
        return narrow<std::uint32_t>(event.integerValueField(EventField::mouseEventButtonNumber));
    case EventType::null:
    case EventType::mouseMoved:
    case EventType::keyDown:
    case EventType::keyUp:
    case EventType::flagsChanged:
    case EventType::scrollWheel: return std::nullopt;
    }
    return std::nullopt;
}

bool isDown(EventType type) {
    return type == EventType::leftMouseDown || type == EventType::rightMouseDown || type == EventType::otherMouseDown;
}
bool isUp(EventType type) {
    return type == EventType::leftMouseUp || type == EventType::rightMouseUp || type == EventType::otherMouseUp;
}
bool isDrag(EventType type) {
    return type == EventType::leftMouseDragged || type == EventType::rightMouseDragged ||
           type == EventType::otherMouseDragged;
}

// The event record that names a window to its process: 248 bytes, all 0 but the fixed marks and
// the window id at 60 to 63 (least significant byte first).
constexpr std::size_t kEventRecordLength = 248;
std::optional<std::uint32_t> recordWindow(std::span<const std::uint8_t> record) {
    if (record.size() != kEventRecordLength) return std::nullopt;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i >= 60 && i < 64) continue;
        std::uint8_t expected = 0;
        if (i == 4) expected = 0xF8;
        if (i == 8) expected = 0x0D;
        if (i == 138) expected = 0x01;
        if (record[i] != expected) return std::nullopt;
    }
    return static_cast<std::uint32_t>(record[60]) | static_cast<std::uint32_t>(record[61]) << 8U |
           static_cast<std::uint32_t>(record[62]) << 16U | static_cast<std::uint32_t>(record[63]) << 24U;
}

} // namespace

std::optional<double> DesktopModel::numberAttribute(const Node& node, const char* name) {
    auto it = node.attributes.find(name);
    return it == node.attributes.end() ? std::nullopt : it->second.doubleValue();
}

std::uint64_t DesktopModel::deepestAt(std::uint64_t start, Point point) const {
    std::uint64_t current = start;
    while (true) {
        const Node& node = nodes.at(current);
        std::vector<std::uint64_t> candidates = node.children;
        if (node.menuShown) candidates.push_back(node.menuElement);
        std::uint64_t next = 0;
        // Later children are drawn above earlier ones.
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
            if (globalFrame(nodes.at(*it)).contains(point)) {
                next = *it;
                break;
            }
        }
        if (next == 0) return current;
        current = next;
    }
}

DesktopModel::Routing DesktopModel::routePointer(std::int32_t pid, const cg::Event& event, bool privatePost,
                                                 Batch& batch) {
    const std::int64_t under = event.integerValueField(EventField::mouseEventWindowUnderMousePointer);
    const std::int64_t handler =
        event.integerValueField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent);
    if (!event.windowLocation() || (under == 0 && handler == 0)) return Routing::unrouted;
    // Named windows that are not one window of this process receive nothing.
    const auto windowID = narrow<std::uint32_t>(under);
    Process* process = liveProcess(pid);
    if (under != handler || !windowID || process == nullptr) return Routing::dropped;
    auto found = windows.find(*windowID);
    if (found == windows.end() || found->second.pid != pid || !windowOnScreen(found->second)) return Routing::dropped;
    Window& window = found->second;
    const Point local = *event.windowLocation();
    window.eventLog.push_back(Desktop::RoutedEvent{
        .type = event.type(),
        .windowLocation = local,
        .targetPid = event.integerValueField(EventField::eventTargetUnixProcessID),
        .windowNumber = event.integerValueField(EventField::eventWindowNumber),
        .clickGroup = event.integerValueField(EventField::eventClickGroup),
        .clickState = event.integerValueField(EventField::mouseEventClickState),
        .buttonNumber = event.integerValueField(EventField::mouseEventButtonNumber),
        .subtype = event.integerValueField(EventField::mouseEventSubtype),
        .privatePost = privatePost,
    });
    const Point point{window.frame.origin.x + local.x, window.frame.origin.y + local.y};
    if (event.type() == EventType::scrollWheel) {
        wheel(window.id, point, event, batch);
        return Routing::routed;
    }
    const auto button = routedButton(event);
    if (!button) return Routing::routed;
    // Inside this window only, whatever lies in front of it; nothing is activated or raised and
    // the pointer stays where it is.
    const std::optional<std::uint64_t> hit =
        window.frame.contains(point) ? std::optional(deepestAt(window.root, point)) : std::nullopt;
    const auto key = std::make_pair(process->uniqueID, *button);
    const std::uint32_t routedWindow = window.id;
    if (*button == 0 && (isDown(event.type()) || isUp(event.type())) &&
        routeStatusWindowButton(window, point, isDown(event.type()), batch)) {
        return Routing::routed;
    }
    if (isDown(event.type())) {
        heldButtons[key] = HeldButton{hit.value_or(0), routedWindow};
        if (!hit) return Routing::routed;
        Node& node = nodes.at(*hit);
        if (*button == 0 && node.isWindowRoot) {
            // A blank point of the window (its title bar): the window becomes its application's
            // key and main window, its own focused element coming back with it.
            makeKeyAndMain(*process, routedWindow, batch);
        } else if (*button == 0 && node.hasText) {
            focusNode(*process, *hit, batch);
        } else if (*button == 1 && !node.menu.empty()) {
            openMenu(node, batch);
        }
        return Routing::routed;
    }
    if (isUp(event.type())) {
        auto held = heldButtons.find(key);
        if (held == heldButtons.end()) return Routing::routed;
        const HeldButton pressed = held->second;
        heldButtons.erase(held);
        if (*button != 0 || !hit || *hit != pressed.node || nodes.at(*hit).isWindowRoot) return Routing::routed;
        Node& node = nodes.at(*hit);
        const auto actions = actionNames(process, &node);
        if (std::find(actions.begin(), actions.end(), "AXPress") != actions.end()) perform(*process, node, "AXPress", batch);
        return Routing::routed;
    }
    if (isDrag(event.type())) {
        // The drag reaches the window it is routed to; a button held in another window of the
        // process stays where it is.
        auto held = heldButtons.find(key);
        if (held != heldButtons.end() && *button == 0 && held->second.window == routedWindow) {
            drag(held->second.node, point, batch);
        }
    }
    return Routing::routed;
}

void DesktopModel::drag(std::uint64_t pressed, Point point, Batch& batch) {
    auto found = nodes.find(pressed);
    if (found == nodes.end() || found->second.role != "AXSlider") return;
    Node& slider = found->second;
    // Along the long axis: left to right, or bottom to top for a vertical slider.
    const Rect frame = globalFrame(slider);
    const auto orientation = slider.attributes.find("AXOrientation");
    const bool vertical = orientation != slider.attributes.end() && orientation->second.stringValue() != nullptr &&
                          *orientation->second.stringValue() == "AXVerticalOrientation";
    const double length = vertical ? frame.height() : frame.width();
    if (!(length > 0)) return;
    const double fraction =
        std::clamp(vertical ? (frame.maxY() - point.y) / length : (point.x - frame.minX()) / length, 0.0, 1.0);
    const double minimum = numberAttribute(slider, "AXMinValue").value_or(0);
    const double maximum = numberAttribute(slider, "AXMaxValue").value_or(100);
    const Value next = Value::real(minimum + fraction * (maximum - minimum));
    if (slider.value && *slider.value == next) return;
    slider.value = next;
    notify(ElementKey::of(refOf(slider)), "AXValueChanged", batch);
}

void DesktopModel::tapDrag(const cg::Event& event, Batch& batch) {
    if (event.type() == EventType::leftMouseDragged && pressedNode != 0) drag(pressedNode, event.location(), batch);
}

void DesktopModel::wheel(std::optional<std::uint32_t> windowID, Point point, const cg::Event& event, Batch& batch) {
    std::optional<std::uint64_t> hit;
    if (windowID) {
        const Window& window = windows.at(*windowID);
        if (window.frame.contains(point)) hit = deepestAt(window.root, point);
    } else {
        hit = hitTest(std::nullopt, point);
    }
    // The innermost scroll area under the point (a bar scrolls its own area).
    Node* area = nullptr;
    for (std::uint64_t id = hit.value_or(0); id != 0 && area == nullptr; id = nodes.at(id).parent) {
        if (nodes.at(id).scroll) area = &nodes.at(id);
    }
    if (area == nullptr || !area->scroll->faults.enabled) return;
    double vertical = 0;
    double horizontal = 0;
    if (event.integerValueField(EventField::scrollWheelEventIsContinuous) == 1) {
        // Pixel units move by their delta in points.
        vertical = static_cast<double>(event.integerValueField(EventField::scrollWheelEventDeltaAxis1));
        horizontal = static_cast<double>(event.integerValueField(EventField::scrollWheelEventDeltaAxis2));
    } else {
        const auto lines = [&](std::uint32_t fixed, std::uint32_t integer) {
            const double exact = event.doubleValueField(fixed);
            return (exact != 0 && std::isfinite(exact) ? exact : static_cast<double>(event.integerValueField(integer))) *
                   area->scroll->lineStep;
        };
        vertical = lines(EventField::scrollWheelEventFixedPtDeltaAxis1, EventField::scrollWheelEventDeltaAxis1);
        horizontal = lines(EventField::scrollWheelEventFixedPtDeltaAxis2, EventField::scrollWheelEventDeltaAxis2);
    }
    // A positive first wheel scrolls up (towards the start), a positive second one left.
    setScrollOffset(*area, Point{area->scrollOffset.x - horizontal, area->scrollOffset.y - vertical}, batch);
}

// ---------------------------------------------------------------------------------------------
// Process serial numbers and event records

cg::EventSystem::ProcessSerialNumber DesktopModel::serialNumber(const Process& process) {
    // Stable for the process generation and never given to another one.
    return {static_cast<std::uint32_t>(process.uniqueID >> 32U), static_cast<std::uint32_t>(process.uniqueID)};
}

Process* DesktopModel::liveProcess(cg::EventSystem::ProcessSerialNumber psn) {
    const std::uint64_t unique = static_cast<std::uint64_t>(psn.highLongOfPSN) << 32U | psn.lowLongOfPSN;
    auto found = processes.find(unique);
    if (found == processes.end() || found->second.terminated) return nullptr;
    return &found->second;
}

std::int32_t DesktopModel::postEventRecord(cg::EventSystem::ProcessSerialNumber psn,
                                           std::span<const std::uint8_t> record, Batch& batch) {
    Process* process = liveProcess(psn);
    if (process == nullptr) return cg::EventSystem::kProcNotFound;
    const auto windowID = recordWindow(record);
    if (!windowID) return cg::EventSystem::kParamErr;
    const std::int32_t status = eventRecordFaults.postStatus;
    if (status != cg::EventSystem::kNoErr && !eventRecordFaults.effectDespiteStatus) return status;
    // A window of that process becomes its key window; the application stays where it is.
    auto window = windows.find(*windowID);
    if (window != windows.end() && window->second.pid == process->pid) makeKeyAndMain(*process, *windowID, batch);
    return status;
}

// ---------------------------------------------------------------------------------------------
// Desktop

void Desktop::setPrivateInputServices(PrivateInputServices services) {
    std::lock_guard lock(model_->mutex);
    model_->privateInput = services;
}

void Desktop::setEventRecordFaults(EventRecordFaults faults) {
    std::lock_guard lock(model_->mutex);
    model_->eventRecordFaults = faults;
}

std::vector<Desktop::RoutedEvent> Desktop::windowEventLog(std::uint32_t windowID) const {
    std::lock_guard lock(model_->mutex);
    auto found = model_->windows.find(windowID);
    return found == model_->windows.end() ? std::vector<RoutedEvent>{} : found->second.eventLog;
}

std::set<std::uint32_t> Desktop::heldButtons(std::int32_t pid) const {
    std::lock_guard lock(model_->mutex);
    std::set<std::uint32_t> held;
    const Process* process = model_->liveProcess(pid);
    if (process == nullptr) return held;
    for (const auto& [key, button] : model_->heldButtons) {
        if (key.first == process->uniqueID) held.insert(key.second);
    }
    return held;
}

} // namespace platform::sim
