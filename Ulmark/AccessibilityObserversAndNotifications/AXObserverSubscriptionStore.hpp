#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverNotificationEvent.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverRegistrationKey.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXStoredNotificationHandler.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/SubscriptionToken.hpp"

namespace ulmark {

// The subscribers' handlers by registration key, and which key each token's handler sits under.
// It never talks to the platform: the observer centre registers and removes native
// notifications and asks here which keys still have handlers. A token is listed exactly as long
// as its handler is stored, and no key is kept without handlers. No operation promises an order.
// Main domain only (owned by the centre, which lives there).
class AXObserverSubscriptionStore {
public:
    struct Removal {
        AXObserverRegistrationKey registration;
        // No handler is left under `registration`.
        bool removedLastHandler = false;
    };

    AXObserverSubscriptionStore() = default;
    AXObserverSubscriptionStore(const AXObserverSubscriptionStore&) = delete;
    AXObserverSubscriptionStore& operator=(const AXObserverSubscriptionStore&) = delete;

    // Stores the handler under a new token; the same handler added twice is stored twice.
    SubscriptionToken add(const AXObserverRegistrationKey& registration, AXStoredNotificationHandler handler);
    // Throws AccessibilityError::tokenNotFound with the token's id, changing nothing, when the
    // token is not held here.
    Removal remove(const SubscriptionToken& token);

    std::int64_t handlerCount(const AXObserverRegistrationKey& registration) const;
    std::vector<SubscriptionToken> tokens(std::int32_t pid) const;
    // Either scope, any element.
    bool contains(std::int32_t pid, AXNotification notification) const;
    bool contains(const AXObserverRegistrationKey& registration) const;
    bool containsSubscriptions(std::int32_t forEffectivePID) const;
    // Removes every handler of the process; answers how many tokens it had.
    std::int64_t removeAll(std::int32_t pid);

    // Calls the handlers whose key matches the event. They are collected before the first call,
    // so a handler that subscribes or unsubscribes changes the next delivery, not this one.
    void dispatch(const AXObserverNotificationEvent& event) const;

    // Which key each token's handler sits under.
    const std::map<platform::UUID, AXObserverRegistrationKey>& subscriptionTokens() const {
        return subscriptionTokens_;
    }

private:
    std::unordered_map<AXObserverRegistrationKey, std::map<platform::UUID, AXStoredNotificationHandler>>
        subscriptions_;
    std::map<platform::UUID, AXObserverRegistrationKey> subscriptionTokens_;
};

} // namespace ulmark
