#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"

namespace platform::cg {

// Displays and screens. A display is known by its id and its bounds in global coordinates
// (origin at the top left of the main display, y downwards); the main display is the one at
// the origin. A screen is the same display seen in the bottom-left-origin coordinates of the
// application framework, flipped about the height of the primary screen (the main display's).
// Thread-safe.
class DisplayServices {
public:
    struct Display {
        std::uint32_t id = 0;
        Rect bounds;
        std::int64_t pixelsWide = 0;
        std::int64_t pixelsHigh = 0;
        double rotation = 0; // degrees: 0, 90, 180 or 270
        friend bool operator==(const Display&, const Display&) = default;
    };

    struct Screen {
        std::optional<std::uint32_t> displayID; // the screen's display number, when it has one
        Rect frame;
        Rect visibleFrame; // the frame less the menu bar and the Dock
        double backingScaleFactor = 1;
        friend bool operator==(const Screen&, const Screen&) = default;
    };

    virtual ~DisplayServices();

    // The active displays, the main display first.
    virtual std::vector<Display> activeDisplays() = 0;
    virtual std::optional<Display> display(std::uint32_t id);
    // The main display's id; 0 when there is no display.
    virtual std::uint32_t mainDisplayID();

    // The screens, the primary screen first.
    virtual std::vector<Screen> screens() = 0;
    // The screen the user works on; nothing without screens.
    virtual std::optional<Screen> mainScreen();

    // The pointer in bottom-left-origin coordinates.
    virtual Point mouseLocation() = 0;

    // Facts about one display (false, none or 0 for an id that names no display). A service that
    // knows none of them answers so for every display.
    struct DisplayMode {
        std::int64_t pixelWidth = 0;
        std::int64_t pixelHeight = 0;
        friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
    };
    virtual bool isBuiltin(std::uint32_t display);
    // The current mode; none when it cannot be read.
    virtual std::optional<DisplayMode> copyDisplayMode(std::uint32_t display);
    // The display this one mirrors; 0 when it mirrors none.
    virtual std::uint32_t mirrorsDisplay(std::uint32_t display);
    // The stable identifier text the window server names the display by, and back (0 when no
    // active display has it).
    virtual std::optional<std::string> displayIdentifier(std::uint32_t display);
    virtual std::uint32_t displayForIdentifier(std::string_view identifier);

    // The flip between the two coordinate spaces about the primary screen's height; it is its
    // own inverse. A rectangle comes back standardised; the null and the infinite rectangle
    // come back unchanged.
    static Point flipped(Point point, double primaryHeight);
    static Rect flipped(const Rect& rect, double primaryHeight);
};

} // namespace platform::cg
