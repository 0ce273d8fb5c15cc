#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverSubscriptionStore.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {

namespace {

void requireMainDomain() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the subscription store is used in the main domain");
}

} // namespace

SubscriptionToken AXObserverSubscriptionStore::add(const AXObserverRegistrationKey& registration,
                                                   AXStoredNotificationHandler handler) {
    requireMainDomain();
    const platform::UUID id = platform::UUID::random();
    subscriptions_[registration].insert_or_assign(id, std::move(handler));
    subscriptionTokens_.insert_or_assign(id, registration);
    return SubscriptionToken{id};
}

AXObserverSubscriptionStore::Removal AXObserverSubscriptionStore::remove(const SubscriptionToken& token) {
    requireMainDomain();
    const auto listed = subscriptionTokens_.find(token.id);
    if (listed == subscriptionTokens_.end()) throw AccessibilityError::tokenNotFound(token.id);
    AXObserverRegistrationKey registration = std::move(listed->second);
    subscriptionTokens_.erase(listed);

    bool removedLastHandler = true;
    if (const auto handlers = subscriptions_.find(registration); handlers != subscriptions_.end()) {
        handlers->second.erase(token.id);
        removedLastHandler = handlers->second.empty();
        if (removedLastHandler) subscriptions_.erase(handlers);
    }
    return Removal{std::move(registration), removedLastHandler};
}

std::int64_t AXObserverSubscriptionStore::handlerCount(const AXObserverRegistrationKey& registration) const {
    requireMainDomain();
    const auto handlers = subscriptions_.find(registration);
    return handlers == subscriptions_.end() ? 0 : static_cast<std::int64_t>(handlers->second.size());
}

std::vector<SubscriptionToken> AXObserverSubscriptionStore::tokens(std::int32_t pid) const {
    requireMainDomain();
    std::vector<SubscriptionToken> result;
    for (const auto& [id, registration] : subscriptionTokens_) {
        if (registration.subscription.pid == pid) result.push_back(SubscriptionToken{id});
    }
    return result;
}

bool AXObserverSubscriptionStore::contains(std::int32_t pid, AXNotification notification) const {
    requireMainDomain();
    for (const auto& [registration, handlers] : subscriptions_) {
        if (registration.subscription == AXNotificationSubscriptionKey{pid, notification} && !handlers.empty())
            return true;
    }
    return false;
}

bool AXObserverSubscriptionStore::contains(const AXObserverRegistrationKey& registration) const {
    return handlerCount(registration) > 0;
}

bool AXObserverSubscriptionStore::containsSubscriptions(std::int32_t forEffectivePID) const {
    requireMainDomain();
    for (const auto& [registration, handlers] : subscriptions_) {
        if (registration.subscription.pid == forEffectivePID && !handlers.empty()) return true;
    }
    return false;
}

std::int64_t AXObserverSubscriptionStore::removeAll(std::int32_t pid) {
    const std::vector<SubscriptionToken> taken = tokens(pid);
    for (const SubscriptionToken& token : taken) {
        try {
            remove(token);
        } catch (const AccessibilityError&) {
            // Gone between listing and removal: nothing left to do for it.
        }
    }
    return static_cast<std::int64_t>(taken.size());
}

void AXObserverSubscriptionStore::dispatch(const AXObserverNotificationEvent& event) const {
    requireMainDomain();
    std::vector<AXStoredNotificationHandler> matching;
    for (const auto& [registration, handlers] : subscriptions_) {
        if (registration.subscription != AXNotificationSubscriptionKey{event.pid, event.notification}) continue;
        if (registration.scope == AXObserverRegistrationKey::Scope::element &&
            !(registration.element.underlyingElement == event.element))
            continue;
        for (const auto& [id, handler] : handlers) matching.push_back(handler);
    }
    for (const AXStoredNotificationHandler& handler : matching) {
        handler.visit(platform::Overloaded{
            [&](const AXStoredNotificationHandler::Standard& standard) {
                standard.handler(event.pid, event.notification, event.element, event.userInfo);
            },
            [&](const AXStoredNotificationHandler::ObserverAware& observerAware) {
                if (event.observer)
                    observerAware.handler(event.observer, event.element, event.notificationName, event.rawUserInfo);
            },
        });
    }
}

} // namespace ulmark
