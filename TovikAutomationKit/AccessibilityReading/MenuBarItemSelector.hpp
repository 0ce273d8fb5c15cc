#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemInfo.hpp"

namespace tovik::automation {

// The menu-bar front end of the deterministic leaf selector: listed menu-bar items turned into
// candidates by one fixed rule, selected by name (partial matches allowed) or by index.
namespace MenuBarItemSelector {

// One candidate per item, in list order.
std::vector<DeterministicDesktopLeafSelector::Candidate<MenuBarItemInfo>>
candidates(const std::vector<MenuBarItemInfo>& items);

DeterministicDesktopLeafSelector::Selection<MenuBarItemInfo> select(std::string_view named,
                                                                    const std::vector<MenuBarItemInfo>& from);
DeterministicDesktopLeafSelector::Selection<MenuBarItemInfo> select(std::int64_t index,
                                                                    const std::vector<MenuBarItemInfo>& from);

} // namespace MenuBarItemSelector

} // namespace tovik::automation
