/*
 * Turns a search policy into the depth, count and time limits of one menu walk.
 */
#include "TovikAutomationKit/Menus/MenuTraversalLimits.hpp"

namespace tovik::automation {

MenuTraversalLimits MenuTraversalLimits::from(SearchPolicy policy) {
    switch (policy) {
    case SearchPolicy::balanced:
        return {.maxDepth = 8, .maxChildren = 500, .timeBudget = 3.0};
    case SearchPolicy::debug:
        return {.maxDepth = 16, .maxChildren = 1500, .timeBudget = 10.0};
    }
    // Reached only by a value matching neither case; it gets the balanced limits.
    return {.maxDepth = 8, .maxChildren = 500, .timeBudget = 3.0};
}

} // namespace tovik::automation
