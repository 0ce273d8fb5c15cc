#include "Ulmark/AccessibilityObserversAndNotifications/AXGlobalObserverRetryPolicy.hpp"

#include <cstddef>

#include "Platform/Core/Concurrency/Cancellation.hpp"

namespace ulmark {

void AXGlobalObserverRetryPolicy::sleep(std::int64_t beforeAttempt) {
    if (beforeAttempt < 1 || beforeAttempt > static_cast<std::int64_t>(delays.size())) {
        return;
    }
    platform::taskSleep(delays[static_cast<std::size_t>(beforeAttempt - 1)]);
}

} // namespace ulmark
