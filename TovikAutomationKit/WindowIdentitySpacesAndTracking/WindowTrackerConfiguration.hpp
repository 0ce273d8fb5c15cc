#pragma once

namespace tovik::automation {

// How a window tracker keeps its table: seconds between the starts of two polls of the window
// list, and whether accessibility notifications refresh single windows in between.
struct WindowTrackerConfiguration {
    WindowTrackerConfiguration(double pollInterval_, bool useAXNotifications_)
        : pollInterval(pollInterval_), useAXNotifications(useAXNotifications_) {}

    double pollInterval;
    bool useAXNotifications;
};

} // namespace tovik::automation
