#pragma once

// Window-list entries and screens for the menu-bar popover tests. Screens are in the screen
// service's AppKit space; window bounds in the window list's global space.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenInfo.hpp"

namespace tovik::automation::testing {

// One window-list entry; fields left unset are absent from it.
struct MenuBarWindowEntry {
    std::optional<platform::Rect> bounds;
    std::optional<platform::Value> number;
    std::optional<platform::Value> pid;
    std::optional<std::int64_t> layer;
    std::optional<bool> onScreen;
    std::optional<double> alpha;
    std::optional<std::string> owner;
    std::optional<std::string> name;

    platform::Value value() const {
        using platform::Value;
        Value::Dictionary entries;
        if (bounds)
            entries.push_back(
                {Value::string("kCGWindowBounds"),
                 Value::dictionary({{Value::string("X"), Value::real(bounds->origin.x)},
                                    {Value::string("Y"), Value::real(bounds->origin.y)},
                                    {Value::string("Width"), Value::real(bounds->size.width)},
                                    {Value::string("Height"), Value::real(bounds->size.height)}})});
        if (number)
            entries.push_back({Value::string("kCGWindowNumber"), *number});
        if (pid)
            entries.push_back({Value::string("kCGWindowOwnerPID"), *pid});
        if (layer)
            entries.push_back({Value::string("kCGWindowLayer"), Value::integer(*layer)});
        if (onScreen)
            entries.push_back({Value::string("kCGWindowIsOnscreen"), Value::boolean(*onScreen)});
        if (alpha)
            entries.push_back({Value::string("kCGWindowAlpha"), Value::real(*alpha)});
        if (owner)
            entries.push_back({Value::string("kCGWindowOwnerName"), Value::string(*owner)});
        if (name)
            entries.push_back({Value::string("kCGWindowName"), Value::string(*name)});
        return Value::dictionary(std::move(entries));
    }
};

// An on-screen window of process 42 with the given number and global bounds.
inline MenuBarWindowEntry menuBarWindow(std::int64_t number, platform::Rect bounds) {
    MenuBarWindowEntry entry;
    entry.bounds = bounds;
    entry.number = platform::Value::integer(number);
    entry.pid = platform::Value::integer(42);
    entry.onScreen = true;
    return entry;
}

inline ScreenInfo menuBarScreen(platform::Rect frame, platform::Rect visibleFrame, bool isPrimary = true,
                                std::int64_t index = 0) {
    return ScreenInfo{index, "Screen", frame, visibleFrame, isPrimary, 2, 1};
}

// 1440 × 900 with a 25-point menu bar.
inline ScreenInfo primaryMenuBarScreen() {
    return menuBarScreen({0, 0, 1440, 900}, {0, 0, 1440, 875});
}

// 1920 × 1080 to the right of the primary one, its top 120 points below the primary's top.
inline ScreenInfo lowerSecondMenuBarScreen() {
    return menuBarScreen({1440, -300, 1920, 1080}, {1440, -300, 1920, 1055}, false, 1);
}

} // namespace tovik::automation::testing
