#include "TovikAutomationKit/BackgroundInput/BackgroundWindowChromeGeometry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tovik::automation {
namespace {

using platform::Point;
using platform::Rect;

// A 400 × 300 window at (100, 100) whose three buttons are 12 × 14 at the top left: their shared
// span is 106…120, so the row is 110…116 and the blank run right of the zoom button starts at
// 147 + 12 + 4 = 163 and ends at 500 − 4 = 496.
BackgroundWindowChromeGeometry chromeGeometryOfStandardWindow(std::vector<Rect> obstacles = {}) {
    BackgroundWindowChromeGeometry geometry;
    geometry.windowFrame = Rect(100, 100, 400, 300);
    geometry.controlFrames = {Rect(107, 106, 12, 14), Rect(127, 106, 12, 14), Rect(147, 106, 12, 14)};
    geometry.obstacleFrames = std::move(obstacles);
    return geometry;
}

TEST(BackgroundWindowChromeGeometry, TheCandidateLiesMidRowInTheWidestGap) {
    EXPECT_EQ(chromeGeometryOfStandardWindow().candidatePoint(), (Point{329.5, 113}));
    // A title in the middle splits the run: 163…246 and 354…496; the right one is wider.
    EXPECT_EQ(chromeGeometryOfStandardWindow({Rect(250, 106, 100, 16)}).candidatePoint(), (Point{425, 113}));
    // Content below the title bar whose grown frame stops short of the row removes nothing.
    EXPECT_EQ(chromeGeometryOfStandardWindow({Rect(200, 121, 100, 40)}).candidatePoint(),
              (Point{329.5, 113}));
    // ...while one grown to reach the row's middle by its exact edge cuts the row.
    EXPECT_EQ(chromeGeometryOfStandardWindow({Rect(200, 117, 100, 40)}).candidatePoint(), (Point{400, 113}));
}

TEST(BackgroundWindowChromeGeometry, EquallyWideGapsChooseTheLeftOne) {
    // The title leaves 163…246 and 354…496; a second element grown to 437…545 trims the right
    // run to 354…437, as wide as the left one.
    const auto geometry = chromeGeometryOfStandardWindow({Rect(250, 106, 100, 16), Rect(441, 106, 100, 16)});
    EXPECT_EQ(geometry.candidatePoint(), (Point{204.5, 113}));
}

TEST(BackgroundWindowChromeGeometry, AGapNeedsEightPoints) {
    struct Case {
        std::string name;
        double obstacleMinX; // the only other blank run is 163 … obstacleMinX − 4
        bool leftGapKept;
    };
    const std::vector<Case> cases = {
        {"exactly 8", 175, true},
        {"7.9", 174.9, false},
    };
    for (const auto& c : cases) {
        // The obstacle covers everything from its left edge to the right margin.
        const auto geometry = chromeGeometryOfStandardWindow({Rect(c.obstacleMinX, 106, 500, 16)});
        const auto point = geometry.candidatePoint();
        EXPECT_EQ(point.has_value(), c.leftGapKept) << c.name;
        if (point) {
            EXPECT_EQ(*point, (Point{167, 113})) << c.name;
        }
    }
}

TEST(BackgroundWindowChromeGeometry, TheRowIsTheButtonsSharedSpanLessFourAtEachEnd) {
    // Same top and bottom, 14 tall: a row of 6 points with y at its middle.
    EXPECT_EQ(chromeGeometryOfStandardWindow().candidatePoint()->y, 113);
    // Staggered buttons: the largest top (108) and the smallest bottom (119) bound the row.
    auto staggered = chromeGeometryOfStandardWindow();
    staggered.controlFrames = {Rect(107, 106, 12, 14), Rect(127, 108, 12, 14), Rect(147, 105, 12, 14)};
    EXPECT_EQ(staggered.candidatePoint()->y, 112 + (115 - 112) * 0.5);
    // A shared span of 8 points or less leaves no row.
    for (const double height : {8.0, 7.0}) {
        auto flat = chromeGeometryOfStandardWindow();
        for (Rect& control : flat.controlFrames)
            control.size.height = height;
        EXPECT_EQ(flat.candidatePoint(), std::nullopt) << height;
        EXPECT_FALSE(flat.admits({329.5, 110})) << height;
    }
}

TEST(BackgroundWindowChromeGeometry, UnusableControlsOrObstaclesLeaveNoGeometry) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const auto base = chromeGeometryOfStandardWindow();
    struct Case {
        std::string name;
        BackgroundWindowChromeGeometry geometry;
    };
    std::vector<Case> cases;
    auto two = base;
    two.controlFrames.pop_back();
    cases.push_back({"two controls", two});
    auto four = base;
    four.controlFrames.push_back(Rect(167, 106, 12, 14));
    cases.push_back({"four controls", four});
    auto outside = base;
    outside.controlFrames[0] = Rect(99.5, 106, 12, 14);
    cases.push_back({"a control sticking out by half a point", outside});
    auto thin = base;
    thin.controlFrames[1].size.width = 0;
    cases.push_back({"a control of zero width", thin});
    auto flatObstacle = base;
    flatObstacle.obstacleFrames = {Rect(200, 380, 50, 0)};
    cases.push_back({"an obstacle of zero height far below the title bar", flatObstacle});
    auto nanObstacle = base;
    nanObstacle.obstacleFrames = {Rect(nan, 380, 50, 10)};
    cases.push_back({"an obstacle with a NaN coordinate", nanObstacle});
    auto hugeObstacle = base;
    hugeObstacle.obstacleFrames = {
        Rect(std::numeric_limits<double>::max(), 380, std::numeric_limits<double>::max(), 10)};
    cases.push_back({"an obstacle whose max x overflows", hugeObstacle});
    auto negativeObstacle = base;
    negativeObstacle.obstacleFrames = {Rect(200, 380, -50, 10)};
    cases.push_back({"an obstacle of negative width", negativeObstacle});
    auto infiniteWindow = base;
    infiniteWindow.windowFrame.size.width = infinity;
    cases.push_back({"an infinite window", infiniteWindow});
    for (const auto& c : cases) {
        EXPECT_EQ(c.geometry.candidatePoint(), std::nullopt) << c.name;
        EXPECT_FALSE(c.geometry.admits({329.5, 113})) << c.name;
    }
    EXPECT_TRUE(base.admits({329.5, 113}));
}

TEST(BackgroundWindowChromeGeometry, ThePointsOnAGapsOrTheRowsEdgesAreAdmitted) {
    const auto geometry = chromeGeometryOfStandardWindow({Rect(250, 106, 100, 16)});
    struct Case {
        Point point;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {{163, 113}, true},
        {{162.99, 113}, false},
        {{246, 113}, true},
        {{246.01, 113}, false},
        {{354, 113}, true},
        {{496, 113}, true},
        {{496.01, 113}, false},
        {{200, 110}, true},
        {{200, 116}, true},
        {{200, 109.99}, false},
        {{200, 116.01}, false},
        {{300, 113}, false},
        {{std::numeric_limits<double>::quiet_NaN(), 113}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geometry.admits(c.point), c.admitted) << c.point.x << ", " << c.point.y;
}

TEST(BackgroundWindowChromeGeometry, AMovedWindowAdmitsARetainedPointOnlyInsideItsNewGaps) {
    const Point retained = *chromeGeometryOfStandardWindow().candidatePoint();
    auto nudged = chromeGeometryOfStandardWindow();
    nudged.windowFrame = nudged.windowFrame.offsetBy(1, 0);
    for (Rect& control : nudged.controlFrames)
        control = control.offsetBy(1, 0);
    EXPECT_TRUE(nudged.admits(retained));
    auto narrowed = chromeGeometryOfStandardWindow();
    narrowed.windowFrame.size.width = 233; // its right margin now ends at 329
    EXPECT_FALSE(narrowed.admits(retained));
    EXPECT_EQ(narrowed.candidatePoint(), (Point{246, 113}));
}

} // namespace
} // namespace tovik::automation
