#pragma once

#include <array>
#include <cstdint>

#include "Platform/Core/Enum.hpp"

namespace platform::cg {

// Where a posted event enters the system's event stream (the platform's numbers).
#define PLATFORM_CG_EVENT_TAP_LOCATION_CASES(X) X(hidEventTap, 0) X(sessionEventTap, 1) X(annotatedSessionEventTap, 2)
PLATFORM_ENUM(EventTapLocation, PLATFORM_CG_EVENT_TAP_LOCATION_CASES)
#undef PLATFORM_CG_EVENT_TAP_LOCATION_CASES

} // namespace platform::cg
