#pragma once

#include <functional>

#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOptions.hpp"

namespace ulmark {

// The options of one walk with the clock its budget is measured on. The clock is read in the
// main domain, once when the walk starts and once per element taken.
struct AXTraversalExecutionPolicy {
    using Clock = std::function<double()>;

    AXTraversalOptions options;
    // Seconds; tests give clocks that stand still or move when they say.
    Clock now = systemUptime;

    // Seconds on the read-budget clock (platform::ReadBudgetClock: the walk's budget is one on
    // the applications' answers), which never runs backwards.
    static double systemUptime();
};

} // namespace ulmark
