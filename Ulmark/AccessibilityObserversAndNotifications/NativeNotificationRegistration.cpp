/*
 * Turns a registration into two closures, one that adds the notification and one that removes it,
 * which can run later on another thread. Both hold the backend and a copy of the registration, so
 * the observer stays alive as long as either closure does.
 */
#include "Ulmark/AccessibilityObserversAndNotifications/NativeNotificationRegistration.hpp"

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"

namespace ulmark {

namespace {

constexpr float kRegistrationMessagingTimeout = 0.5F;

// The cast checks nothing, so a code without an enumerator keeps its number.
AXError code(std::int32_t value) { return static_cast<AXError>(value); }

} // namespace

ObserverNativeRegistrationWork NativeNotificationRegistration::work() const {
    const std::shared_ptr<platform::ax::Backend> backend = platform::ax::backend();
    const NativeNotificationRegistration registration = *this;
    ObserverNativeRegistrationWork result;
    result.add = [backend, registration]() -> AXError {
        // If the time-out cannot be set, the add is not tried, since the call would then be
        // unbounded.
        if (registration.appliesMessagingTimeout &&
            backend->setMessagingTimeout(registration.element, kRegistrationMessagingTimeout) != 0)
            return AXError::cannotComplete;
        const std::int32_t added = backend->addNotification(registration.observer, registration.element,
                                                            registration.notification, registration.refcon);
        // Runs whether the add worked or not. Its own answer is dropped so that it cannot hide the
        // add's code.
        if (registration.appliesMessagingTimeout) backend->setMessagingTimeout(registration.element, 0);
        if (added == platform::ax::error::notificationAlreadyRegistered) return AXError::success;
        return code(added);
    };
    result.remove = [backend, registration]() -> AXError {
        if (!registration.appliesMessagingTimeout)
            return code(
                backend->removeNotification(registration.observer, registration.element, registration.notification));
        if (backend->setMessagingTimeout(registration.element, kRegistrationMessagingTimeout) != 0)
            return AXError::cannotComplete;
        // The code is kept while the time-out is put back to 0, and then returned.
        const std::int32_t removed =
            backend->removeNotification(registration.observer, registration.element, registration.notification);
        backend->setMessagingTimeout(registration.element, 0);
        return code(removed);
    };
    return result;
}

} // namespace ulmark
