#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverCandidate.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverWindowInfo.hpp"

namespace tovik::automation {

// The popover candidates of one window-list read, with the names of every window in it.
struct ObservationMenuBarPopoverSnapshot {
    // In window-list order.
    std::vector<ObservationMenuBarPopoverCandidate> candidates;
    std::map<std::int64_t, ObservationMenuBarPopoverWindowInfo> windowInfoByID;

    friend bool operator==(const ObservationMenuBarPopoverSnapshot&,
                           const ObservationMenuBarPopoverSnapshot&) = default;
};

} // namespace tovik::automation
