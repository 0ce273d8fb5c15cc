#pragma once

#include <vector>

#include "Platform/Desktop/DisplayServices.hpp"

namespace ulmark::detail {

// The screens with their frames (and visible frames) turned into the accessibility space, whose
// origin is the top left of the primary screen, as element frames are given: screen frames
// come with the origin at its bottom left.
std::vector<platform::cg::DisplayServices::Screen> screensInAccessibilitySpace();

} // namespace ulmark::detail
