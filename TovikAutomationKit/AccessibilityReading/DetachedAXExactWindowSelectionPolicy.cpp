/*
 * Finds the position of the single candidate that carries a window id, in one pass.
 */
#include "TovikAutomationKit/AccessibilityReading/DetachedAXExactWindowSelectionPolicy.hpp"

namespace tovik::automation {

std::optional<std::size_t> DetachedAXExactWindowSelectionPolicy::uniqueExactIndex(
    std::int64_t windowID, const std::vector<DetachedAXWindowIdentityCandidate>& candidates) {
    std::optional<std::size_t> found;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (candidates[index].windowID != windowID)
            continue;
        // Duplicates cancel each other: with ids 7, 9, 7, asking for 7 gives none and asking for 9
        // gives 1.
        if (found)
            return std::nullopt;
        found = index;
    }
    return found;
}

} // namespace tovik::automation
