#pragma once

#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/DisplayServices.hpp"

namespace ulmark::detail {

// The screens with their frames (and visible frames) turned into the accessibility space, whose
// origin is the top left of the primary screen, as element frames are given: screen frames
// come with the origin at its bottom left.
std::vector<platform::cg::DisplayServices::Screen> screensInAccessibilitySpace();

// The same conversion of screens already read, for callers that also need them unconverted.
std::vector<platform::cg::DisplayServices::Screen>
inAccessibilitySpace(std::vector<platform::cg::DisplayServices::Screen> screens);

// Whether a rectangle in the accessibility space meets some screen.
bool intersectsAnyScreen(const platform::Rect& rect);

} // namespace ulmark::detail
