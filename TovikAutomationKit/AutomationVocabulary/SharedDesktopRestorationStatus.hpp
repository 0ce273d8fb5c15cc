#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// How the modifier click left one piece of shared desktop state (the cursor, or the focused
// application and window) when it finished.
#define TOVIK_SHARED_DESKTOP_RESTORATION_STATUS_CASES(X)                                                     \
    X(notNeeded, "not_needed")                                                                               \
    X(restored, "restored")                                                                                  \
    X(preservedNewerState, "preserved_newer_state")
PLATFORM_ENUM(SharedDesktopRestorationStatus, TOVIK_SHARED_DESKTOP_RESTORATION_STATUS_CASES)
#undef TOVIK_SHARED_DESKTOP_RESTORATION_STATUS_CASES

} // namespace tovik::automation
