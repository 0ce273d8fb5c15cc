#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// What re-reading an exact-window plan's evidence says of the plan.
struct ScreenCaptureWindowPlanValidation {
    // `valid`: unchanged, the plan may be used; `stale`: read and different, the plan must not be
    // used and may be rebuilt; `unavailable`: unreadable now, no plan can be proven.
#define TOVIK_SCK_WINDOW_PLAN_VALIDATION_CASES(X)                                                            \
    X(valid, "valid") X(stale, "stale") X(unavailable, "unavailable")
    PLATFORM_NESTED_ENUM(Result, TOVIK_SCK_WINDOW_PLAN_VALIDATION_CASES)
#undef TOVIK_SCK_WINDOW_PLAN_VALIDATION_CASES
};

} // namespace tovik::automation
