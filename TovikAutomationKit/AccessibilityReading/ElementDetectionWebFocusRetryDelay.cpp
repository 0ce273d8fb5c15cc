#include "TovikAutomationKit/AccessibilityReading/ElementDetectionWebFocusRetryDelay.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation::ElementDetectionWebFocusRetryDelay {

bool wait(std::uint64_t nanoseconds) {
    constexpr auto longest =
        static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max());
    try {
        platform::taskSleep(std::chrono::nanoseconds(
            static_cast<std::chrono::nanoseconds::rep>(std::min(nanoseconds, longest))));
    } catch (const platform::CancellationError&) {
        return false;
    }
    return !platform::isCancelled();
}

} // namespace tovik::automation::ElementDetectionWebFocusRetryDelay
