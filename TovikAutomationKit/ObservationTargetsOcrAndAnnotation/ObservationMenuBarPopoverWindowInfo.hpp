#pragma once

#include <optional>
#include <string>

namespace tovik::automation {

// The names the window list gives one window.
struct ObservationMenuBarPopoverWindowInfo {
    std::optional<std::string> ownerName;
    std::optional<std::string> title;

    friend bool operator==(const ObservationMenuBarPopoverWindowInfo&,
                           const ObservationMenuBarPopoverWindowInfo&) = default;
};

} // namespace tovik::automation
