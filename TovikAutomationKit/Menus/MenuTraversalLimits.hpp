#pragma once

#include <cstdint>

#include "TovikAutomationKit/AutomationVocabulary/SearchPolicy.hpp"

namespace tovik::automation {

// The bounds of one walk through an application's menus. A top-level menu of the menu bar is
// depth 1, an item directly inside it depth 2.
struct MenuTraversalLimits {
    std::int64_t maxDepth = 0;
    // Visits one walk may make in total, over all depths.
    std::int64_t maxChildren = 0;
    // Seconds after the start of a walk during which a visit may still be made.
    double timeBudget = 0;

    friend bool operator==(const MenuTraversalLimits&, const MenuTraversalLimits&) = default;

    static MenuTraversalLimits from(SearchPolicy policy);
};

} // namespace tovik::automation
