/*
 * Derives single-display answers from the two lists a subclass supplies, relying on their
 * main-first order, and gives neutral default answers for the facts a service may not know. The
 * flips convert between top-left and bottom-left origins and use no state.
 */
#include "Platform/Desktop/DisplayServices.hpp"

namespace platform::cg {

DisplayServices::~DisplayServices() = default;

std::optional<DisplayServices::Display> DisplayServices::display(std::uint32_t id) {
    for (const Display& candidate : activeDisplays()) {
        if (candidate.id == id) return candidate;
    }
    return std::nullopt;
}

std::uint32_t DisplayServices::mainDisplayID() {
    const auto displays = activeDisplays();
    return displays.empty() ? 0 : displays.front().id;
}

std::optional<DisplayServices::Screen> DisplayServices::mainScreen() {
    const auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

bool DisplayServices::isBuiltin(std::uint32_t) { return false; }

std::optional<DisplayServices::DisplayMode> DisplayServices::copyDisplayMode(std::uint32_t) { return std::nullopt; }

std::uint32_t DisplayServices::mirrorsDisplay(std::uint32_t) { return 0; }

std::optional<std::string> DisplayServices::displayIdentifier(std::uint32_t) { return std::nullopt; }

std::uint32_t DisplayServices::displayForIdentifier(std::string_view) { return 0; }

Point DisplayServices::flipped(Point point, double primaryHeight) { return Point{point.x, primaryHeight - point.y}; }

Rect DisplayServices::flipped(const Rect& rect, double primaryHeight) {
    if (rect.isNull() || rect.isInfinite()) return rect;
    // The lower edge becomes the new origin: with height 900, a rectangle at y 100 and 200 high
    // has maxY 300 and lands at y 600; flipping again gives 900 - 800 = 100.
    return Rect(rect.minX(), primaryHeight - rect.maxY(), rect.width(), rect.height());
}

} // namespace platform::cg
