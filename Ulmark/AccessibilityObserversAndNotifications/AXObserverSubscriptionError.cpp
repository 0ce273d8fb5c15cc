#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverSubscriptionError.hpp"

#include <fmt/format.h>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

AccessibilityError AXObserverSubscriptionError::accessibilityError() const {
    return AccessibilityError::observerSetupFailed(visit(platform::Overloaded{
        [](const ObserverCreationFailed& failure) { return fmt::format("Could not create AXObserver for PID {}", failure.pid); },
        [](const NativeRegistrationFailed& failure) {
            return fmt::format("Failed to setup underlying AXObserver for PID {} notification {} (AXError {})",
                               failure.pid, platform::rawValue(failure.notification),
                               static_cast<std::int32_t>(failure.error));
        },
        [](const Validation& failure) { return failure.message; },
    }));
}

} // namespace ulmark
