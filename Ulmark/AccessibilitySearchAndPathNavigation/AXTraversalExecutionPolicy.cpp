#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalExecutionPolicy.hpp"

#include "Platform/Core/Time.hpp"

namespace ulmark {

double AXTraversalExecutionPolicy::systemUptime() {
    return platform::secondsFrom(platform::ContinuousClock::now().time_since_epoch());
}

} // namespace ulmark
