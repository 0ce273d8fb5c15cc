/*
 * Models scrolling as a change of one offset per area, leaving the stored frames as they are. Bar
 * value writes, bar increments and decrements, and page actions all go through setScrollOffset,
 * which clamps the request to the range maxScrollOffset measures and passes a notification to the
 * batch for a bar whose axis moved. scrolledBy adds up the offsets that apply to a node. The
 * attribute, settable and action helpers add to containers owned by the caller, while scrollWrite
 * and scrollPerform return nullopt for a request that is not about scrolling.
 */
#include <algorithm>
#include <cmath>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// Scroll areas: one content offset per area. The bars' values, the descendants' frames and with
// them the hit test all read that offset, so they cannot disagree.

namespace platform::sim {

namespace {

constexpr double kBarThickness = 15;
constexpr const char* kVertical = "AXVerticalOrientation";
constexpr const char* kHorizontal = "AXHorizontalOrientation";

// dx and dy count pages, not points: scrollPerform multiplies them by the area's width and height.
// Positive means right and down.
struct PageAction {
    const char* name;
    double dx;
    double dy;
};
// Both families of names the platform uses for a page in each direction.
constexpr PageAction kPageActions[] = {
    {"AXScrollDownByPage", 0, 1}, {"AXPageDown", 0, 1},  {"AXScrollUpByPage", 0, -1},   {"AXPageUp", 0, -1},
    {"AXScrollRightByPage", 1, 0}, {"AXPageRight", 1, 0}, {"AXScrollLeftByPage", -1, 0}, {"AXPageLeft", -1, 0},
};

// A non-empty orientation is the sole mark of a bar, so it must stay empty on other nodes.
bool isBar(const Node& node) { return !node.scrollBarOrientation.empty(); }
bool isVerticalBar(const Node& node) { return node.scrollBarOrientation == kVertical; }

} // namespace

Point DesktopModel::scrolledBy(const Node& node) const {
    Point total{0, 0};
    // A bar stays put while its own area scrolls; areas further out move it like anything else.
    std::uint64_t up = node.parent;
    // Starting at the area's parent skips the bar's own area. With offsets of 30 in the inner area
    // and 100 in the outer one, a row moves by 130 but the inner bar by 100.
    if (isBar(node) && up != 0) up = nodes.at(up).parent;
    while (up != 0) {
        const Node& ancestor = nodes.at(up);
        if (ancestor.scroll) {
            total.x += ancestor.scrollOffset.x;
            total.y += ancestor.scrollOffset.y;
        }
        up = ancestor.parent;
    }
    return total;
}

void DesktopModel::addScrollBars(Process& process, std::uint64_t area) {
    // Spec and frame are copies, and the area is looked up afresh after addNode, so no reference
    // into nodes has to survive an insertion.
    const Desktop::ScrollSpec spec = *nodes.at(area).scroll;
    const Rect frame = nodes.at(area).frame;
    const auto add = [&](const char* orientation, Rect barFrame) {
        Desktop::NodeSpec bar;
        bar.role = "AXScrollBar";
        bar.frame = barFrame;
        const std::uint64_t id = addNode(process, nodes.at(area).window, area, bar);
        nodes.at(id).scrollBarOrientation = orientation;
        // Last among the children: drawn, and hit, above the content.
        nodes.at(area).children.push_back(id);
    };
    if (spec.verticalBar) {
        // The bar lies inside the area's right edge: an area from x 100 with width 300 gets a bar
        // from 385 to 400. With both bars present, they overlap in the bottom right corner.
        add(kVertical, Rect(frame.maxX() - kBarThickness, frame.minY(), kBarThickness, frame.height()));
    }
    if (spec.horizontalBar) {
        add(kHorizontal, Rect(frame.minX(), frame.maxY() - kBarThickness, frame.width(), kBarThickness));
    }
    Node& node = nodes.at(area);
    // The limit comes from the children present now. Without content beyond the frame it is 0, and
    // a requested starting offset is clamped away.
    const Point limit = maxScrollOffset(node);
    node.scrollOffset = Point{std::clamp(spec.offset.x, 0.0, limit.x), std::clamp(spec.offset.y, 0.0, limit.y)};
}

Point DesktopModel::maxScrollOffset(const Node& area) const {
    // The content is everything inside the area but its own bars, laid out at offset 0.
    Rect content = area.frame;
    std::vector<std::uint64_t> stack;
    for (std::uint64_t child : area.children) {
        if (!isBar(nodes.at(child))) stack.push_back(child);
    }
    while (!stack.empty()) {
        const Node& node = nodes.at(stack.back());
        // node refers into nodes, not into the stack, so it stays valid after the pop and while
        // the stack grows.
        stack.pop_back();
        content = content.unionWith(node.frame);
        stack.insert(stack.end(), node.children.begin(), node.children.end());
    }
    // Just the right and bottom overhang counts. An area ending at y 200 with content down to 500
    // can scroll by 300; content that fits, or sticks out above or to the left, gives 0.
    return Point{std::max(0.0, content.maxX() - area.frame.maxX()), std::max(0.0, content.maxY() - area.frame.maxY())};
}

void DesktopModel::setScrollOffset(Node& area, Point offset, Batch& batch) {
    const Point limit = maxScrollOffset(area);
    const Point next{std::clamp(offset.x, 0.0, limit.x), std::clamp(offset.y, 0.0, limit.y)};
    const Point previous = area.scrollOffset;
    // Compared after clamping, so pushing further at an end is no change and sends no
    // notification: at 300 of 300, a request for 310 becomes 300 and returns here.
    if (next == previous) return;
    area.scrollOffset = next;
    for (std::uint64_t child : area.children) {
        const Node& bar = nodes.at(child);
        if (!isBar(bar)) continue;
        const bool moved = isVerticalBar(bar) ? next.y != previous.y : next.x != previous.x;
        if (moved) notify(ElementKey::of(refOf(bar)), "AXValueChanged", batch);
    }
}

void DesktopModel::addScrollAttributes(const Node& node, std::map<std::string, AttributeEntry>& out) const {
    const auto set = [&out](const std::string& name, Value value) { out[name] = {ax::error::success, std::move(value)}; };
    if (node.scroll) {
        for (std::uint64_t child : node.children) {
            const Node& bar = nodes.at(child);
            if (isBar(bar)) set(isVerticalBar(bar) ? "AXVerticalScrollBar" : "AXHorizontalScrollBar", Value::element(refOf(bar)));
        }
        set("AXEnabled", Value::boolean(node.scroll->faults.enabled));
        return;
    }
    if (isBar(node)) {
        const Node& area = nodes.at(node.parent);
        const Point limit = maxScrollOffset(area);
        const bool vertical = isVerticalBar(node);
        set("AXOrientation", Value::string(node.scrollBarOrientation));
        set("AXValue", Value::real(vertical ? area.scrollOffset.y : area.scrollOffset.x));
        set("AXMinValue", Value::real(0));
        set("AXMaxValue", Value::real(vertical ? limit.y : limit.x));
        set("AXValueIncrement", Value::real(area.scroll->lineStep));
        set("AXEnabled", Value::boolean(area.scroll->faults.enabled));
        return;
    }
    // A list or table inside a scroll area tells which of its rows show.
    if (node.role != "AXTable" && node.role != "AXList" && node.role != "AXOutline") return;
    const Node* area = nullptr;
    // Walks outwards and stops at the nearest enclosing area; outer areas are not used as the
    // viewport.
    for (std::uint64_t up = node.parent; up != 0 && area == nullptr; up = nodes.at(up).parent) {
        if (nodes.at(up).scroll) area = &nodes.at(up);
    }
    if (area == nullptr) return;
    const Rect viewport = globalFrame(*area);
    Value::Array rows;
    for (std::uint64_t child : node.children) {
        const Node& row = nodes.at(child);
        if (row.role != "AXRow") continue;
        const Rect overlap = globalFrame(row).intersection(viewport);
        // A partly visible row counts, while one that merely touches the edge has an empty overlap
        // and is left out.
        if (!overlap.isNull() && !overlap.isEmpty()) rows.push_back(Value::element(refOf(row)));
    }
    set("AXVisibleRows", Value::array(std::move(rows)));
}

void DesktopModel::addScrollSettable(const Node& node, std::set<std::string>& settable) const {
    // Relies on a bar's parent being a scroll area; scroll is dereferenced without a test here and
    // in the other bar branches.
    if (isBar(node) && nodes.at(node.parent).scroll->faults.enabled) settable.insert("AXValue");
}

void DesktopModel::addScrollActions(const Node& node, std::set<std::string>& names) const {
    // These names come from the area's spec. To have an effect in scrollPerform, a name must also
    // be in kPageActions.
    if (node.scroll) names.insert(node.scroll->pageActions.begin(), node.scroll->pageActions.end());
    if (isBar(node)) names.insert({"AXIncrement", "AXDecrement"});
}

std::optional<std::int32_t> DesktopModel::scrollWrite(Node& node, const std::string& attribute, const Value& value,
                                                      Batch& batch) {
    if (!isBar(node) || attribute != "AXValue") return std::nullopt;
    Node& area = nodes.at(node.parent);
    const auto number = value.doubleValue();
    // NaN would pass through std::clamp unchanged and end up as the offset, so non-finite numbers
    // are refused first, even for a disabled area.
    if (!number || !std::isfinite(*number)) return ax::error::illegalArgument;
    if (!area.scroll->faults.enabled) return ax::error::failure;
    // This fault reports success while the offset stays put and no notification is sent.
    if (area.scroll->faults.valueWriteIgnored) return ax::error::success;
    Point offset = area.scrollOffset;
    (isVerticalBar(node) ? offset.y : offset.x) = *number;
    setScrollOffset(area, offset, batch);
    return ax::error::success;
}

std::optional<std::int32_t> DesktopModel::scrollPerform(Node& node, const std::string& action, Batch& batch) {
    if (isBar(node) && (action == "AXIncrement" || action == "AXDecrement")) {
        Node& area = nodes.at(node.parent);
        if (!area.scroll->faults.enabled) return ax::error::failure;
        const double step = action == "AXIncrement" ? area.scroll->lineStep : -area.scroll->lineStep;
        Point offset = area.scrollOffset;
        (isVerticalBar(node) ? offset.y : offset.x) += step;
        setScrollOffset(area, offset, batch);
        return ax::error::success;
    }
    if (!node.scroll) return std::nullopt;
    const auto page = std::find_if(std::begin(kPageActions), std::end(kPageActions),
                                   [&](const PageAction& candidate) { return action == candidate.name; });
    if (page == std::end(kPageActions)) return std::nullopt;
    const Desktop::ScrollFaults& faults = node.scroll->faults;
    // Counted before the enabled test, so an attempt on a disabled area uses up a unit too. Units
    // start at 1: with a failure set at unit 3, the third page action fails and the fourth scrolls
    // again.
    const std::int64_t unit = ++node.pageActionsPerformed;
    if (!faults.enabled) return ax::error::failure;
    if (faults.pageActionFailsAtUnit && unit == *faults.pageActionFailsAtUnit) return faults.pageActionFailure;
    // A page is what the area shows.
    const Point offset{node.scrollOffset.x + page->dx * node.frame.width(),
                       node.scrollOffset.y + page->dy * node.frame.height()};
    // Clamping shortens the last page: a 200 high area at 150 with a limit of 300 asks for 350 and
    // stops at 300.
    setScrollOffset(node, offset, batch);
    return ax::error::success;
}

void Desktop::setScrollFaults(std::int32_t pid, const std::string& areaName, ScrollFaults faults) {
    std::lock_guard lock(model_->mutex);
    Node* area = model_->findNode(requireLive(*model_, pid), areaName);
    PLATFORM_PRECONDITION(area != nullptr && area->scroll.has_value(), "the scroll area exists");
    area->scroll->faults = std::move(faults);
    // Restarts the count, so a failing unit is numbered from this call.
    area->pageActionsPerformed = 0;
}

} // namespace platform::sim
