#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"

namespace ulmark {
class Element;
}

namespace tovik::automation {

// Turns an application's menu bar into detected elements, so an observation can offer its menus
// and menu items as targets. Ids continue the numbering of the caller's list.
class MenuBarElementCollector {
public:
    // Appends one element per top-level menu and one per element below it within the budget's
    // normalised limits; reports which limits cut the collection short (nothing when none did).
    static std::optional<DetectionTruncationInfo>
    appendMenuBar(const ulmark::Element& menuBar, std::vector<DetectedElement>& elements,
                  std::map<std::string, DetectedElement>& elementIdMap,
                  const std::optional<AXTraversalBudget>& budget);

private:
    struct MenuItemAppendState {
        std::int64_t depth = 1;
        std::int64_t maxDepth = 0;
        std::int64_t maxElementCount = 0;
        std::int64_t maxChildrenPerNode = 0;
    };
    static void appendMenuItems(const std::vector<ulmark::Element>& items, const MenuItemAppendState& state,
                                std::vector<DetectedElement>& elements,
                                std::map<std::string, DetectedElement>& elementIdMap,
                                std::optional<DetectionTruncationInfo>& truncationInfo);
    static std::optional<std::string> keyboardShortcut(const ulmark::Element& element);
    static std::map<std::string, std::string> menuItemAttributes(const ulmark::Element& element);
};

} // namespace tovik::automation
