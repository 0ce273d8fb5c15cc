/*
 * Reads the default clock for walk budgets as seconds since its own epoch, so only differences
 * between readings matter.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalExecutionPolicy.hpp"

#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"

namespace ulmark {

double AXTraversalExecutionPolicy::systemUptime() {
    return platform::secondsFrom(platform::ReadBudgetClock::now().time_since_epoch());
}

} // namespace ulmark
