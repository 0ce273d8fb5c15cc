/*
 * Takes a snapshot of the active displays from the platform's display services and looks displays
 * up in it by number. The snapshot holds its own values, so it does not follow later changes to
 * the displays.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureDisplayTopology.hpp"

#include <algorithm>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"

namespace tovik::automation {

// The pointer refers into this object's vector, so it holds only while the topology lives and its
// list is unchanged. An unknown number gives null.
const ScreenCaptureDisplayTopology::Display*
ScreenCaptureDisplayTopology::display(std::uint32_t displayID) const {
    const auto it = std::find_if(displays.begin(), displays.end(), [displayID](const Display& candidate) {
        return candidate.displayID == displayID;
    });
    return it == displays.end() ? nullptr : &*it;
}

std::optional<ScreenCaptureDisplayTopology> ScreenCaptureDisplayTopology::current() {
    const auto services = platform::cg::displayServices();
    const std::vector<platform::cg::DisplayServices::Display> active = services->activeDisplays();
    if (active.empty())
        return std::nullopt;
    // The main display is asked for apart from the list, so no entry is marked main when its
    // number is not among the active ones.
    const std::uint32_t mainID = services->mainDisplayID();
    ScreenCaptureDisplayTopology topology;
    for (const auto& display : active) {
        // Zero means no mirroring and becomes an empty optional, so it is not taken for a display
        // number.
        const std::uint32_t mirrored = services->mirrorsDisplay(display.id);
        topology.displays.push_back({display.id, display.bounds, display.pixelsWide, display.pixelsHigh,
                                     display.rotation, display.id == mainID,
                                     mirrored == 0 ? std::nullopt : std::optional<std::uint32_t>(mirrored)});
    }
    return topology;
}

} // namespace tovik::automation
