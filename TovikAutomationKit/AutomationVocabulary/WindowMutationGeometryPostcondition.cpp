/*
 * Compares window geometry within a tolerance and picks the screen work area that a maximized
 * window should fill. The choice takes two passes, first by overlap and then, only if nothing
 * overlaps, by distance between centres. The entry point for live screens converts their visible
 * frames to top-left coordinates and hands them to the same pure choice, so both share one set of
 * rules.
 */
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationGeometryPostcondition.hpp"

#include <cmath>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"

namespace tovik::automation::WindowMutationGeometryPostcondition {

namespace {

using platform::Rect;

bool usableTolerance(double tolerance) { return std::isfinite(tolerance) && tolerance >= 0; }

// A difference that is not a number fails as surely as one that is too large.
bool within(double lhs, double rhs, double tolerance) { return std::fabs(lhs - rhs) <= tolerance; }

// Rectangles that merely touch give an area of 0, the same as disjoint ones, so contact along an
// edge does not count as overlap.
double overlapArea(const Rect& area, const Rect& window) {
    const Rect overlap = area.intersection(window);
    if (overlap.isNull()) return 0;
    return overlap.width() * overlap.height();
}

// The square root is left out because only the order of distances matters.
double squaredCentreDistance(const Rect& area, const Rect& window) {
    const double dx = area.midX() - window.midX();
    const double dy = area.midY() - window.midY();
    return dx * dx + dy * dy;
}

} // namespace

bool boundsMatch(const Rect& lhs, const Rect& rhs, double tolerance) {
    if (!usableTolerance(tolerance)) return false;
    const Rect a = lhs.standardized();
    const Rect b = rhs.standardized();
    return within(a.minX(), b.minX(), tolerance) && within(a.minY(), b.minY(), tolerance) &&
           within(a.width(), b.width(), tolerance) && within(a.height(), b.height(), tolerance);
}

bool sizeMatches(const platform::Size& lhs, const platform::Size& rhs, double tolerance) {
    return usableTolerance(tolerance) && within(lhs.width, rhs.width, tolerance) &&
           within(lhs.height, rhs.height, tolerance);
}

bool originMatches(const platform::Point& lhs, const platform::Point& rhs, double tolerance) {
    return usableTolerance(tolerance) && within(lhs.x, rhs.x, tolerance) && within(lhs.y, rhs.y, tolerance);
}

std::optional<Rect> maximizedVisibleWorkArea(const Rect& windowBounds, const std::vector<Rect>& screenVisibleWorkAreas) {
    if (screenVisibleWorkAreas.empty()) return std::nullopt;
    const Rect* chosen = &screenVisibleWorkAreas.front();
    double chosenOverlap = overlapArea(*chosen, windowBounds);
    for (const Rect& area : screenVisibleWorkAreas) {
        const double overlap = overlapArea(area, windowBounds);
        // Strictly greater keeps the earlier area when two are equal. A window from x 900 to 1100
        // across screens that meet at x 1000 stays with the first one listed.
        if (overlap > chosenOverlap) {
            chosen = &area;
            chosenOverlap = overlap;
        }
    }
    if (chosenOverlap > 0) return *chosen;

    // The overlap pass may have left any zero-overlap candidate, so the distance pass starts again
    // from the first area.
    chosen = &screenVisibleWorkAreas.front();
    double chosenDistance = squaredCentreDistance(*chosen, windowBounds);
    for (const Rect& area : screenVisibleWorkAreas) {
        const double distance = squaredCentreDistance(area, windowBounds);
        if (distance < chosenDistance) {
            chosen = &area;
            chosenDistance = distance;
        }
    }
    return *chosen;
}

std::optional<Rect> currentMaximizedVisibleWorkArea(const Rect& windowBounds) {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the screens are read in the main domain");
    const auto displays = platform::cg::displayServices();
    const auto screens = displays->screens();

    double primaryHeight = 0;
    bool primaryFound = false;
    // The primary screen is recognised by its frame origin of exactly 0, 0; its height is the
    // reference for flipping the vertical axis of every screen.
    for (const auto& screen : screens) {
        if (screen.frame.origin.x == 0 && screen.frame.origin.y == 0) {
            primaryHeight = screen.frame.size.height;
            primaryFound = true;
            break;
        }
    }
    if (!primaryFound) {
        if (const auto main = displays->mainScreen()) primaryHeight = main->frame.size.height;
    }

    // From the framework's bottom-left space into the window server's top-left one.
    std::vector<Rect> areas;
    areas.reserve(screens.size());
    for (const auto& screen : screens) {
        const Rect& visible = screen.visibleFrame;
        // The new y is the gap between the primary screen's top and the visible frame's top edge.
        // With a height of 900 and a visible frame at y 50 that is 820 high, it is 900 - 50 - 820
        // = 30.
        areas.emplace_back(visible.origin.x, primaryHeight - visible.origin.y - visible.size.height,
                           visible.size.width, visible.size.height);
    }
    return maximizedVisibleWorkArea(windowBounds, areas);
}

} // namespace tovik::automation::WindowMutationGeometryPostcondition
