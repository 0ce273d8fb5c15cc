#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverManager.hpp"

#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXStoredNotificationHandler.hpp"

namespace ulmark {

namespace {

void requireMainActor() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the observer manager is used on the main actor");
}

AXObserverManager::ObserverError translated(const AXObserverSubscriptionError& error) {
    return error.visit(platform::Overloaded{
        [](const AXObserverSubscriptionError::ObserverCreationFailed&) {
            return AXObserverManager::ObserverError::couldNotCreateObserver();
        },
        [](const AXObserverSubscriptionError::NativeRegistrationFailed& failure) {
            return AXObserverManager::ObserverError::addNotificationFailed(failure.error);
        },
        [](const AXObserverSubscriptionError::Validation& failure) {
            return AXObserverManager::ObserverError::other(failure.message);
        },
    });
}

} // namespace

std::optional<std::string> AXObserverManager::ObserverError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const AddNotificationFailed& failure) -> std::string {
            return "The application's notifications could not be watched: " +
                   ulmark::localizedDescription(failure.error) + ".";
        },
        [](const Other& failure) { return failure.message; },
        [](const CouldNotCreateObserver&) -> std::string {
            return "The application could not be watched: no observer could be made for it.";
        },
    });
}

AXObserverManager& AXObserverManager::shared() {
    // Never destroyed: callback boxes reachable from the centre's handlers must outlive exit.
    static AXObserverManager* const manager = [] {
        requireMainActor();
        AXObserverCenter& center = AXObserverCenter::shared();
        // The shared centre is never destroyed either, so the pointer owns nothing.
        return new AXObserverManager(std::shared_ptr<AXObserverCenter>(std::shared_ptr<void>(), &center));
    }();
    return *manager;
}

AXObserverManager::AXObserverManager(std::shared_ptr<AXObserverCenter> observationCenter)
    : observationCenter_(std::move(observationCenter)) {
    PLATFORM_PRECONDITION(observationCenter_ != nullptr, "the observer manager needs an observer centre");
}

AXObserverManager::RegistrationKey AXObserverManager::keyOf(const Element& element, AXNotification notification) {
    return {element.underlyingElement.objectIdentity(), notification};
}

void AXObserverManager::addObserver(const Element& for_, AXNotification notification, Callback callback) {
    requireMainActor();
    const RegistrationKey key = keyOf(for_, notification);
    if (const auto registration = registrations_.find(key); registration != registrations_.end()) {
        registration->second.callback->callback = std::move(callback);
        return;
    }
    const std::optional<std::int32_t> pid = for_.pid();
    if (!pid) throw ObserverError::other("Could not get PID for element");

    auto box = std::make_shared<CallbackBox>(CallbackBox{std::move(callback)});
    // Calls whatever callback the box holds when the notification comes.
    auto handler = AXStoredNotificationHandler::observerAware(
        [box](const std::shared_ptr<platform::ax::Observer>& observer, const platform::ax::ElementRef& element,
              const std::string& notificationName, const std::optional<platform::Value>& userInfo) {
            if (const Callback current = box->callback) current(observer, element, notificationName, userInfo);
        });
    auto result = observationCenter_->subscribeStored(*pid, for_, notification, std::move(handler));
    if (const auto* error = std::get_if<AXObserverSubscriptionError>(&result)) throw translated(*error);
    const SubscriptionToken token = std::get<SubscriptionToken>(result);

    // The centre's bounded waits turn the main queue, so the same pair may have been observed in
    // the meantime: keep that registration, with this newest callback, and give this one back.
    if (const auto registration = registrations_.find(key); registration != registrations_.end()) {
        registration->second.callback->callback = std::move(box->callback);
        try {
            observationCenter_->unsubscribe(token);
        } catch (...) {
        }
        return;
    }
    registrations_.emplace(key, Registration{token, std::move(box), for_.underlyingElement});
}

void AXObserverManager::removeObserver(const Element& for_, AXNotification notification) {
    requireMainActor();
    const RegistrationKey key = keyOf(for_, notification);
    const auto registration = registrations_.find(key);
    if (registration == registrations_.end()) return;
    const SubscriptionToken token = registration->second.token;

    const AXError error = observationCenter_->unsubscribeCompatibility(token);
    if (error == AXError::success || error == AXError::notificationNotRegistered) {
        // Looked up again: the centre's wait may have let other main-domain work change the map.
        if (const auto current = registrations_.find(key);
            current != registrations_.end() && current->second.token == token) {
            registrations_.erase(current);
        }
        return;
    }
    throw ObserverError::other("Failed to remove notification: " + stringValue(error));
}

void AXObserverManager::removeAllObservers() {
    requireMainActor();
    const auto registrations = std::exchange(registrations_, {});
    for (const auto& [key, registration] : registrations) {
        try {
            observationCenter_->unsubscribe(registration.token);
        } catch (...) {
        }
    }
}

} // namespace ulmark
