#include "TovikAutomationKit/Menus/MenuBarElementCollector.hpp"

#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

void markTruncation(std::optional<DetectionTruncationInfo>& info, bool DetectionTruncationInfo::*flag) {
    if (!info)
        info = DetectionTruncationInfo{};
    (*info).*flag = true;
}

void appendDetected(DetectedElement element, std::vector<DetectedElement>& elements,
                    std::map<std::string, DetectedElement>& elementIdMap) {
    elementIdMap.insert_or_assign(element.id, element);
    elements.push_back(std::move(element));
}

std::int64_t detectedCount(const std::vector<DetectedElement>& elements) {
    return static_cast<std::int64_t>(elements.size());
}

// At most `limit` of the elements, with the report marked when more were offered.
std::vector<ulmark::Element> takenChildren(const std::vector<ulmark::Element>& children, std::int64_t limit,
                                           std::optional<DetectionTruncationInfo>& info) {
    if (static_cast<std::int64_t>(children.size()) <= limit)
        return children;
    markTruncation(info, &DetectionTruncationInfo::maxChildrenPerNodeReached);
    return {children.begin(), children.begin() + limit};
}

} // namespace

std::optional<DetectionTruncationInfo>
MenuBarElementCollector::appendMenuBar(const ulmark::Element& menuBar, std::vector<DetectedElement>& elements,
                                       std::map<std::string, DetectedElement>& elementIdMap,
                                       const std::optional<AXTraversalBudget>& budget) {
    const AXTraversalBudget limits = AXTraversalBudget::normalizedForTraversal(budget);
    std::optional<DetectionTruncationInfo> info;
    const auto children = menuBar.children(false);
    if (!children)
        return info;
    for (const auto& child : takenChildren(*children, limits.maxChildrenPerNode, info)) {
        if (limits.maxDepth < 1) {
            markTruncation(info, &DetectionTruncationInfo::maxDepthReached);
            return info;
        }
        if (detectedCount(elements) >= limits.maxElementCount) {
            markTruncation(info, &DetectionTruncationInfo::maxElementCountReached);
            return info;
        }
        appendDetected(DetectedElement{.id = "menu_" + std::to_string(elements.size()),
                                       .type = ElementType::menu,
                                       .label = child.title().value_or("Menu"),
                                       .value = std::nullopt,
                                       .bounds = child.frame().value_or(platform::Rect{}),
                                       .isEnabled = child.isEnabled().value_or(true),
                                       .isSelected = std::nullopt,
                                       .attributes = {{"role", "AXMenu"}, {"source", "applicationMenuBar"}}},
                       elements, elementIdMap);
        if (const auto below = child.children(false))
            appendMenuItems(*below, {1, limits.maxDepth, limits.maxElementCount, limits.maxChildrenPerNode},
                            elements, elementIdMap, info);
    }
    return info;
}

void MenuBarElementCollector::appendMenuItems(const std::vector<ulmark::Element>& items,
                                              const MenuItemAppendState& state,
                                              std::vector<DetectedElement>& elements,
                                              std::map<std::string, DetectedElement>& elementIdMap,
                                              std::optional<DetectionTruncationInfo>& truncationInfo) {
    if (state.depth >= state.maxDepth) {
        markTruncation(truncationInfo, &DetectionTruncationInfo::maxDepthReached);
        return;
    }
    for (const auto& item : takenChildren(items, state.maxChildrenPerNode, truncationInfo)) {
        if (detectedCount(elements) >= state.maxElementCount) {
            markTruncation(truncationInfo, &DetectionTruncationInfo::maxElementCountReached);
            return;
        }
        appendDetected(DetectedElement{.id = "menuitem_" + std::to_string(elements.size()),
                                       .type = ElementType::other,
                                       .label = item.title().value_or("Menu Item"),
                                       .value = std::nullopt,
                                       .bounds = item.frame().value_or(platform::Rect{}),
                                       .isEnabled = item.isEnabled().value_or(true),
                                       .isSelected = std::nullopt,
                                       .attributes = menuItemAttributes(item)},
                       elements, elementIdMap);
        if (const auto below = item.children(false); below && !below->empty()) {
            MenuItemAppendState deeper = state;
            ++deeper.depth;
            appendMenuItems(*below, deeper, elements, elementIdMap, truncationInfo);
        }
    }
}

std::optional<std::string> MenuBarElementCollector::keyboardShortcut(const ulmark::Element& element) {
    if (auto own = element.keyboardShortcut())
        return own;
    auto description = element.descriptionText();
    if (description && (description->find("\u2318") != std::string::npos ||
                        description->find("\u2325") != std::string::npos ||
                        description->find("\u2303") != std::string::npos))
        return description;
    return std::nullopt;
}

std::map<std::string, std::string>
MenuBarElementCollector::menuItemAttributes(const ulmark::Element& element) {
    std::map<std::string, std::string> attributes{{"role", "AXMenuItem"}, {"source", "applicationMenuBar"}};
    if (auto title = element.title())
        attributes.emplace("title", std::move(*title));
    if (auto shortcut = keyboardShortcut(element))
        attributes.emplace("keyboardShortcut", std::move(*shortcut));
    if (element.isEnabled() == false)
        attributes.emplace("isEnabled", "false");
    return attributes;
}

} // namespace tovik::automation
