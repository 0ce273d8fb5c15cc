#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// What the window plan cache did for one capture.
#define TOVIK_CAPTURE_WINDOW_PLAN_CACHE_STATUS_CASES(X) X(hit, "hit") X(miss, "miss") X(rebuilt, "rebuilt")
PLATFORM_ENUM(CaptureWindowPlanCacheStatus, TOVIK_CAPTURE_WINDOW_PLAN_CACHE_STATUS_CASES)
#undef TOVIK_CAPTURE_WINDOW_PLAN_CACHE_STATUS_CASES

} // namespace tovik::automation
