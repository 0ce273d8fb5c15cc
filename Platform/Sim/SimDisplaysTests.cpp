/*
 * Checks SimDisplays through its public methods: the flip between global and screen coordinates,
 * the order and pixel sizes of displays, the cursor across reconfigurations, a system without
 * displays and the refusal of impossible arrangements. Most expected frames are written out as
 * numbers instead of being computed, so an error in the flip cannot hide in the expectation. Each
 * test builds its own displays and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Sim/SimDisplays.hpp"

namespace {

using platform::Point;
using platform::Rect;
using platform::cg::DisplayServices;
using platform::sim::SimDisplays;

// A 1440 x 900 main display at scale 2 with a 25-point menu bar.
SimDisplays::Configuration mainDisplay() {
    // The values follow the order of Configuration's fields: id, bounds, scale, rotation, visible
    // bounds. Moving a field there changes what these initializers mean; the fields left out keep
    // their defaults.
    return SimDisplays::Configuration{1, Rect(0, 0, 1440, 900), 2, 0, Rect(0, 25, 1440, 875)};
}

// For a rectangle the flip is y' = 900 - y - height. In the "below" case the bounds give 900 - 900
// - 800 = -800, and the visible part, 25 points lower and 775 high, gives 900 - 925 - 775 = -800
// too: a menu bar at the top leaves the bottom edge alone.
TEST(SimDisplaysTests, ScreenFramesFlipAboutThePrimaryHeightWhereverTheSecondDisplaySits) {
    struct Case {
        const char* arrangement;
        Rect bounds;
        Rect visibleBounds;
        Rect frame;
        Rect visibleFrame;
    };
    const Case cases[] = {
        // To the right, reaching 180 points higher, with a 70-point Dock at its bottom.
        {"right", Rect(1440, -180, 1920, 1080), Rect(1440, -180, 1920, 1010), Rect(1440, 0, 1920, 1080),
         Rect(1440, 70, 1920, 1010)},
        {"above", Rect(0, -1080, 1920, 1080), Rect(0, -1080, 1920, 1080), Rect(0, 900, 1920, 1080),
         Rect(0, 900, 1920, 1080)},
        {"below", Rect(200, 900, 1280, 800), Rect(200, 925, 1280, 775), Rect(200, -800, 1280, 800),
         Rect(200, -800, 1280, 775)},
        {"left and lower", Rect(-1280, 100, 1280, 1024), Rect(-1280, 100, 1200, 1024), Rect(-1280, -224, 1280, 1024),
         Rect(-1280, -224, 1200, 1024)},
    };
    for (const Case& c : cases) {
        // The main display is passed second on purpose, so that screens[0] also shows it being
        // moved to the front.
        SimDisplays displays({SimDisplays::Configuration{7, c.bounds, 1, 0, c.visibleBounds}, mainDisplay()});
        const auto screens = displays.screens();
        ASSERT_EQ(screens.size(), 2u) << c.arrangement;
        EXPECT_EQ(screens[0], (DisplayServices::Screen{1, Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), 2}))
            << c.arrangement;
        EXPECT_EQ(screens[1], (DisplayServices::Screen{7, c.frame, c.visibleFrame, 1})) << c.arrangement;
        // The flip is its own inverse.
        EXPECT_EQ(DisplayServices::flipped(screens[1].frame, 900), c.bounds) << c.arrangement;
        EXPECT_EQ(DisplayServices::flipped(screens[1].visibleFrame, 900), c.visibleBounds) << c.arrangement;
    }
}

// The first rectangle has a negative height: from y 70 with height -50 it covers 20 to 70, the
// same area as the second. Both therefore flip to 600 - 20 - 50 = 530 with a positive height.
TEST(SimDisplaysTests, TheFlipStandardisesAndLeavesTheNullAndInfiniteRectanglesAlone) {
    EXPECT_EQ(DisplayServices::flipped(Rect(10, 70, 100, -50), 600), Rect(10, 530, 100, 50));
    EXPECT_EQ(DisplayServices::flipped(Rect(10, 20, 100, 50), 600), Rect(10, 530, 100, 50));
    EXPECT_TRUE(DisplayServices::flipped(Rect::null(), 600).isNull());
    EXPECT_TRUE(DisplayServices::flipped(Rect::infinite(), 600).isInfinite());
    EXPECT_EQ(DisplayServices::flipped(Point{100, 100}, 600), (Point{100, 500}));
}

// The rotated display keeps width and height unswapped, since rotation is only reported. Its
// visible frame starts at 900 - 982 = -82, because it is 82 points taller than the main display
// and both have their top at 0.
TEST(SimDisplaysTests, DisplaysListTheMainOneFirstWithPixelSizesAndRotation) {
    SimDisplays displays({SimDisplays::Configuration{9, Rect(1440, 0, 1511, 982), 1.5, 90, std::nullopt},
                          mainDisplay()});
    EXPECT_EQ(displays.mainDisplayID(), 1u);
    const auto active = displays.activeDisplays();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0], (DisplayServices::Display{1, Rect(0, 0, 1440, 900), 2880, 1800, 0}));
    // 1511 x 1.5 = 2266.5 pixels, truncated as whole pixels.
    EXPECT_EQ(active[1], (DisplayServices::Display{9, Rect(1440, 0, 1511, 982), 2266, 1473, 90}));
    EXPECT_EQ(displays.display(9), active[1]);
    EXPECT_EQ(displays.display(2), std::nullopt);
    EXPECT_EQ(displays.mainScreen()->displayID, 1u);
    // Without visible bounds the whole display is visible.
    EXPECT_EQ(displays.screens()[1].visibleFrame, Rect(1440, -82, 1511, 982));
}

// A point flips as y' = 900 - y. The starting centre, at 450, therefore maps to itself and would
// not reveal a missing flip; the two later locations do, with 100 giving 800 and -100, above the
// main display's top, giving 1000.
TEST(SimDisplaysTests, TheMouseLocationIsTheCursorFlipped) {
    SimDisplays displays({mainDisplay(), SimDisplays::Configuration{7, Rect(1440, -180, 1920, 1080), 1, 0, std::nullopt}});
    EXPECT_EQ(displays.cursor(), (Point{720, 450}));
    EXPECT_EQ(displays.mouseLocation(), (Point{720, 450}));
    displays.setCursor(Point{100, 100});
    EXPECT_EQ(displays.mouseLocation(), (Point{100, 800}));
    displays.setCursor(Point{2000, -100});
    EXPECT_EQ(displays.mouseLocation(), (Point{2000, 1000}));
}

// The point (100, 100) lies in the new 800 x 600 display and stays. The point (2000, 100) was on
// the second display or beyond, lies outside the new one and is replaced by its centre.
TEST(SimDisplaysTests, ReconfiguringKeepsAHeldCursorAndRecentresALostOne) {
    SimDisplays displays({mainDisplay(), SimDisplays::Configuration{7, Rect(1440, 0, 1000, 800), 1, 0, std::nullopt}});
    displays.setCursor(Point{100, 100});
    displays.configure({SimDisplays::Configuration{1, Rect(0, 0, 800, 600), 1, 0, std::nullopt}});
    EXPECT_EQ(displays.cursor(), (Point{100, 100}));
    displays.setCursor(Point{2000, 100});
    displays.configure({SimDisplays::Configuration{1, Rect(0, 0, 800, 600), 1, 0, std::nullopt}});
    EXPECT_EQ(displays.cursor(), (Point{400, 300}));
    EXPECT_EQ(displays.mouseLocation(), (Point{400, 300}));
}

// With no primary height to flip about, the cursor comes back unchanged, and the main display's id
// is 0, which no configured display can have.
TEST(SimDisplaysTests, ASystemWithoutDisplaysHasNoMainDisplayOrScreen) {
    SimDisplays displays;
    EXPECT_TRUE(displays.activeDisplays().empty());
    EXPECT_TRUE(displays.screens().empty());
    EXPECT_EQ(displays.mainDisplayID(), 0u);
    EXPECT_EQ(displays.mainScreen(), std::nullopt);
    displays.setCursor(Point{5, 6});
    EXPECT_EQ(displays.mouseLocation(), (Point{5, 6}));
}

TEST(SimDisplaysTests, ImpossibleArrangementsAreRefusedWithTheReason) {
    using C = SimDisplays::Configuration;
    const double nan = std::nan("");
    struct Case {
        std::vector<C> displays;
        const char* message;
    };
    // Each list breaks one rule and passes the checks made before it, so the message shows which
    // check refused it. In the pixel size case the bounds are finite, but 1e300 x 1e10 overflows a
    // double to infinity.
    const Case cases[] = {
        {{C{0, Rect(0, 0, 10, 10), 1, 0, std::nullopt}}, "display id 0 is not a display"},
        {{C{1, Rect(0, 0, 10, 10), 1, 0, std::nullopt}, C{1, Rect(10, 0, 10, 10), 1, 0, std::nullopt}},
         "display 1: id used twice"},
        {{C{1, Rect(0, 0, 0, 10), 1, 0, std::nullopt}}, "display 1: bounds need a finite origin and a positive size"},
        {{C{1, Rect(nan, 0, 10, 10), 1, 0, std::nullopt}}, "display 1: bounds need a finite origin and a positive size"},
        {{C{1, Rect(0, 0, 10, 10), 0, 0, std::nullopt}}, "display 1: backing scale factor must be positive"},
        {{C{1, Rect(0, 0, 10, 10), 1, 45, std::nullopt}}, "display 1: rotation must be 0, 90, 180 or 270"},
        {{C{1, Rect(0, 0, 10, 10), 1, 0, Rect(0, 5, 10, 10)}}, "display 1: visible bounds must lie within the bounds"},
        {{C{1, Rect(0, 0, 1e300, 10), 1e10, 0, std::nullopt}}, "display 1: pixel size out of range"},
        {{C{1, Rect(0, 0, 10, 10), 1, 0, std::nullopt}, C{2, Rect(5, 5, 10, 10), 1, 0, std::nullopt}},
         "display 2: overlaps display 1"},
        {{C{1, Rect(1, 0, 10, 10), 1, 0, std::nullopt}}, "no display has its origin at (0, 0) to be the main display"},
    };
    for (const Case& c : cases) {
        try {
            SimDisplays displays(c.displays);
            // Reached only when the constructor did not throw. The failure is recorded without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const SimDisplays::ConfigurationError& error) {
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }

    // Touching displays do not overlap; a refused reconfiguration keeps the old displays.
    SimDisplays displays({C{1, Rect(0, 0, 10, 10), 1, 0, std::nullopt}, C{2, Rect(10, 0, 10, 10), 1, 0, std::nullopt}});
    // A lone display at (5, 5) has valid bounds but cannot be the main display, so the list is
    // refused only at validation's last check.
    EXPECT_THROW(displays.configure({C{3, Rect(5, 5, 1, 1), 1, 0, std::nullopt}}), SimDisplays::ConfigurationError);
    EXPECT_EQ(displays.activeDisplays().size(), 2u);
}

} // namespace
