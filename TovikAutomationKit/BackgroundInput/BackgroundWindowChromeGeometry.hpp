#pragma once

#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// Where a blank title-bar point of one standard window lies, proven from frames alone: clear of
// the window's three buttons and of every other element of its tree, each grown by a margin.
// Pure; every frame is in the one screen-point space the accessibility frames report. Three
// containment rules stay apart here: a rectangle inside a rectangle (edges included), a value
// inside a closed range (ends included), and the platform's half-open point-in-rectangle test.
class BackgroundWindowChromeGeometry {
public:
    // The window's pinned bounds, its buttons (close, minimize, zoom) and every other element
    // visited in its tree.
    platform::Rect windowFrame;
    std::vector<platform::Rect> controlFrames;
    std::vector<platform::Rect> obstacleFrames;

    // The point to click, or nothing when none can be proven blank.
    std::optional<platform::Point> candidatePoint() const;
    // Whether `point` is still provably blank under this geometry.
    bool admits(platform::Point point) const;

    // Rectangle in rectangle, edges included, compared edge by edge (the platform's union rule
    // would round). The chrome reader keeps a button's subtree inside the button by the same rule.
    static bool encloses(const platform::Rect& outer, const platform::Rect& inner);

private:
    // Both ends included.
    struct ClosedRange {
        double lower = 0;
        double upper = 0;
        bool contains(double value) const { return lower <= value && value <= upper; }
        double width() const { return upper - lower; }
    };

    static bool isUsable(const platform::Rect& rect);
    std::optional<ClosedRange> controlRow() const;
    std::optional<std::vector<ClosedRange>> gaps(double y) const;
};

} // namespace tovik::automation
