#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// One window-list entry that may be a menu-bar popover.
struct ObservationMenuBarPopoverCandidate {
    // Never 0.
    std::uint32_t windowID = 0;
    // -1 when the entry names no owner.
    std::int32_t ownerPID = -1;
    std::optional<std::string> ownerName;
    std::optional<std::string> title;
    // As the window list reports them (global display space, origin top left).
    platform::Rect bounds;
    // 0 when the entry names no layer.
    std::int64_t layer = 0;

    friend bool operator==(const ObservationMenuBarPopoverCandidate&,
                           const ObservationMenuBarPopoverCandidate&) = default;
};

} // namespace tovik::automation
