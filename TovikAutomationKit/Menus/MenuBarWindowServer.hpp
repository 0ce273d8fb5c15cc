#pragma once

#include <cstdint>
#include <vector>

// The window server's private listings of menu-bar item windows. Each answers an empty list when
// the calls are missing or fail.

namespace tovik::automation {

// The menu-bar item windows of all processes; only those on screen when `onScreen`, only those
// on the active Space when `activeSpace`.
std::vector<std::uint32_t> cgsMenuBarWindowIDs(bool onScreen, bool activeSpace);

// The per-process menu-bar window list, kept to the windows on screen when `onScreenOnly`, and
// always to those on the active Space where a window's Spaces can be read.
std::vector<std::uint32_t> cgsProcessMenuBarWindowIDs(bool onScreenOnly);

} // namespace tovik::automation
