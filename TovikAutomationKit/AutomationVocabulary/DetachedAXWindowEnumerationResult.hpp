#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DetachedAXWindowDescriptor.hpp"

namespace tovik::automation {

// What a detached window enumeration read, and how complete the read was.
struct DetachedAXWindowEnumerationResult {
    // In the order of the application's window list, one per window read successfully.
    std::vector<DetachedAXWindowDescriptor> descriptors;
    std::optional<std::int64_t> focusedWindowID;
    // The deadline passed before every window in the read range had been visited.
    bool timedOut = false;
    // Some part of the read failed or was cut off: the descriptors are not the whole set.
    bool incomplete = false;
    // The windows the application's list reported before truncation; 0 when it was unreadable.
    std::int64_t reportedWindowCount = 0;

    friend bool operator==(const DetachedAXWindowEnumerationResult&, const DetachedAXWindowEnumerationResult&) = default;
};

} // namespace tovik::automation
