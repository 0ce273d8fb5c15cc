/*
 * Supplies the default cancellable sleep and the conversion of seconds into a wait that it can
 * take.
 */
#include "TovikAutomationKit/AutomationVocabulary/RetryHandler.hpp"

#include <cmath>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

RetrySleeper RetryHandler::taskSleeper() {
    return [](std::chrono::nanoseconds duration) { platform::taskSleep(duration); };
}

std::chrono::nanoseconds RetryHandler::waitDuration(double seconds) noexcept {
    // NaN needs its own test, because NaN <= 0 is false.
    if (std::isnan(seconds) || seconds <= 0) return std::chrono::nanoseconds::zero();
    if (const auto duration = platform::nanosecondsFromSeconds(seconds)) return *duration;
    // No converted value means the seconds exceed the nanosecond range.
    return std::chrono::nanoseconds::max();
}

} // namespace tovik::automation
