#pragma once

#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// The geometry rules by which a window mutation is judged to have reached its goal, shared by
// the service that performs it and the bridge that attests it. All pure except
// `currentMaximizedVisibleWorkArea`, which reads the screens in the main domain.
namespace WindowMutationGeometryPostcondition {

// The tolerance every caller passes, in points.
inline constexpr double canonicalTolerance = 1.0;

// Each of minimum x, minimum y, width and height of the standardised rectangles within
// `tolerance`. A tolerance that is negative, infinite or not a number matches nothing.
bool boundsMatch(const platform::Rect& lhs, const platform::Rect& rhs, double tolerance);
// The same rule on the raw components (no standardisation).
bool sizeMatches(const platform::Size& lhs, const platform::Size& rhs, double tolerance);
bool originMatches(const platform::Point& lhs, const platform::Point& rhs, double tolerance);

// The work area a maximized window should fill: the one it overlaps most (the earlier on a
// tie), or, when it overlaps none, the one whose centre is nearest to its centre. Nothing when
// there are no areas.
std::optional<platform::Rect> maximizedVisibleWorkArea(const platform::Rect& windowBounds,
                                                       const std::vector<platform::Rect>& screenVisibleWorkAreas);

// The same choice among the current screens' visible frames, turned into window coordinates
// (origin at the top left of the primary display). Main domain only.
std::optional<platform::Rect> currentMaximizedVisibleWorkArea(const platform::Rect& windowBounds);

} // namespace WindowMutationGeometryPostcondition

} // namespace tovik::automation
