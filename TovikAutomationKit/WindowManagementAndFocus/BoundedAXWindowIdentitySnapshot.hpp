#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// The accessibility state of one window found by a bounded scan. Unreadable parts keep their
// defaults: an empty title, zero position or size, not minimized.
struct BoundedAXWindowIdentitySnapshot {
    std::int64_t windowID = 0;
    std::int32_t ownerProcessIdentifier = 0;
    std::uint64_t ownerProcessStartIdentity = 0;
    std::string title;
    platform::Rect bounds; // global top-left screen points
    bool isMinimized = false;

    // All six fields; the bounds field by field as stored.
    friend bool operator==(const BoundedAXWindowIdentitySnapshot& a, const BoundedAXWindowIdentitySnapshot& b);
};

} // namespace tovik::automation
