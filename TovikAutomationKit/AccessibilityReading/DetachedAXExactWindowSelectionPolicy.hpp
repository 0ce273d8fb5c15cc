#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowIdentityCandidate.hpp"

namespace tovik::automation {

// Which accessible window is the exact one: only a window reporting the id, and only when no
// other does. Bounds take no part.
class DetachedAXExactWindowSelectionPolicy {
public:
    DetachedAXExactWindowSelectionPolicy() = delete;

    static std::optional<std::size_t> uniqueExactIndex(std::int64_t windowID,
                                                       const std::vector<DetachedAXWindowIdentityCandidate>& candidates);
};

} // namespace tovik::automation
